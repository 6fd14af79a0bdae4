// The updaters' check of a new executable.
#include "updater/Comprobacion.h"

#include <filesystem>

#include "platform/os/Files.h"

std::string ClavePublicaEditor(const Ajustes& ajustes) {
  const std::string ruta = ajustes.BuscaRuta("ClavePublicaEditor").value_or("");
  if (ruta.empty() || std::filesystem::path(ruta).is_absolute()) return ruta;
  return (std::filesystem::path(platform::os::ProgramFolder()) / ruta).string();
}

platform::trust::Verdict CompruebaNuevaVersion(const std::string& ruta, std::string_view rol,
                                               const Ajustes& ajustes, std::string& bytes) {
  return platform::trust::CheckExecutableFile(ruta, rol, ClavePublicaEditor(ajustes), &bytes);
}
