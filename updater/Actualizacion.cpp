// The window Actualizacion of Nubapatch and its update routine.
#include "updater/Actualizacion.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

#include "common/ArchivoTrozos.h"
#include "common/Formularios.h"
#include "common/SQL.h"
#include "common/Supervision.h"
#include "platform/Error.h"
#include "platform/os/Encoding.h"
#include "platform/os/Files.h"
#include "platform/os/Process.h"
#include "platform/ui/EventLoop.h"
#include "platform/ui/FrontEnd.h"
#include "updater/Comprobacion.h"
#include "updater/Intercambio.h"

using platform::os::Ansi;
namespace ui = platform::ui;

namespace {

constexpr int kSalidaFallo = 1;  // exit status after a fault that left nothing updated

std::string Carpeta() { return platform::os::ProgramFolder(); }
std::string Instalado() { return Carpeta() + "/Nubalink"; }
std::string Nuevo() { return Carpeta() + "/Nubalink2"; }
std::string Copia() { return Carpeta() + "/Nubalink.bak"; }

void Aviso(const std::string& texto, int icono = ui::vbExclamation) {
  ui::MsgBox(texto, ui::vbOKOnly | icono);
}

// Whether the synchroniser that started this updater runs under a supervisor: it then waits for
// this program to end, and the supervisor starts the installed synchroniser after it.
bool SincronizadorSupervisado() {
  const char* valor = std::getenv(kVariableSupervisado);
  return valor && std::string(valor) == "1";
}

// Starts the installed synchroniser, unless a supervisor will; a failure is told, since nothing
// else can be done about it.
void IniciaSincronizador() {
  if (SincronizadorSupervisado()) return;
  try {
    platform::os::StartDetached(Instalado());
  } catch (const platform::Error& e) {
    Aviso(Ansi("No se puede iniciar el sincronizador: ") + e.Description(), ui::vbCritical);
  }
}

// A fault before anything was moved (the settings, the update server): the critical message; the
// installed synchroniser, untouched, is started again so that the school is not left without
// one; the end.
[[noreturn]] void TerminaSinActualizar(const std::string& texto) {
  Aviso(texto, ui::vbCritical);
  IniciaSincronizador();
  platform::os::EndProgram(kSalidaFallo);
}

// Deletes `ruta` (a file, also read-only, or a link); false when it is still there.
bool Borra(const std::string& ruta) {
  std::error_code ec;
  std::filesystem::remove(ruta, ec);
  return !ec;
}

// Removes what an earlier run left under the download name. Something that cannot go (a folder
// with files in it, say) blocks every update, so it is told rather than passed over.
bool QuitaDescargaAnterior() {
  std::error_code ec;
  std::filesystem::remove(Nuevo(), ec);
  if (!ec) return true;
  Aviso(Ansi("No se puede borrar ") + platform::os::Utf8ToCp1252(Nuevo()) + " (" +
        platform::os::Utf8ToCp1252(ec.message()) +
        Ansi("): no se puede descargar ninguna nueva versión hasta que se quite"));
  return false;
}

}  // namespace

const EsquemaAjustes& EsquemaActualizador() {
  static const EsquemaAjustes esquema{"Nubapatch.ini",
                                      "NUBAPATCH_SETTINGS",
                                      {
                                          {"BaseDatosActualizaciones", "QV_Actualizacion"},
                                          {"UsuarioActualizaciones", "root"},
                                          {"ContraseñaActualizaciones", nullptr},
                                          {"ServidorActualizaciones", nullptr},
                                          // The publisher's public key (PEM file); empty: no
                                          // downloaded executable passes the check.
                                          {"ClavePublicaEditor", ""},
                                          // The update server's certificate authority; given,
                                          // the server must offer TLS with a certificate of it.
                                          {"CertificadosCAMySQL", ""},
                                      }};
  return esquema;
}

Ajustes& AjustesActualizador() {
  static Ajustes ajustes(EsquemaActualizador());
  return ajustes;
}

Actualizacion::Actualizacion() : VentanaActualizacion(false) {}

