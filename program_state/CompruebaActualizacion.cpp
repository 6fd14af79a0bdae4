// The update check of start-up: seeds the token tables, finds the update server in the token
// row, and hands over to the updater when the update database lists another version. A record of
// the last hand-over keeps a release that cannot be installed from making the synchroniser and the
// updater hand over to each other forever.
#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>

#include "common/Formularios.h"
#include "common/Imprimible.h"
#include "common/SQL.h"
#include "common/Supervision.h"
#include "platform/Error.h"
#include "platform/os/Encoding.h"
#include "platform/os/Files.h"
#include "platform/os/Process.h"
#include "platform/os/StopSignal.h"
#include "platform/trust/ExecutableCheck.h"
#include "platform/ui/Clock.h"
#include "platform/ui/EventLoop.h"
#include "program_state/Ajustes.h"
#include "program_state/Globales.h"
#include "program_state/clsPrograma.h"

using platform::db::Connection;
using platform::db::Recordset;
using platform::os::Ansi;

namespace {

// The record of the last hand-over, in the program folder.
constexpr const char* kFicheroEntrega = "Nubalink.entrega";
// For this long after a hand-over that left the synchroniser's executable as it was, the same
// version is not handed over again (the updater could not install it); then it is tried again,
// in case the release was mended.
constexpr long long kSegundosSinRepetirEntrega = 3600;

std::string Carpeta() { return platform::os::ProgramFolder(); }

void Anota(const std::string& linea) {
  if (RegistroCiclo.Abierto()) RegistroCiclo.Escribe(linea);
}

long long SegundosAhora() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             platform::ui::CurrentClock().Now().time_since_epoch())
      .count();
}

// What a hand-over was about: the version offered, the synchroniser's own version, the digest of
// its installed executable, and when.
struct Entrega {
  std::string ofrecida, propia, huella;
  long long cuando = 0;
};

std::string RutaEntrega() { return Carpeta() + "/" + kFicheroEntrega; }

// The record is a few short lines: a larger file is none of ours.
constexpr size_t kTamanoMaximoEntrega = 4096;

