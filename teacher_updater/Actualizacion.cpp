// The window Actualizacion of Docenpatch and its routine that installs the new teacher program.
#include "teacher_updater/Actualizacion.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>

#include "common/Formularios.h"
#include "platform/Error.h"
#include "platform/os/Encoding.h"
#include "platform/os/Files.h"
#include "platform/os/HeldFolder.h"
#include "platform/os/Process.h"
#include "platform/ui/EventLoop.h"
#include "platform/ui/FrontEnd.h"
#include "updater/Comprobacion.h"
#include "updater/Intercambio.h"

using platform::os::Ansi;
namespace ui = platform::ui;

namespace {

constexpr int kSalidaFallo = 1;  // exit status when no teacher program could be started
constexpr int kPasosProgreso = 10;

std::string Carpeta() { return platform::os::ProgramFolder(); }
std::string Instalado() { return Carpeta() + "/Docentix Profesor"; }
std::string Copia() { return Carpeta() + "/Docentix Profesor.bak"; }
std::string CarpetaDescargas() { return Carpeta() + "/Download"; }
constexpr const char* kDescargado = "Docentix Profesor";  // the new copy's name in "Download"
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

// A fault before anything was moved: the critical message; the installed program, untouched, is
// started as it is; the end.
[[noreturn]] void TerminaSinInstalar(const std::string& texto) {
  Aviso(texto, ui::vbCritical);
  if (std::filesystem::exists(Instalado())) IniciaProfesor();
  platform::os::EndProgram(kSalidaFallo);
}

// What the folder "Download" offers.
enum class NuevaCopia {
  Ninguna,      // no copy, or one that failed the check or could not be prepared
  YaInstalada,  // a valid copy that is the installed program already
  Preparada,    // a valid copy, written beside the installed program as Preparado()
};

// The copy found in "Download" and the bytes of it that passed the check.
struct Revision {
  NuevaCopia nueva = NuevaCopia::Ninguna;
  std::string bytes;
};

// Whether the installed program holds exactly `bytes`.
bool EsLaInstalada(const std::string& bytes) {
  std::error_code ec;
  if (std::filesystem::file_size(Instalado(), ec) != bytes.size() || ec) return false;
  std::ifstream in(Instalado(), std::ios::binary);
  return in && std::string(std::istreambuf_iterator<char>(in), {}) == bytes;
}

// The folder "Download", held open so that the copy checked and the copy removed are the ones in
// that folder. A link in place of the folder (or anything but a folder) is refused with a
// message: whoever made it would choose which copy is installed, and in which folder one is
// removed. Null when there is no folder or it was refused.
std::unique_ptr<platform::os::HeldFolder> AbreDescargas() {
  try {
    return std::make_unique<platform::os::HeldFolder>(CarpetaDescargas());
  } catch (const platform::Error& e) {
    if (e.Number() != platform::kErrFileNotFound)
      Aviso(Ansi("No se instala nada de la carpeta de descargas: ") + e.Description());
    return nullptr;
  }
}

// Checks the new copy in "Download" and writes the bytes that passed beside the installed program;
// a refused copy stays where it is.
Revision PreparaNuevaCopia(const platform::os::HeldFolder* descargas) {
  Revision revision;
  if (!descargas || !descargas->Contains(kDescargado)) return revision;
  const auto veredicto = CompruebaNuevaVersion(descargas->PathOf(kDescargado), Actualizacion::kRol,
                                               AjustesActualizadorProfesor(), revision.bytes);
  if (!veredicto) {
    Aviso(Ansi("La nueva versión del programa del profesor no es válida y no se instala: ") +
          veredicto.reason);
    return revision;
  }
  // A copy that an earlier run installed but could not remove: installing it again would put the
  // new program in place of the backup and lose the former one.
  if (EsLaInstalada(revision.bytes)) {
    revision.nueva = NuevaCopia::YaInstalada;
    return revision;
  }
  try {
    platform::os::WriteFileDurably(Preparado(), revision.bytes, kModoEjecutable);
  } catch (const platform::Error& e) {
    Aviso(Ansi("No se puede preparar la nueva versión del programa del profesor: ") +
          e.Description());
    return revision;
  }
  revision.nueva = NuevaCopia::Preparada;
  return revision;
}

// The copy in "Download" has been installed: it is moved out of the folder, but only while it is
// the copy that was checked. One that the school's downloader put there meanwhile has been
// neither checked nor installed: it stays for the next run. When the installed copy cannot be
// removed the installed program stays as it is; the next run finds the copy already installed.
void QuitaDescargada(const platform::os::HeldFolder& descargas, const std::string& instalada) {
  try {
    descargas.RemoveIfHolds(kDescargado, instalada);
  } catch (const platform::Error& e) {
    Aviso(Ansi("No se puede borrar ") + e.Description());
  }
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
  InstanciaUnica("Docenpatch", [](const std::string& motivo) {
    TerminaSinInstalar(Ansi("No se puede comprobar que no haya otra actualización en marcha: ") +
                       motivo);
  });
  Ajustes& ajustes = AjustesActualizadorProfesor();
  try {
    ajustes.Carga(ajustes.RutaFichero());
    ajustes.AvisaSiLegible();
    ajustes.AvisaClavesDesconocidas();
  } catch (const platform::Error& e) {
    // Without its settings no new copy can be checked.
    TerminaSinInstalar(Ansi("No se pueden leer los ajustes: ") + e.Description());
  }
}

void Actualizacion::ActualizaProfesor() {
  ui::DoEvents();
  const auto descargas = AbreDescargas();
  const Revision revision = PreparaNuevaCopia(descargas.get());
  const NuevaCopia nueva = revision.nueva;
  ResultadoIntercambio instalado = ResultadoIntercambio::Anterior;
  if (nueva == NuevaCopia::YaInstalada) {
    // Nothing changes: the installed program and its backup stay as they are.
    QuitaDescargada(*descargas, revision.bytes);
  } else {
    try {
      instalado = IntercambiaEjecutable(Instalado(), Copia(),
                                        nueva == NuevaCopia::Preparada ? Preparado() : "");
    } catch (const platform::Error& e) {
      std::error_code ec;
      std::filesystem::remove(Preparado(), ec);
      Aviso(Ansi("No se ha podido instalar la nueva versión del programa del profesor: ") +
            e.Description());
    }
    if (instalado == ResultadoIntercambio::Nuevo) QuitaDescargada(*descargas, revision.bytes);
  }
  if (instalado == ResultadoIntercambio::Ninguno) {
    Aviso(Ansi("No hay ningún programa del profesor instalado ni una nueva versión en ") +
              platform::os::Utf8ToCp1252(CarpetaDescargas()) + Ansi(": no se inicia nada"),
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
