// Reading a program's settings file, with the defaults of its keys.
#include "common/Ajustes.h"

#include <cstdlib>
#include <utility>

#include "common/Imprimible.h"
#include "platform/Error.h"
#include "platform/os/Encoding.h"
#include "platform/os/Files.h"
#include "platform/ui/FrontEnd.h"

using platform::os::Ansi;

namespace {

// A key as it compares without regard to case (Windows-1252: Ñ and ñ too).
std::string SinMayusculas(const std::string& clave) {
  std::string salida = clave;
  for (char& c : salida) {
    const auto u = static_cast<unsigned char>(c);
    if ((u >= 'A' && u <= 'Z') || (u >= 0xC0 && u <= 0xDE && u != 0xD7))
      c = static_cast<char>(u + 0x20);
  }
  return salida;
}

}  // namespace

const DefinicionAjuste* Ajustes::Define(const std::string& clave) const {
  for (const auto& d : esquema_->definiciones)
    if (Ansi(d.clave) == clave) return &d;
  return nullptr;
}

std::string Ajustes::RutaFichero() const {
  if (const char* ruta = std::getenv(esquema_->variable); ruta && *ruta) return ruta;
  return platform::os::ProgramFolder() + "/" + esquema_->fichero;
}

void Ajustes::Carga(const std::string& ruta) { fichero_ = platform::os::SettingsFile::Load(ruta); }

const std::string& Ajustes::Ruta() const {
  static const std::string ninguna;
  return fichero_ ? fichero_->Path() : ninguna;
}

std::optional<std::string> Ajustes::Lee(const std::string& clave, bool utf8) const {
  const DefinicionAjuste* d = Define(clave);
  // A setting that must be given is not given by "clave =" either: an empty host, password or
  // key would only fail later, far from its cause.
  const bool obligatorio = d && !d->defecto;
  if (fichero_)
    if (auto v = utf8 ? fichero_->GetUtf8(clave) : fichero_->Get(clave);
        v && !(obligatorio && v->empty()))
      return v;
  if (d && d->defecto) return std::string(d->defecto);
  return std::nullopt;
}

std::optional<std::string> Ajustes::Busca(const std::string& clave) const {
  return Lee(clave, false);
}

std::optional<std::string> Ajustes::BuscaRuta(const std::string& clave) const {
  return Lee(clave, true);
}

std::string Ajustes::AvisaSiLegible() const {
  if (!fichero_ || !fichero_->ReadableByOthers()) return "";
  const std::string aviso = Ansi("Aviso: otros usuarios pueden leer el archivo de ajustes ") +
                            platform::os::Utf8ToCp1252(Ruta()) +
                            Ansi(
                                ", que guarda contraseñas; déjelo solo para el usuario del "
                                "programa (chmod 600)");
  platform::ui::ReportFault(aviso);
  return aviso;
}

std::string Ajustes::AvisaClavesDesconocidas() const {
  if (!fichero_) return "";
  std::string lista;
  for (const std::string& clave : fichero_->Keys()) {
    if (Define(clave)) continue;
    lista += (lista.empty() ? "" : ", ") + Imprimible(clave);
    for (const auto& d : esquema_->definiciones)
      if (SinMayusculas(Ansi(d.clave)) == SinMayusculas(clave))
        lista += Ansi(" (¿") + Ansi(d.clave) + "?)";
  }
  if (lista.empty()) return "";
  const std::string aviso = "Aviso: el archivo de ajustes " + platform::os::Utf8ToCp1252(Ruta()) +
                            " da claves que el programa no conoce y no usa: " + lista;
  platform::ui::ReportFault(aviso);
  return aviso;
}

std::string Ajustes::Valor(const std::string& clave) const {
  if (auto v = Busca(clave)) return *v;
  throw platform::Error(
      kErrAjusteFalta, "Ajustes",
      Ansi("Falta el ajuste ") + clave + Ansi(" en ") + platform::os::Utf8ToCp1252(Ruta()));
}

std::vector<std::string> Ajustes::Faltan(const std::vector<std::string>& claves) const {
  std::vector<std::string> faltan;
  for (const auto& c : claves)
    if (!Busca(c)) faltan.push_back(c);
  return faltan;
}
