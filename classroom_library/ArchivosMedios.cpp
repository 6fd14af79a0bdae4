// Media file names and complete-or-nothing writes of the classroom library.
#include "classroom_library/ArchivosMedios.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <system_error>

#include "common/Formularios.h"
#include "common/ProgramVariant.h"
#include "platform/Error.h"
#include "platform/os/Encoding.h"
#include "platform/os/Files.h"

namespace classroom_library {
namespace {

namespace fs = std::filesystem;

constexpr size_t kBloqueCopia = 10000;  // the block of the wrapped media files

[[noreturn]] void ErrorArchivo(const std::string& ruta, const std::error_code& ec) {
  throw platform::Error(platform::kErrPathFileAccess, "ArchivosMedios",
                        platform::os::Utf8ToCp1252(ruta) + ": " + ec.message());
}

}  // namespace

std::string RutaPrograma(const std::string& relativa) {
  return platform::os::ProgramFolder() + relativa;
}

std::string NombreSeguro(const std::string& nombre, const char* origen) {
  // An empty name or "." would name the folder itself (or, with a suffix, a hidden file in it).
  if (nombre.empty() || nombre == "." ||
      nombre.find_first_of(std::string("/\\\0", 3)) != std::string::npos ||
      nombre.find("..") != std::string::npos)
    throw platform::Error(platform::kErrInvalidProcedureCall, origen,
                          platform::os::Ansi("Nombre de archivo no válido: \"") + nombre + "\"");
  return platform::os::Cp1252ToUtf8(nombre);
}

void CopiaBloques(std::FILE* fuente, uintmax_t desde, platform::os::FileBeside& destino,
                  const std::string& ruta, const std::function<void()>& trasBloque) {
  if (std::fseek(fuente, static_cast<long>(desde), SEEK_SET) != 0)
    ErrorArchivo(ruta, std::make_error_code(std::errc::io_error));
  std::string bloque(kBloqueCopia, '\0');
  for (;;) {
    const size_t leidos = std::fread(bloque.data(), 1, bloque.size(), fuente);
    if (leidos > 0) {
      destino.Write(std::string_view(bloque.data(), leidos));
      if (trasBloque) trasBloque();
    }
    if (leidos < bloque.size()) break;
  }
  if (std::ferror(fuente)) ErrorArchivo(ruta, std::make_error_code(std::errc::io_error));
}

void CopiaEnSitio(const std::string& origen, const std::string& destino) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> fuente(std::fopen(origen.c_str(), "rb"),
                                                         &std::fclose);
  if (!fuente) ErrorArchivo(origen, std::error_code(errno, std::generic_category()));
  platform::os::FileBeside temporal(destino);
  CopiaBloques(fuente.get(), 0, temporal, origen);
  temporal.Commit();
}

bool ExisteArchivo(const std::string& ruta) {
  std::error_code ec;
  return fs::is_regular_file(ruta, ec);
}

void BorraArchivo(const std::string& ruta) {
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(ruta, ec)) && !fs::is_symlink(ruta, ec)) return;
  fs::remove(ruta, ec);  // a read-only file goes too: removal needs rights on the folder only
  if (ec) ErrorArchivo(ruta, ec);
}

std::string TextoAvance(int valor, int maximo, std::chrono::duration<double> transcurrido) {
  const long porcentaje = static_cast<long>(std::floor(valor * 100.0 / maximo));
  const double restante = (maximo - valor) * transcurrido.count() / valor;
  // The library is the updaters' and writes their time of day (86400 s is "24:00:00").
  return std::to_string(porcentaje) + " %  -  " +
         SegundosAHora(static_cast<int32_t>(std::nearbyint(restante)), ProgramVariant::Updater);
}

}  // namespace classroom_library
