// Program state of the synchroniser: the classroom server, the school, the version, the servers
// read at start-up, and the database tokens that keep each of the three cycles on one computer at
// a time. All times of the tokens come from the database server's clock.
#pragma once

#include <cstdint>
#include <string>

#include "common/clsConexion.h"
#include "platform/ui/Clock.h"

namespace platform::ui {
class Timer;
}
namespace platform::db {
class Connection;
}

class clsPrograma {
 public:
  std::string IPConexion;
  int32_t IdAutoescuela = 0;
  std::string VersionSincronizador;
  std::string ServidorAsignadoRodalvia;
  // The consecutive failed Access openings live beside the connection descriptor, which counts
  // them for every descriptor of the program: ::ContadorIntentosConexion.
  std::string ServidorAsignadoWEB;
  int16_t IdProvinciaMapa = 0;
  std::string token_api;
  std::string password_api;
  bool VersionSoloQuizbloc = false;
  bool NoTieneAutoescuela = false;

  // Write: 1 takes or re-asserts the token, 0 releases it; switches the kind's heartbeat timer.
  void token_cloud(const int16_t& valor);
  void token_chat(const int16_t& valor);
  void token_usuario(const int16_t& valor);
  // Heartbeat: refreshes the token's time.
  void TokenMarcarTiempoCloud();
  void TokenMarcarTiempoUsuario();
  void TokenMarcarTiempoChat();
  // Read: the token's state after releasing a stale one; 1 means a cycle of the kind is running.
  // A token is stale only when its heartbeat is 300 seconds old by the server's clock and this
  // reader has also seen that very heartbeat unchanged for 300 seconds of its own steady clock: a
  // jump of the server's clock (summer time, an NTP step, an operator) makes a live token look
  // old, but its holder still changes time_token every few seconds.
  int16_t ConsultaTokenCloud();
  int16_t ConsultaTokenChat();
  int16_t ConsultaTokenUsuario();
  // Take: state 1 is written only where the token is not held, in one statement that only one
  // computer can win. True when this call took the token (and started its heartbeat).
  bool TomaTokenCloud();
  bool TomaTokenChat();
  bool TomaTokenUsuario();

  // Called by every long loop of the engine between two records. Refreshes each token held here
  // whose heartbeat is due, as its heartbeat timer would, but without pumping messages, so that a
  // cycle that works for long keeps its token fresh and no tick runs nested in a loop that pumps
  // none. Once a stop is requested it raises Parada instead of letting the next record start.
  void EntreRegistros();

  // The update check of start-up; ends the program when another version is published.
  bool CompruebaActualizacion();

  // The window's heartbeat timers, which the token writes switch on and off.
  void AsignaTemporizadores(platform::ui::Timer* cloud, platform::ui::Timer* chat,
                            platform::ui::Timer* usuario);

  // What tells the kinds of token apart.
  enum class Clase { Cloud, Chat, Usuario };

 private:
  struct Token;
  const Token& Datos(Clase clase) const;
  void EscribeToken(Clase clase, int16_t valor);
  void Latidos(Clase clase, bool activos);  // switches the kind's heartbeat timer
  // Releases a stale token read with heartbeat `leido` (empty: Null), only while it still has it.
  void LiberaCaducado(Clase clase, platform::db::Connection& conexion, const std::string& leido);
  // Logs a take that found no row in the token's table.
  void AnotaTablaVacia(Clase clase, platform::db::Connection& conexion);
  void LatidoToken(Clase clase);
  // The heartbeat's own work on an open connection: the token's time set to the server's.
  void MarcaTiempo(Clase clase, platform::db::Connection& conexion);
  int16_t LeeToken(Clase clase);
  bool TomaToken(Clase clase);

  platform::ui::Timer* temporizadores_[3] = {nullptr, nullptr, nullptr};
  // When each token's time was last written from here, on the program's steady clock.
  platform::ui::SteadyPoint ultimo_latido_[3] = {};
  bool tabla_vacia_anotada_[3] = {false, false, false};
  // Per kind, the held token's heartbeat as this reader last saw it ("" for Null) and since when,
  // on the steady clock; `vigilado` is false while no held token is being watched.
  struct Vigilancia {
    bool vigilado = false;
    std::string latido;
    platform::ui::SteadyPoint desde{};
  };
  Vigilancia vigilancia_[3];
  // Notes the heartbeat `leido` of a held token; true once it has stayed the same for the stale
  // time on the steady clock.
  bool QuietoDesdeHace(Clase clase, const std::string& leido);
};
