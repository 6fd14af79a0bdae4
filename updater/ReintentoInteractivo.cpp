// The interactive retry of a failed connection opening.
#include "updater/ReintentoInteractivo.h"

#include "platform/Error.h"
#include "platform/os/Encoding.h"
#include "platform/os/Process.h"
#include "platform/ui/Clock.h"
#include "platform/ui/FrontEnd.h"

using platform::db::Connection;

namespace {
// Exit status when the user declines to try the database again.
constexpr int kSalidaSinConexion = 1;
}  // namespace

void ReintentoInteractivo(clsConexion& descriptor, Connection& conexionBusqueda) {
  namespace ui = platform::ui;
  const ui::SteadyPoint inicio = ui::CurrentClock().Steady();
  for (;;) {
    // Closing the previous connection is outside the question: its error goes to the caller.
    if (conexionBusqueda.State() == platform::db::adStateOpen) conexionBusqueda.Close();
    try {
      descriptor.IntentaAbrir(conexionBusqueda);
      return;
    } catch (const platform::Error&) {
      if (!ui::CurrentFrontEnd().Attended() &&
          ui::CurrentClock().Steady() - inicio >= kReintentoDesatendido)
        throw;
    }
    const int respuesta = ui::MsgBox(platform::os::Ansi("He perdido la conexión con la base de "
                                                        "datos, ¿quiere que intente conectar de "
                                                        "nuevo?"),
                                     ui::vbYesNo | ui::vbCritical);
    if (respuesta != ui::vbYes) platform::os::EndProgram(kSalidaSinConexion);
  }
}
