// The window Actualizacion of Docenpatch and its routine that installs the new teacher program.
#include "teacher_updater/Actualizacion.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <system_error>

#include "common/Formularios.h"
#include "updater/Intercambio.h"
#include "platform/Error.h"
#include "platform/os/Encoding.h"
#include "platform/os/Files.h"
#include "platform/os/Process.h"
#include "platform/trust/ExecutableCheck.h"
#include "platform/ui/EventLoop.h"
#include "platform/ui/FrontEnd.h"

using platform::os::Ansi;
namespace ui = platform::ui;

namespace {

constexpr int kSalidaFallo = 1;  // exit status when no teacher program could be started
constexpr int kPasosProgreso = 10;

std::string Carpeta() { return platform::os::ProgramFolder(); }
std::string Instalado() { return Carpeta() + "/Docentix Profesor"; }
std::string Copia() { return Carpeta() + "/Docentix Profesor.bak"; }
std::string Descargado() { return Carpeta() + "/Download/Docentix Profesor"; }
// The checked bytes are written here, beside the installed program, before the swap.
std::string Preparado() { return Carpeta() + "/Docentix Profesor.nuevo"; }

void Aviso(const std::string& texto, int icono = ui::vbExclamation) {
  ui::MsgBox(texto, ui::vbOKOnly | icono);
}

void IniciaProfesor() {
  try {
    platform::os::StartDetached(Instalado());
  } catch (const platform::Error& e) {
    Aviso(Ansi("No se puede iniciar el programa del profesor: ") + e.Description(), ui::vbCritical);
    platform::os::EndProgram(kSalidaFallo);
  }
}

// Writes `bytes` as a new file `ruta` (an older file of the name deleted first).
bool Escribe(const std::string& ruta, const std::string& bytes) {
  std::error_code ec;
  std::filesystem::remove(ruta, ec);
  int fd = open(ruta.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  size_t hecho = 0;
  while (hecho < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + hecho, bytes.size() - hecho);
    if (n <= 0) break;
    hecho += static_cast<size_t>(n);
  }
  const bool ok = hecho == bytes.size() && fsync(fd) == 0;
  if (close(fd) != 0 || !ok) {
    std::filesystem::remove(ruta, ec);
    return false;
  }
  return true;
}

// Checks the new copy in "Download" and writes the bytes that passed beside the installed program;
// the path of that file, or "" when there is no valid new copy (a refused one stays where it is).
std::string PreparaNuevaCopia() {
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(Descargado(), ec))) return "";
  std::string bytes;
  const auto veredicto = platform::trust::CheckExecutableFile(
      Descargado(), Actualizacion::kRol,
      AjustesActualizadorProfesor().Busca("ClavePublicaEditor").value_or(""), &bytes);
  if (!veredicto) {
    Aviso(Ansi("La nueva versión del programa del profesor no es válida y no se instala: ") +
          veredicto.reason);
    return "";
  }
  if (!Escribe(Preparado(), bytes)) {
    Aviso(Ansi("No se puede preparar la nueva versión del programa del profesor en ") +
          platform::os::Utf8ToCp1252(Carpeta()));
    return "";
  }
  return Preparado();
}

}  // namespace

const EsquemaAjustes& EsquemaActualizadorProfesor() {
  static const EsquemaAjustes esquema{"Docenpatch.ini",
                                      "DOCENPATCH_SETTINGS",
                                      {
                                          // The publisher's public key (PEM file); empty: no new
                                          // copy passes the check.
                                          {"ClavePublicaEditor", ""},
                                      }};
  return esquema;
}

Ajustes& AjustesActualizadorProfesor() {
  static Ajustes ajustes(EsquemaActualizadorProfesor());
  return ajustes;
}

Actualizacion::Actualizacion() : VentanaActualizacion(true) {}

void Actualizacion::Form_Load() {
  InstanciaUnica("Docenpatch");
  Ajustes& ajustes = AjustesActualizadorProfesor();
  try {
    ajustes.Carga(ajustes.RutaFichero());
  } catch (const platform::Error& e) {
    // Without its settings no new copy can be checked: the installed program is started as it is.
    Aviso(Ansi("No se pueden leer los ajustes: ") + e.Description(), ui::vbCritical);
    if (std::filesystem::exists(Instalado())) IniciaProfesor();
    platform::os::EndProgram(kSalidaFallo);
  }
}

void Actualizacion::ActualizaProfesor() {
  ui::DoEvents();
  const std::string nuevo = PreparaNuevaCopia();
  ResultadoIntercambio instalado = ResultadoIntercambio::Anterior;
  try {
    instalado = IntercambiaEjecutable(Instalado(), Copia(), nuevo);
    // Moved: the download folder no longer holds the installed copy.
    if (instalado == ResultadoIntercambio::Nuevo) std::filesystem::remove(Descargado());
  } catch (const std::exception& e) {
    std::error_code ec;
    std::filesystem::remove(Preparado(), ec);
    Aviso(Ansi("No se ha podido instalar la nueva versión del programa del profesor: ") + e.what());
  }
  if (instalado == ResultadoIntercambio::Ninguno) {
    Aviso(Ansi("No hay ningún programa del profesor instalado ni una nueva versión en ") +
              platform::os::Utf8ToCp1252(Carpeta() + "/Download") + Ansi(": no se inicia nada"),
          ui::vbCritical);
    platform::os::EndProgram(kSalidaFallo);
  }

  BarraActualizacion.Max = kPasosProgreso;
  BarraActualizacion.Min = 0;
  BarraActualizacion.SetValue(0);
  for (int i = 1; i <= kPasosProgreso; ++i) {
    BarraActualizacion.SetValue(i);
    ui::DoEvents();
    Espera(1);
  }
  IniciaProfesor();
  platform::os::EndProgram(0);
}
