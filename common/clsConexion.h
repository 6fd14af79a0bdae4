// Connection descriptor: the settings of one database (kind, server, database, account) and the
// opening and closing of a caller's connection from them. What happens when an opening fails is a
// policy of the program: the synchroniser retries Access unattended; the updaters ask the user.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/db/Connection.h"

class clsConexion {
 public:
  std::string BaseDatos;    // database name (MySQL) or path of the Access file
  std::string DireccionIP;  // MySQL server address, "host" or "host:port"
  std::string usuario;
  std::string Contraseña;
  std::string Tipo;  // "MYSQL" or "ACCESS", compared exactly
  // MySQL only: the CA file that the server's certificate must come from (a server of the
  // maker's, across the internet), as this machine names it (UTF-8); empty: TLS where the server
  // offers it, unverified.
  std::string CertificadosCA;
  // MySQL only: every opening runs the session in strict mode (kModoEstricto of SQL.h), so that
  // a value the server could store only by altering it is refused with an error, not stored.
  bool ModoEstricto = false;

  // Opens `conexionBusqueda` from the properties through the program's failure policy. Any other
  // Tipo does nothing at all.
  void AbreConexion(platform::db::Connection& conexionBusqueda);
  // Closes the connection when it is open.
  void CierraConexion(platform::db::Connection& conexionBusqueda);

  // One opening attempt: closes the connection when open (an error there goes to the caller), then
  // sets the connection string and cursor location of the Tipo and opens. Raises what Open raises.
  void IntentaAbrir(platform::db::Connection& conexionBusqueda) const;
  // The connection string for the Tipo; "" for an unknown Tipo.
  std::string CadenaConexion() const;

  // How a program opens descriptors: called for "MYSQL" and "ACCESS" only.
  using Politica = std::function<void(clsConexion&, platform::db::Connection&)>;
  static void FijaPolitica(Politica politica);  // empty restores ReintentoDesatendido
};

// The synchroniser's policy: a MySQL failure goes to the caller; an Access failure is retried every
// 30 seconds, and the tenth consecutive failure ends the program silently. Every success resets
// the shared counter.
void ReintentoDesatendido(clsConexion& descriptor, platform::db::Connection& conexionBusqueda);

// Consecutive failed Access openings since the last successful opening of any kind, shared by all
// descriptors of the program (the program-state object exposes it as a property).
inline int16_t ContadorIntentosConexion = 0;
