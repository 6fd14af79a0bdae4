// The rename-based swap of an installed executable.
#include "updater/Intercambio.h"

#include <filesystem>
#include <system_error>

#include "platform/Error.h"
#include "platform/os/Encoding.h"
#include "platform/os/Files.h"

namespace fs = std::filesystem;

namespace {

[[noreturn]] void Falla(const std::string& paso, const std::string& ruta,
                        const std::string& motivo) {
  throw platform::Error(platform::kErrPathFileAccess, "IntercambiaEjecutable",
                        paso + " " + platform::os::Utf8ToCp1252(ruta) + ": " + motivo);
}

// Whether a name exists, without following a link.
bool Existe(const std::string& ruta) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(ruta, ec));
}

void Borra(const std::string& ruta) {
  std::error_code ec;
  fs::remove(ruta, ec);
  if (ec) Falla("no se puede borrar", ruta, ec.message());
}

// Makes `copia` hold the installed program while it stays installed: a hard link, else a copy
// written beside it and put in place once complete, so `copia` is never half written.
void GuardaCopia(const std::string& instalado, const std::string& copia) {
  // The copies that killed runs left half written go, whichever way this one is made.
  platform::os::RemoveLeftovers(copia);
  if (platform::os::AddName(instalado, copia)) return;
  platform::os::FileBeside temporal(copia);
  std::error_code ec;
  fs::copy_file(instalado, temporal.Name(), fs::copy_options::overwrite_existing, ec);
  if (ec) Falla("no se puede guardar una copia de", instalado, ec.message());
  temporal.Commit();
}

}  // namespace

ResultadoIntercambio IntercambiaEjecutable(const std::string& instalado, const std::string& copia,
                                           const std::string& nuevo) {
  if (!nuevo.empty() && Existe(nuevo)) {
    platform::os::MakeExecutable(nuevo);
    if (Existe(copia)) Borra(copia);
    if (Existe(instalado)) GuardaCopia(instalado, copia);
    // One rename replaces the installed name: it names either the former or the new program.
    std::error_code ec;
    fs::rename(nuevo, instalado, ec);
    if (ec) Falla("no se puede instalar", nuevo, ec.message());
    return ResultadoIntercambio::Nuevo;
  }
  if (Existe(instalado)) {
    if (Existe(copia)) Borra(copia);
    return ResultadoIntercambio::Anterior;
  }
  if (Existe(copia)) {
    std::error_code ec;
    fs::rename(copia, instalado, ec);
    if (ec) Falla("no se puede reponer", copia, ec.message());
    platform::os::MakeExecutable(instalado);
    return ResultadoIntercambio::Anterior;
  }
  return ResultadoIntercambio::Ninguno;
}
