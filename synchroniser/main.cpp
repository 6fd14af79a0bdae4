// Nubalink: the unattended synchroniser. It takes no arguments; its window is never drawn and its
// messages go to the unattended front-end. SIGTERM and SIGINT close the window as a user would:
// the ticks in progress end between two records, then the unload event releases the three tokens
// and the program ends.
#include <signal.h>

#include <exception>
#include <string>

#include "common/ErrorFinal.h"
#include "common/ProgramVariant.h"
#include "platform/os/Encoding.h"
#include "platform/os/Process.h"
#include "platform/os/StopSignal.h"
#include "platform/ui/EventLoop.h"
#include "platform/ui/FrontEnd.h"
#include "program_state/Globales.h"
#include "synchroniser/Sincronizador.h"

namespace {

// How often the event loop looks for a close request while it waits. A request or a transfer in
// progress looks for it itself and ends early, and the engine's loops look between two records,
// so the close follows the signal within moments.
constexpr int kIntervaloCierreMs = 100;

// The last line of the open logs: the program stops, and what stopped it. Without it a log that
// ends reads as a program that hangs.
void AnotaParada() {
  const int senal = platform::os::StopSignalNumber();
  const std::string causa = senal == SIGTERM  ? "la señal SIGTERM"
                            : senal == SIGINT ? "la señal SIGINT"
                                              : "una petición de parada";
  const std::string linea = platform::os::Ansi("Nubalink se detiene: " + causa);
  for (Registro* registro : {&RegistroInicio, &RegistroCiclo}) {
    try {
      if (registro->Abierto()) registro->Escribe(linea);
    } catch (const std::exception&) {
      // A log that cannot take the line has said so itself.
    }
  }
}

}  // namespace

int main() {
  SetProgramVariant(ProgramVariant::Synchroniser);
  static platform::ui::UnattendedFrontEnd front;
  platform::ui::SetFrontEnd(&front);

  platform::os::CatchStopSignals();

  Sincronizador& formulario = frmSincronizador();
  platform::ui::Timer cierre("cierre", kIntervaloCierreMs, [&formulario] {
    if (!platform::os::StopRequested()) return;
    // Before the first activation no token has been touched: there is nothing to release.
    if (formulario.Cargado) {
      // Only from the top of the loop: inside a nested pump a tick is in the middle of a record.
      // That tick sees the stop before its next record and ends as it normally does, its token
      // released; the loop then comes back here.
      if (platform::ui::EventLoop::Instance().Depth() > 1) return;
      try {
        formulario.Unload();
      } catch (const std::exception&) {
        // The classroom server is gone: the tokens are freed once their heartbeats are old.
      }
    }
    AnotaParada();
    platform::os::EndProgram(0);
  });
  cierre.SetEnabled(true);

  // What no step handled ends the program with its number and text, never by an abort.
  return EjecutaPrograma([&formulario] {
    formulario.Show();  // loads (start-up), activates (the cycles start) and hides itself
    return platform::ui::EventLoop::Instance().Run();
  });
}
