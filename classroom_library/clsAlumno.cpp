// The teacher package download.
#include "classroom_library/clsAlumno.h"

#include <chrono>

#include "classroom_library/ArchivosMedios.h"
#include "classroom_library/Biblioteca.h"
#include "classroom_library/Unzip.h"
#include "common/ArchivoTrozos.h"
#include "common/Formularios.h"
#include "platform/os/Encoding.h"
#include "platform/os/Files.h"
#include "platform/ui/Clock.h"
#include "platform/ui/EventLoop.h"
#include "platform/ui/FrontEnd.h"

namespace classroom_library {

namespace ui = platform::ui;

void clsAlumno::DescargaActualizacionProfesor(ui::Label& Indicador, ui::ProgressBar& Barra) {
  Indicador.Caption = "0 %";
  Barra.Visible = true;
  ui::DoEvents();
  ParConexion& par = ConexionAutoescuela();
  par.Abre();

  const std::string carpeta = platform::os::ProgramFolder();
  const std::string paquete = carpeta + "/VersionProfesor.zip";
  ui::SteadyPoint inicio;
  AvanceTrozos avance;
  avance.alListar = [&](long total) {
    Barra.Max = static_cast<int>(total);
    inicio = ui::CurrentClock().Steady();
    Barra.SetValue(1);
  };
  avance.trasTrozo = [&] {
    ui::DoEvents();
    // Time since the start on the program's steady clock, which neither wraps at midnight nor
    // follows a step of the computer's clock.
    Indicador.Caption = TextoAvance(Barra.Value(), Barra.Max, ui::CurrentClock().Steady() - inicio);
    ui::DoEvents();
    if (Barra.Value() < Barra.Max) Barra.SetValue(Barra.Value() + 1);
  };
  TablaTrozos tabla;
  tabla.tabla = "ProfesorArchivo";  // the whole table is the package, carried unescaped
  const long trozos = LeeTrozosPorLista(par.conexion, tabla, paquete, avance);

  Indicador.Caption = "30 %";
  ui::DoEvents();
  if (trozos == 0) {
    // A package left by an earlier download is not this one: nothing is extracted.
    ui::MsgBox(platform::os::Ansi("No hay ninguna actualización del profesor para descargar."),
               ui::vbExclamation);
  } else {
    DescomprimeZip(paquete, carpeta + "/", 0, Barra, Indicador);
  }
  ui::DoEvents();
}

}  // namespace classroom_library