void Actualizacion::Form_Load() {
  InstanciaUnica("Nubapatch", [](const std::string& motivo) {
    TerminaSinActualizar(Ansi("No se puede comprobar que no haya otra actualización en marcha: ") +
                         motivo);
  });

  Ajustes& ajustes = AjustesActualizador();
  try {
    ajustes.Carga(ajustes.RutaFichero());
    ajustes.AvisaSiLegible();
    ajustes.AvisaClavesDesconocidas();
    Conexion.BaseDatos = ajustes.Valor("BaseDatosActualizaciones");
    Conexion.usuario = ajustes.Valor("UsuarioActualizaciones");
    Conexion.Contraseña = ajustes.Valor(Ansi("ContraseñaActualizaciones"));
    Conexion.DireccionIP = ajustes.Valor("ServidorActualizaciones");
    Conexion.CertificadosCA = ajustes.BuscaRuta("CertificadosCAMySQL").value_or("");
  } catch (const platform::Error& e) {
    TerminaSinActualizar(Ansi("No se pueden leer los ajustes: ") + e.Description());
  }
  Conexion.Tipo = "MYSQL";
}

bool Actualizacion::DescargaNuevaVersion(const std::string& destino) {
  AvanceTrozos avance;
  avance.alListar = [this](long total) {
    BarraActualizacion.Max = static_cast<int>(total);
    BarraActualizacion.SetValue(1);
  };
  avance.trasTrozo = [this] {
    ui::DoEvents();
    ui::DoEvents();
    if (BarraActualizacion.Value() < BarraActualizacion.Max)
      BarraActualizacion.SetValue(BarraActualizacion.Value() + 1);
  };
  TablaTrozos archivo;
  archivo.tabla = "CloudArchivo";  // one file, in order of IdOrden, carried unescaped
  // No release is larger: a table that gives more is refused before it fills the disk.
  archivo.tamanoMaximo = platform::trust::kMaxReleaseSize;
  try {
    if (LeeTrozosPorLista(conexion_, archivo, destino, avance) == 0) return false;
  } catch (const platform::Error& e) {
    // The reader has removed the partial file; the installed synchroniser stays.
    Aviso(Ansi("No se ha podido descargar la nueva versión: ") + e.Description());
    return false;
  }
  std::string bytes;
  const auto veredicto = CompruebaNuevaVersion(destino, kRol, AjustesActualizador(), bytes);
  if (!veredicto) {
    Borra(destino);
    Aviso(Ansi("La nueva versión descargada no es válida y no se instala: ") + veredicto.reason);
    return false;
  }
  // What gets installed is what was checked: a new file from those bytes, in place of the one
  // read (which anything that held it open could still change).
  try {
    platform::os::WriteFileDurably(destino, bytes, kModoEjecutable);
  } catch (const platform::Error& e) {
    Borra(destino);
    Aviso(Ansi("No se ha podido preparar la nueva versión: ") + e.Description());
    return false;
  }
  return true;
}

void Actualizacion::ActualizaSincronizador() {
  // A file of that name left by an interrupted run is never installed: only one rebuilt and
  // checked below.
  const bool limpio = QuitaDescargaAnterior();

  frmBarra.Visible = true;
  BarraActualizacion.Min = 0;
  ui::DoEvents();
  Espera(2);  // also gives the synchroniser that started us time to end
  ui::DoEvents();

  try {
    Conexion.AbreConexion(conexion_);
  } catch (const platform::Error& e) {
    // Unattended, the connection question has had no server for a long time: the installed
    // synchroniser runs on rather than none at all.
    TerminaSinActualizar(Ansi("No se puede conectar con el servidor de actualizaciones: ") +
                         e.Description());
  }
  lblDescargaActual.Caption = Ansi("Descargando la nueva versión de Rodalvia Campus Cloud");
  lblDescargaActual.Refresh();
  ui::DoEvents();

  const bool valido = limpio && DescargaNuevaVersion(Nuevo());
  Conexion.CierraConexion(conexion_);

  ResultadoIntercambio instalado = ResultadoIntercambio::Anterior;
  try {
    instalado = IntercambiaEjecutable(Instalado(), Copia(), valido ? Nuevo() : "");
  } catch (const platform::Error& e) {
    Borra(Nuevo());
    Aviso(Ansi("No se ha podido instalar la nueva versión: ") + e.Description());
  }
  if (instalado == ResultadoIntercambio::Ninguno)
    Aviso(Ansi("No hay ningún sincronizador instalado que iniciar en ") +
              platform::os::Utf8ToCp1252(Carpeta()),
          ui::vbCritical);
  else
    IniciaSincronizador();

  Espera(1);
  platform::os::EndProgram(instalado == ResultadoIntercambio::Ninguno ? kSalidaFallo : 0);
}