std::optional<Entrega> LeeEntrega() {
  // Never through a link, nor waiting on a FIFO put in its place.
  std::istringstream in(
      platform::os::ReadRegularFile(RutaEntrega(), kTamanoMaximoEntrega).value_or(""));
  Entrega e;
  std::string cuando;
  if (!std::getline(in, e.ofrecida) || !std::getline(in, e.propia) || !std::getline(in, e.huella) ||
      !std::getline(in, cuando))
    return std::nullopt;
  try {
    e.cuando = std::stoll(cuando);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return e;
}

// Written by the durable write: a new file renamed over the name, so that a link or anything else
// put there is replaced, never written through, and a crash leaves the former record or this one.
bool GuardaEntrega(const Entrega& e) {
  try {
    platform::os::WriteFileDurably(
        RutaEntrega(),
        e.ofrecida + "\n" + e.propia + "\n" + e.huella + "\n" + std::to_string(e.cuando) + "\n",
        0644);
  } catch (const platform::Error&) {
    return false;
  }
  return true;
}

// The record of a hand-over is written before the updater starts, so that one that cannot be
// written stops the hand-over (it would come back at every start), and is put back as it was when
// the updater does not start (a failed start must not block the next hand-over).
class RegistroEntrega {
 public:
  // Whether to hand over for `ofrecida`: not when a hand-over for the same version, from the same
  // version, shortly before left the installed executable unchanged, nor when the record of this
  // hand-over cannot be written.
  bool Permitida(const std::string& ofrecida, const std::string& propia) {
    // The record holds one value a line: a version with a line break of its own is kept with its
    // control characters as "?", as it is compared, so that it cannot shift the record's lines
    // (and so pass for another hand-over at every start).
    const Entrega ahora{Imprimible(ofrecida, std::string::npos), propia,
                        platform::trust::FileDigest(Carpeta() + "/Nubalink"), SegundosAhora()};
    antes_ = LeeEntrega();
    if (antes_) {
      const long long hace = ahora.cuando - antes_->cuando;
      if (antes_->ofrecida == ahora.ofrecida && antes_->propia == propia &&
          antes_->huella == ahora.huella && hace >= 0 && hace < kSegundosSinRepetirEntrega) {
        // What is known: the executable is the one from before that hand-over (the release may
        // not have installed, or someone put the former version back).
        Anota(Ansi("No se inicia Nubapatch para la versión ") + Imprimible(ofrecida) +
              Ansi(": el programa instalado es el mismo que antes de la entrega a Nubapatch de "
                   "hace ") +
              std::to_string(hace) + Ansi(" s; se vuelve a intentar una hora después de ella"));
        return false;
      }
    }
    if (GuardaEntrega(ahora)) return true;
    Anota(Ansi("No se inicia Nubapatch para la versión ") + Imprimible(ofrecida) +
          Ansi(": no se puede escribir ") + platform::os::Utf8ToCp1252(RutaEntrega()));
    return false;
  }
  // The updater did not start: the record goes back to what it held.
  void Deshaz() {
    std::error_code ignorado;
    if (!antes_ || !GuardaEntrega(*antes_)) std::filesystem::remove(RutaEntrega(), ignorado);
  }

 private:
  std::optional<Entrega> antes_;
};

// The classroom's seed row: its state and its enciphered update server. A classroom without one
// gives free tokens with no update server, so the cycles can still run; the update check then
// finds no server and is skipped.
struct Semilla {
  std::string estado = "0", servidor;
};

Semilla LeeSemilla(Connection& conexion) {
  Recordset rs;
  rs.Open("SELECT * FROM token", conexion, platform::db::adOpenStatic);
  Semilla semilla;
  if (!rs.EOF()) {
    semilla.estado = rs.Fields("state").ToText();
    semilla.servidor = rs.Fields("state_down").ToText();
  }
  CierraRecordset(rs);
  return semilla;
}

void Siembra(Connection& conexion, const char* tabla, const Semilla& semilla) {
  conexion.Execute(std::string("INSERT INTO ") + tabla + " (state,state_down,time_token) VALUES (" +
                   semilla.estado + "," + TextoSQL(semilla.servidor) + ",0)");
}

bool TablaVacia(Connection& conexion, const char* tabla) {
  Recordset rs;
  rs.Open(std::string("SELECT COUNT(*) n FROM ") + tabla, conexion, platform::db::adOpenStatic);
  const bool vacia = !rs.EOF() && rs.Fields("n").ToInt32() == 0;
  CierraRecordset(rs);
  return vacia;
}

// Seeds the three token tables with the classroom's seed row and gives its enciphered update
// server.
std::string SiembraTokens(Connection& conexion) {
  const Semilla semilla = LeeSemilla(conexion);
  for (const char* tabla : {"token_cloud", "token_chat", "token_usuario"})
    Siembra(conexion, tabla, semilla);
  return semilla.servidor;
}

// An empty chat or user token table beside a seeded cloud one would read as free for ever and
// never be taken: it gets the seed row too.
void SiembraTablasVacias(Connection& conexion) {
  std::optional<Semilla> semilla;
  for (const char* tabla : {"token_chat", "token_usuario"}) {
    if (!TablaVacia(conexion, tabla)) continue;
    if (!semilla) semilla = LeeSemilla(conexion);
    Siembra(conexion, tabla, *semilla);
  }
}

// Starts the updater from the program folder and ends this program.
// Unsupervised, this program ends at once and the updater starts the synchroniser it installed.
// Under a supervisor, which would start the old executable again the moment this one ended (before
// the updater swapped it), this program waits for the updater while holding its single-instance
// lock, so that nothing else starts; the updater is told not to start the synchroniser; then this
// program ends with the status on which the supervisor starts the installed executable. The
// updater never outlives this program: a stop request ends it first, and it ends with this program
// however this one ends. So a supervisor that ends the whole service (systemd's default KillMode)
// and one that ends only this program (daemontools' svc) alike find no updater left behind to swap
// the executable under the synchroniser they start next.
// A stop, or an updater ended by a signal, is no verdict on the release: the hand-over record goes
// back to what it held, so that the next start hands over again.
void EntregaAlActualizador(RegistroEntrega& registro) {
  const std::string actualizador = Carpeta() + "/Nubapatch";
  const bool supervisado = ProgramaSupervisado();
  int pid = 0;
  try {
    // Set either way, so that a value inherited from this program's own environment never
    // reaches the updater.
    pid = platform::os::StartDetached(
        actualizador, {{kVariableSupervisado, supervisado ? "1" : "0"}}, supervisado);
  } catch (const platform::Error& e) {
    // Without an updater the installed synchroniser goes on: better an old version than none.
    registro.Deshaz();
    Anota("No se puede iniciar " + platform::os::Utf8ToCp1252(actualizador) + ": " +
          Imprimible(e.Description(), kLargoMensaje));
    return;
  }
  if (!supervisado) platform::os::EndProgram(0);
  Anota(
      Ansi("Esperando a que Nubapatch termine; el supervisor iniciará después el sincronizador "
           "instalado"));
  // No messages are pumped: no timer of the cycles runs yet, and the stop request is looked at
  // here, so that the updater is ended before this program.
  constexpr long kPasoEsperaMs = 200;
  constexpr long kGraciaActualizadorMs = 1000;
  int estado = 0;
  while (!platform::os::WaitForProcessFor(pid, kPasoEsperaMs, &estado)) {
    if (platform::os::StopRequested()) {
      estado = platform::os::EndProcess(pid, kGraciaActualizadorMs);
      break;
    }
  }
  // A stop may also have reached both programs at once (a supervisor that ends the whole
  // service).
  const bool parada = platform::os::StopRequested();
  constexpr int kPorSenal = 128;  // above it, the status of a process ended by a signal
  if (parada || estado > kPorSenal) registro.Deshaz();
  if (parada) {
    Anota(
        Ansi("Nubapatch se ha detenido porque el sincronizador termina: la actualización se "
             "entregará de nuevo en el próximo inicio"));
    platform::os::EndProgram(0);
  }
  platform::os::EndProgram(kSalidaReinicioSupervisado);
}

}  // namespace

