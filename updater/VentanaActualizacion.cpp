// The updaters' shared window layout, first activation, single instance and main.
#include "updater/VentanaActualizacion.h"

#include <memory>

#include "common/ProgramVariant.h"
#include "common/clsConexion.h"
#include "platform/Error.h"
#include "platform/os/Files.h"
#include "platform/os/Process.h"
#include "platform/os/SingleInstance.h"
#include "platform/ui/EventLoop.h"
#include "platform/ui/FrontEnd.h"
#include "updater/ReintentoInteractivo.h"

namespace {
std::unique_ptr<platform::os::SingleInstance> instancia_unica;
constexpr int kSalidaCarpetaInsegura = 1;  // exit status when the program folder is refused
}  // namespace

VentanaActualizacion::VentanaActualizacion(bool panel_visible)
    : BarraActualizacion(this, &lblDescargaActual) {
  Caption = "Actualizaciones";
  frmBarra.Visible = panel_visible;
  lblDescargaActual.Caption = "Estado de la descarga actual";
}

void VentanaActualizacion::InstanciaUnica(
    const char* programa, const std::function<void(const std::string&)>& sin_bloqueo) {
  instancia_unica.reset();
  try {
    platform::os::CheckProgramFolder();
  } catch (const platform::Error& e) {
    // Whoever can change the folder could have put any executable there: none is started.
    platform::ui::MsgBox(e.Description(), platform::ui::vbCritical | platform::ui::vbOKOnly);
    platform::os::EndProgram(kSalidaCarpetaInsegura);
  }
  try {
    instancia_unica =
        std::make_unique<platform::os::SingleInstance>(platform::os::ProgramFolder(), programa);
  } catch (const platform::Error& e) {
    sin_bloqueo(e.Description());
    return;
  }
  if (!instancia_unica->Acquired()) platform::os::EndProgram(0);
}

void VentanaActualizacion::Form_Activate() {
  if (Activado) return;
  Activado = true;
  Rutina();
}

int EjecutaActualizador(VentanaActualizacion& ventana) {
  SetProgramVariant(ProgramVariant::Updater);
  clsConexion::FijaPolitica(ReintentoInteractivo);
  ventana.Show();
  return platform::ui::EventLoop::Instance().Run();
}
