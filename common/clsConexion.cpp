// Connection descriptor, the synchroniser's unattended retry policy and the updaters' interactive
// one.
#include "common/clsConexion.h"

#include "common/Formularios.h"
#include "common/SQL.h"
#include "platform/Error.h"
#include "platform/os/Process.h"

using platform::db::Connection;
using platform::db::QuoteConnectionValue;

namespace {

// The Access retry: seconds between attempts and the consecutive failure that ends the program.
constexpr int16_t kEsperaReintentoAccess = 30;
constexpr int16_t kFallosAccessMaximos = 10;
// Exit status when the program gives up on its local database.
constexpr int kSalidaSinBaseDatos = 1;
// Exit status when the user declines to retry a failed opening.

clsConexion::Politica& PoliticaActual() {
  static clsConexion::Politica politica = ReintentoDesatendido;
  return politica;
}

}  // namespace

std::string clsConexion::CadenaConexion() const {
  if (Tipo == "MYSQL")
    return CadenaMySQL(DireccionIP, BaseDatos, usuario, Contraseña, CertificadosCA, ModoEstricto);
  // Values quoted, as in CadenaMySQL: a path or password with ";" stays one value.
  if (Tipo == "ACCESS") {
    if (!Contraseña.empty())
      return "Driver={Microsoft Access Driver (*.mdb)};Dbq=" + QuoteConnectionValue(BaseDatos) +
             ";Uid=Admin;Pwd=" + QuoteConnectionValue(Contraseña) + ";";
    return "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + QuoteConnectionValue(BaseDatos) +
           ";User Id=admin;Password=" + QuoteConnectionValue(Contraseña) + ";";
  }
  return "";
}

void clsConexion::IntentaAbrir(Connection& conexion) const {
  if (conexion.State() == platform::db::adStateOpen) conexion.Close();
  conexion.ConnectionString = CadenaConexion();
  if (Tipo == "MYSQL") {
    conexion.CursorLocation = platform::db::adUseClient;
    conexion.Open();
  } else {
    conexion.Open();
    // The driver form sets a client cursor after the open; the provider form keeps the default.
    if (!Contraseña.empty()) conexion.CursorLocation = platform::db::adUseClient;
  }
}

void clsConexion::AbreConexion(Connection& conexionBusqueda) {
  if (Tipo != "MYSQL" && Tipo != "ACCESS") return;
  PoliticaActual()(*this, conexionBusqueda);
}

void clsConexion::CierraConexion(Connection& conexionBusqueda) {
  if (conexionBusqueda.State() == platform::db::adStateOpen) conexionBusqueda.Close();
}

void clsConexion::FijaPolitica(Politica politica) {
  PoliticaActual() = politica ? std::move(politica) : Politica(ReintentoDesatendido);
}

void ReintentoDesatendido(clsConexion& descriptor, Connection& conexionBusqueda) {
  if (descriptor.Tipo == "MYSQL") {
    descriptor.IntentaAbrir(conexionBusqueda);  // a failure goes to the caller, counter untouched
    ContadorIntentosConexion = 0;
    return;
  }
  for (;;) {
    try {
      descriptor.IntentaAbrir(conexionBusqueda);
      ContadorIntentosConexion = 0;
      return;
    } catch (const platform::Error&) {
      Espera(kEsperaReintentoAccess);
      if (++ContadorIntentosConexion >= kFallosAccessMaximos)
        platform::os::EndProgram(kSalidaSinBaseDatos);
    }
  }
}