bool clsPrograma::CompruebaActualizacion() {
  platform::ui::DoEvents();
  Espera(1);

  Connection& aula = ConexionAula.Conexion;
  ConexionAula.Descriptor.AbreConexion(aula);
  Recordset rs;
  rs.Open("SELECT state_down FROM token_cloud", aula, platform::db::adOpenStatic);
  const bool sin_sembrar = rs.EOF();
  const std::string cifrado = sin_sembrar ? "" : rs.Fields("state_down").ToText();
  CierraRecordset(rs);
  if (sin_sembrar) {
    ServidorAsignadoRodalvia = Cifrado.Desencripta(SiembraTokens(aula));
  } else {
    ServidorAsignadoRodalvia = Cifrado.Desencripta(cifrado);
    SiembraTablasVacias(aula);
  }
  ConexionAula.Descriptor.CierraConexion(aula);

  // An empty address would reach the default server of this computer with the update account.
  if (ServidorAsignadoRodalvia.empty()) {
    Anota(Ansi("No se comprueba la actualización: no hay servidor de actualizaciones"));
    return false;
  }

  const Ajustes& ajustes = AjustesPrograma();
  Connection actualizaciones;
  if (ConectaMySQL(actualizaciones, ajustes.Valor("BaseDatosActualizaciones"),
                   ServidorAsignadoRodalvia, ajustes.Valor("UsuarioActualizaciones"),
                   ajustes.Valor(Ansi("ContraseñaActualizaciones")),
                   ajustes.BuscaRuta("CertificadosCAMySQL").value_or(""))) {
    Recordset versiones;
    RegistroEntrega registro;
    if (Consulta(versiones, actualizaciones, "CloudVersion",
                 "Eliminado = 0 AND Numero <> " + TextoSQL(VersionSincronizador)) &&
        registro.Permitida(versiones.Fields("Numero").ToTextOrEmpty(), VersionSincronizador))
      EntregaAlActualizador(registro);
    CierraRecordset(versiones);
  }
  if (actualizaciones.State() == platform::db::adStateOpen) actualizaciones.Close();
  return false;
}
