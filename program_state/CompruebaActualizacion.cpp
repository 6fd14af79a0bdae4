// The update check of start-up: seeds the token tables, finds the update server in the token
// row, and hands over to the updater when the update database lists another version. A record of
// the last hand-over keeps a release that cannot be installed from making the synchroniser and the
// updater hand over to each other forever.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>

#include "common/Formularios.h"
#include "common/SQL.h"
#include "platform/Error.h"
#include "platform/os/Encoding.h"
#include "platform/os/Files.h"
#include "platform/os/Process.h"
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

std::optional<Entrega> LeeEntrega() {
  std::ifstream in(Carpeta() + "/" + kFicheroEntrega, std::ios::binary);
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

void GuardaEntrega(const Entrega& e) {
  std::ofstream out(Carpeta() + "/" + kFicheroEntrega, std::ios::binary | std::ios::trunc);
  out << e.ofrecida << "\n" << e.propia << "\n" << e.huella << "\n" << e.cuando << "\n";
}

// Whether to hand over for `ofrecida`: not when a hand-over for the same version, from the same
// version, shortly before left the installed executable unchanged. Records the hand-over it
// allows.
bool EntregaPermitida(const std::string& ofrecida, const std::string& propia) {
  Entrega ahora{ofrecida, propia, platform::trust::FileDigest(Carpeta() + "/Nubalink"),
                SegundosAhora()};
  if (auto antes = LeeEntrega()) {
    const long long hace = ahora.cuando - antes->cuando;
    if (antes->ofrecida == ofrecida && antes->propia == propia && antes->huella == ahora.huella &&
        hace >= 0 && hace < kSegundosSinRepetirEntrega) {
      Anota(Ansi("No se inicia Nubapatch para la versión ") + ofrecida +
            Ansi(": la actualización de hace ") + std::to_string(hace) +
            Ansi(" s no cambió el programa instalado"));
      return false;
    }
  }
  GuardaEntrega(ahora);
  return true;
}

// Seeds the three token tables with the classroom's seed row and gives its enciphered update
// server. A classroom without a seed row gets free tokens with no update server, so the cycles can
// still run; the update check then finds no server and is skipped.
std::string SiembraTokens(Connection& conexion) {
  Recordset rs;
  rs.Open("SELECT * FROM token", conexion, platform::db::adOpenStatic);
  std::string estado = "0", servidor;
  if (!rs.EOF()) {
    estado = rs.Fields("state").ToText();
    servidor = rs.Fields("state_down").ToText();
  }
  for (const char* tabla : {"token_cloud", "token_chat", "token_usuario"})
    conexion.Execute(std::string("INSERT INTO ") + tabla +
                     " (state,state_down,time_token) VALUES (" + estado + "," + TextoSQL(servidor) +
                     ",0)");
  CierraRecordset(rs);
  return servidor;
}

// Starts the updater from the program folder and ends this program at once.
void EntregaAlActualizador() {
  const std::string actualizador = Carpeta() + "/Nubapatch";
  try {
    platform::os::StartDetached(actualizador);
  } catch (const platform::Error& e) {
    // Without an updater the installed synchroniser goes on: better an old version than none.
    Anota("No se puede iniciar " + platform::os::Utf8ToCp1252(actualizador) + ": " +
          e.Description());
    return;
  }
  platform::os::EndProgram(0);
}

}  // namespace

bool clsPrograma::CompruebaActualizacion() {
  platform::ui::DoEvents();
  Espera(1);

  Connection& aula = ConexionAula.Conexion;
  ConexionAula.Descriptor.AbreConexion(aula);
  Recordset rs;
  rs.Open("SELECT state_down FROM token_cloud", aula, platform::db::adOpenStatic);
  if (rs.EOF())
    ServidorAsignadoRodalvia = Cifrado.Desencripta(SiembraTokens(aula));
  else
    ServidorAsignadoRodalvia = Cifrado.Desencripta(rs.Fields("state_down").ToText());
  CierraRecordset(rs);
  ConexionAula.Descriptor.CierraConexion(aula);

  const Ajustes& ajustes = AjustesPrograma();
  Connection actualizaciones;
  if (ConectaMySQL(actualizaciones, ajustes.Valor("BaseDatosActualizaciones"),
                   ServidorAsignadoRodalvia, ajustes.Valor("UsuarioActualizaciones"),
                   ajustes.Valor(Ansi("ContraseñaActualizaciones")),
                   ajustes.Valor("CertificadosCAMySQL"))) {
    Recordset versiones;
    if (Consulta(versiones, actualizaciones, "CloudVersion",
                 "Eliminado = 0 AND Numero <> " + TextoSQL(VersionSincronizador)) &&
        EntregaPermitida(versiones.Fields("Numero").ToTextOrEmpty(), VersionSincronizador))
      EntregaAlActualizador();
    CierraRecordset(versiones);
  }
  if (actualizaciones.State() == platform::db::adStateOpen) actualizaciones.Close();
  return false;
}
