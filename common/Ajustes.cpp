// The synchroniser's settings and their defaults.
#include "synchroniser/Ajustes.h"

#include <cstdlib>
#include <utility>

#include "platform/Error.h"
#include "platform/os/Encoding.h"
#include "platform/os/Files.h"

using platform::os::Ansi;

namespace {

struct Definicion {
  const char* clave;    // UTF-8 in the source; compared as Windows-1252
  const char* defecto;  // nullptr: none, the setting must be given
};

// Every setting of the synchroniser, with the default that applies when the key is absent.
constexpr Definicion kAjustes[] = {
    {"BaseDatos", "Aula"},
    {"BaseDatosAlumnos", "Alumnos"},
    {"BaseDatosNubalink", "nubalink"},
    {"BaseDatosTest", "KVT_Test"},
    {"usuario", nullptr},
    {"Contraseña", nullptr},
    {"IPConexionQuizbloc", nullptr},
    {"ServidorCentral", nullptr},
    {"BaseDatosCentral", "Servidor_Nave"},
    {"UsuarioCentral", "root"},
    {"ContraseñaCentral", nullptr},
    {"BaseDatosActualizaciones", "QV_Actualizacion"},
    {"UsuarioActualizaciones", "root"},
    {"ContraseñaActualizaciones", nullptr},
    {"ServidorCloudOnline", nullptr},
    {"BaseDatosCloudOnline", "nubalink_online"},
    {"UsuarioCloudOnline", "root"},
    {"ContraseñaCloudOnline", nullptr},
    {"ServidorWeb", nullptr},
    {"AccionWeb", "/android/test_encrypt_new.php"},
    {"ServidorApi", nullptr},
    {"ServidorFTP", nullptr},
    {"UsuarioFTP", "upftpuser"},
    {"ContraseñaFTP", nullptr},
    {"CuentaHttp", nullptr},
    {"ClaveEncripta", nullptr},
    // The certificate authority file for a web service under a private authority; empty: the
    // system's authorities.
    {"CertificadosCA", ""},
};

const Definicion* Define(const std::string& clave) {
  for (const auto& d : kAjustes)
    if (Ansi(d.clave) == clave) return &d;
  return nullptr;
}

}  // namespace

std::string Ajustes::RutaFichero() {
  if (const char* ruta = std::getenv("NUBALINK_SETTINGS"); ruta && *ruta) return ruta;
  return platform::os::ProgramFolder() + "/Nubalink.ini";
}

void Ajustes::Carga(const std::string& ruta) { fichero_ = platform::os::SettingsFile::Load(ruta); }

const std::string& Ajustes::Ruta() const {
  static const std::string ninguna;
  return fichero_ ? fichero_->Path() : ninguna;
}

std::optional<std::string> Ajustes::Busca(const std::string& clave) const {
  if (fichero_)
    if (auto v = fichero_->Get(clave)) return v;
  if (const Definicion* d = Define(clave); d && d->defecto) return std::string(d->defecto);
  return std::nullopt;
}

std::string Ajustes::Valor(const std::string& clave) const {
  if (auto v = Busca(clave)) return *v;
  throw platform::Error(kErrAjusteFalta, "Ajustes",
                        Ansi("Falta el ajuste ") + clave + Ansi(" en ") +
                            platform::os::Utf8ToCp1252(Ruta()));
}

std::vector<std::string> Ajustes::Faltan(const std::vector<std::string>& claves) const {
  std::vector<std::string> faltan;
  for (const auto& c : claves)
    if (!Busca(c)) faltan.push_back(c);
  return faltan;
}

Ajustes& AjustesPrograma() {
  static Ajustes ajustes;
  return ajustes;
}
