// The update check of start-up: seeds the token tables, finds the update server in the token
// row, and hands over to the updater when the update database lists another version.
#include <filesystem>

#include "common/Formularios.h"
#include "common/SQL.h"
#include "platform/Error.h"
#include "platform/os/Encoding.h"
#include "platform/os/Files.h"
#include "platform/os/Process.h"
#include "platform/ui/EventLoop.h"
#include "synchroniser/Ajustes.h"
#include "synchroniser/Globales.h"
#include "synchroniser/clsPrograma.h"

using platform::db::Connection;
using platform::db::Recordset;
using platform::os::Ansi;

namespace {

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
                     " (state,state_down,time_token) VALUES (" + estado + "," +
                     EscapaMySQL("'" + servidor + "'") + ",0)");
  CierraRecordset(rs);
  return servidor;
}

// Starts the updater from the program folder and ends this program at once.
void EntregaAlActualizador() {
  const std::string actualizador = platform::os::ProgramFolder() + "/Nubapatch";
  try {
    platform::os::StartDetached(actualizador);
  } catch (const platform::Error& e) {
    // Without an updater the installed synchroniser goes on: better an old version than none.
    RegistroCiclo.Escribe("No se puede iniciar " + actualizador + ": " + e.Description());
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
                   ajustes.Valor(Ansi("ContraseñaActualizaciones")))) {
    Recordset versiones;
    if (Consulta(versiones, actualizaciones, "CloudVersion",
                 "Eliminado = 0 AND Numero <> " + EscapaMySQL("'" + VersionSincronizador + "'")))
      EntregaAlActualizador();
    CierraRecordset(versiones);
  }
  if (actualizaciones.State() == platform::db::adStateOpen) actualizaciones.Close();
  return false;
}
