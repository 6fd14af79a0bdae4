// The interactive retry of a failed connection opening.
#include "updater/ReintentoInteractivo.h"

#include "common/Imprimible.h"
#include "platform/Error.h"
#include "platform/os/Encoding.h"
#include "platform/os/Process.h"
#include "platform/ui/Clock.h"
#include "platform/ui/FrontEnd.h"

using platform::db::Connection;

namespace {
// Exit status when the user declines to try the database again.
constexpr int kSalidaSinConexion = 1;
// The longest database or server name, and server reason, that the line shows.
constexpr size_t kLargoNombre = 128;
constexpr size_t kLargoMotivo = 200;

// What could not be reached, for a log reader: the question alone names nothing.
std::string SinConexion(const clsConexion& descriptor, const platform::Error& e) {
  return platform::os::Ansi("No se puede conectar con la base de datos ") +
         Imprimible(descriptor.BaseDatos, kLargoNombre) + " del servidor " +
         Imprimible(descriptor.DireccionIP, kLargoNombre) + ": " +
         Imprimible(e.Description(), kLargoMotivo) + "; se intenta de nuevo durante " +
         std::to_string(kReintentoDesatendido.count()) + " s";
}
}  // namespace

void ReintentoInteractivo(clsConexion& descriptor, Connection& conexionBusqueda) {
  namespace ui = platform::ui;
  const ui::TimePoint inicio = ui::CurrentClock().Now();
  bool dicho = false;
  for (;;) {
    // Closing the previous connection is outside the question: its error goes to the caller.
    if (conexionBusqueda.State() == platform::db::adStateOpen) conexionBusqueda.Close();
    try {
      descriptor.IntentaAbrir(conexionBusqueda);
      return;
    } catch (const platform::Error& e) {
      if (!ui::CurrentFrontEnd().Attended()) {
        if (!dicho) ui::MsgBox(SinConexion(descriptor, e), ui::vbOKOnly | ui::vbExclamation);
        dicho = true;
        if (ui::CurrentClock().Now() - inicio >= kReintentoDesatendido) throw;
      }
    }
    const int respuesta = ui::MsgBox(platform::os::Ansi("He perdido la conexión con la base de "
                                                        "datos, ¿quiere que intente conectar de "
                                                        "nuevo?"),
                                     ui::vbYesNo | ui::vbCritical);
    if (respuesta != ui::vbYes) platform::os::EndProgram(kSalidaSinConexion);
  }
}
