// Photo, video and audio downloads from chunk tables, with the progress on the loading window.
#include "classroom_library/clsDescargas.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "classroom_library/ArchivosMedios.h"
#include "classroom_library/Biblioteca.h"
#include "classroom_library/EscapeTrozos.h"
#include "common/ArchivoTrozos.h"
#include "common/Formularios.h"
#include "common/SQL.h"
#include "platform/Error.h"
#include "platform/os/Encoding.h"
#include "platform/os/Files.h"
#include "platform/ui/Clock.h"
#include "platform/ui/EventLoop.h"
#include "platform/ui/FrontEnd.h"

namespace classroom_library {
namespace {

namespace ui = platform::ui;
using platform::os::Ansi;

// How the three media downloads differ.
struct Medio {
  const char* carpeta;  // under the program folder
  const char* tabla;
  const char* sufijoClave;  // after the reference in IdReferenciaVideo
  const char* pregunta;     // UTF-8
  bool panelAlMostrar;      // the panel is shown with the window, before any piece is listed
  bool cierraVentana;       // the window is unloaded at the end, also for a file already there
};

const Medio kVideoTemarios{"/RecursosQV/Video_TemariosQV/",
                           "videos_qv",
                           ".FLV",
                           "¿Está seguro de descargar el video?, puede tardar 15 minutos "
                           "aproximadamente",
                           true,
                           false};
const Medio kVideoExplicacion{"/RecursosQV/Video_ExplicacionesQV/",
                              "explicacion_qv",
                              ".FLV",
                              "¿Está seguro de descargar la video explicación?, puede tardar 8 "
                              "minutos aproximadamente",
                              false,
                              true};
const Medio kAudioExplicacion{"/RecursosQV/Audio_ExplicacionesQV/",
                              "audioexplicacion_qv",
                              "",
                              "¿Está seguro de descargar el audio?, puede tardar 5 minutos "
                              "aproximadamente",
                              false,
                              true};

// The loading window's closing: panel hidden, window unloaded.
void CierraVentanaCarga() {
  VentanaProgreso& ventana = VentanaCarga();
  ventana.frmCargando().Visible = false;
  ventana.Unload();
}

std::string Descarga(const Medio& medio, const std::string& referencia) {
  const std::string ruta =
      RutaPrograma(medio.carpeta + NombreSeguro(referencia, medio.tabla) + ".flv");
  if (ExisteArchivo(ruta)) {
    if (medio.cierraVentana) CierraVentanaCarga();
    return ruta;
  }
  if (ui::MsgBox(Ansi(medio.pregunta), ui::vbExclamation | ui::vbYesNo) != ui::vbYes) return "";

  ParConexion media;
  media.descriptor.BaseDatos = AjusteBiblioteca("BaseDatosVideos");
  media.descriptor.DireccionIP = AjusteBiblioteca("ServidorActualizaciones");
  media.descriptor.usuario = AjusteBiblioteca("UsuarioActualizaciones");
  media.descriptor.Contraseña = AjusteBiblioteca(Ansi("ContraseñaActualizaciones"));
  media.descriptor.Tipo = "MYSQL";

  VentanaProgreso& ventana = VentanaCarga();
  ventana.Show();
  ventana.ZOrder(0);
  if (medio.panelAlMostrar) ventana.frmCargando().Visible = true;
  ui::DoEvents();
  media.Abre();

  TablaTrozos tabla;
  tabla.tabla = medio.tabla;
  const std::string clave = "IdReferenciaVideo = " + TextoSQL(referencia + medio.sufijoClave);
  tabla.condicion = clave;
  tabla.desescapa = DesescapaTrozo;
  // Each piece by its number within the reference's rows, only the piece's column.
  tabla.sentenciaTrozo = [&](const std::string& orden) {
    return "SELECT Cadena FROM " + tabla.tabla + " WHERE IdOrden = " + orden + " AND " + clave +
           " ORDER BY IdOrden";
  };

  ui::SteadyPoint inicio;
  AvanceTrozos avance;
  avance.alListar = [&](long total) {
    if (!medio.panelAlMostrar) {
      ventana.frmCargando().Visible = true;
      ui::DoEvents();
    }
    inicio = ui::CurrentClock().Steady();
    ui::ProgressBar& barra = ventana.Barra();
    barra.Max = static_cast<int>(total);
    barra.Min = 0;
    barra.SetValue(0);
  };
  avance.trasTrozo = [&] {
    ui::ProgressBar& barra = ventana.Barra();
    barra.SetValue(barra.Value() + 1);
    ventana.lblTiempo().Caption =
        TextoAvance(barra.Value(), barra.Max, ui::CurrentClock().Steady() - inicio);
    ventana.lblTiempo().Refresh();
    ui::DoEvents();
  };
  const long trozos = LeeTrozosPorLista(media.conexion, tabla, ruta, avance);
  media.Cierra();
  if (medio.cierraVentana) CierraVentanaCarga();
  return trozos > 0 ? ruta : "";
}

}  // namespace

bool EspacioSuficiente(uintmax_t bytesLibres) {
  return std::nearbyint(static_cast<double>(bytesLibres) / 1024 / 1024) > 499;
}

bool clsDescargas::CompruebaEspacioDiscoDuro() {
  std::error_code ec;
  const auto espacio = std::filesystem::space(platform::os::ProgramFolder(), ec);
  if (ec)
    throw platform::Error(
        platform::kErrPathFileAccess, "CompruebaEspacioDiscoDuro",
        platform::os::Utf8ToCp1252(platform::os::ProgramFolder()) + ": " + ec.message());
  return EspacioSuficiente(espacio.available);
}

std::string clsDescargas::DescargaFoto(int32_t IndiceFoto, platform::db::Connection& Conexion) {
  const std::string ruta = RutaPrograma("/RecursosQV/Fotos/" + std::to_string(IndiceFoto));
  if (ExisteArchivo(ruta)) return ruta;
  TablaTrozos tabla;
  tabla.tabla = "Fotos";
  tabla.condicion = "IdFoto = " + std::to_string(IndiceFoto);
  tabla.desescapa = DesescapaTrozo;
  AvanceTrozos avance;
  avance.trasTrozo = [] { ui::DoEvents(); };
  // No piece and no file before: there is no photo to name.
  return LeeTrozosDeUnaConsulta(Conexion, tabla, ruta, avance) > 0 ? ruta : "";
}

std::string clsDescargas::DescargaVideoTemarios(std::string& referencia) {
  return Descarga(kVideoTemarios, referencia);
}

std::string clsDescargas::DescargaVideoExplicacion(std::string& referencia) {
  return Descarga(kVideoExplicacion, referencia);
}

std::string clsDescargas::DescargaAudioExplicacion(std::string& referencia) {
  return Descarga(kAudioExplicacion, referencia);
}

}  // namespace classroom_library
