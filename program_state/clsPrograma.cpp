// The synchroniser's program state and its database tokens.
#include "program_state/clsPrograma.h"

#include <memory>

#include "common/Formularios.h"
#include "common/Imprimible.h"
#include "common/SQL.h"
#include "platform/db/Recordset.h"
#include "platform/os/StopSignal.h"
#include "platform/ui/EventLoop.h"
#include "program_state/Globales.h"
#include "program_state/Parada.h"

using platform::db::Connection;
using platform::db::Recordset;

namespace {

// A token whose heartbeat is this many seconds old or more belongs to a computer that stopped.
constexpr int32_t kSegundosTokenCaducado = 300;

// The server's time of day, in seconds since midnight; 0 when the query gives no row.
int32_t HoraServidor(Connection& conexion) {
  Recordset rs;
  int32_t t = 0;
  rs.Open("SELECT NOW() fech", conexion, platform::db::adOpenStatic);
  if (!rs.EOF()) {
    std::string hora = rs.Fields("fech").ToText();
    t = HoraASegundos(hora);
  }
  CierraRecordset(rs);
  return t;
}

// The same, read through the server's own date formatting, as the token reads do.
int32_t HoraServidorFormateada(Connection& conexion) {
  Recordset rs;
  int32_t t = 0;
  rs.Open("SELECT DATE_FORMAT(NOW(), '%d/%m/%Y %H:%i:%S') fech;", conexion,
          platform::db::adOpenStatic);
  if (!rs.EOF()) {
    std::string hora = rs.Fields("fech").ToText().substr(10);
    t = HoraASegundos(hora);
  }
  CierraRecordset(rs);
  return t;
}

}  // namespace

struct clsPrograma::Token {
  const char* tabla;
  bool escritura_propia;  // the write opens a connection of its own instead of the shared one
  bool latido_propio;     // the heartbeat does
};

const clsPrograma::Token& clsPrograma::Datos(Clase clase) const {
  static const Token tokens[] = {
      {"token_cloud", false, true},
      {"token_chat", false, false},
      {"token_usuario", true, true},
  };
  return tokens[static_cast<int>(clase)];
}

void clsPrograma::AsignaTemporizadores(platform::ui::Timer* cloud, platform::ui::Timer* chat,
                                       platform::ui::Timer* usuario) {
  temporizadores_[0] = cloud;
  temporizadores_[1] = chat;
  temporizadores_[2] = usuario;
}

namespace {

// The connection a token operation works on: the shared classroom connection, or one of its own
// opened with the same descriptor and released at the end of the operation.
class ConexionToken {
 public:
  explicit ConexionToken(bool propia)
      : propia_(propia ? std::make_unique<Connection>() : nullptr) {}
  Connection& operator*() { return propia_ ? *propia_ : ConexionAula.Conexion; }
  void Abre() { ConexionAula.Descriptor.AbreConexion(**this); }
  void Cierra() { ConexionAula.Descriptor.CierraConexion(**this); }

 private:
  std::unique_ptr<Connection> propia_;
};

}  // namespace

void clsPrograma::Latidos(Clase clase, bool activos) {
  if (auto* temporizador = temporizadores_[static_cast<int>(clase)])
    temporizador->SetEnabled(activos);
}

void clsPrograma::EscribeToken(Clase clase, int16_t valor) {
  const Token& token = Datos(clase);
  // A release stops this computer's heartbeat whatever its outcome: left on after a release that
  // failed, it would keep the token fresh once the server is back and no computer could take it.
  if (valor != 1) Latidos(clase, false);
  ConexionToken conexion(token.escritura_propia);
  conexion.Abre();
  const int32_t t = HoraServidor(*conexion);
  if (t > 0)
    Actualiza(*conexion, token.tabla,
              "state = " + std::to_string(valor) + ", time_token = " + std::to_string(t));
  ultimo_latido_[static_cast<int>(clase)] = platform::ui::CurrentClock().Now();
  platform::ui::DoEvents();
  conexion.Cierra();
  Latidos(clase, valor == 1);
}

void clsPrograma::LiberaCaducado(Clase clase, Connection& conexion, const std::string& leido) {
  const Token& token = Datos(clase);
  Latidos(clase, false);
  const int32_t t = HoraServidor(conexion);
  // Only the heartbeat that was read is released: when another computer has released and taken
  // the token since, its time differs and the update changes nothing.
  if (t > 0)
    conexion.Execute(std::string("UPDATE ") + token.tabla +
                     " SET state = 0, time_token = " + std::to_string(t) + " WHERE state = 1 AND " +
                     (leido.empty() ? "time_token IS NULL" : "time_token = " + leido));
  platform::ui::DoEvents();
}

bool clsPrograma::TomaToken(Clase clase) {
  const Token& token = Datos(clase);
  ConexionToken conexion(token.escritura_propia);
  conexion.Abre();
  const int32_t t = HoraServidor(*conexion);
  bool tomado = false;
  if (t > 0)
    tomado = (*conexion).Execute(std::string("UPDATE ") + token.tabla +
                                 " SET state = 1, time_token = " + std::to_string(t) +
                                 " WHERE state <> 1") > 0;
  if (tomado) ultimo_latido_[static_cast<int>(clase)] = platform::ui::CurrentClock().Now();
  if (!tomado && t > 0) AnotaTablaVacia(clase, *conexion);
  platform::ui::DoEvents();
  conexion.Cierra();
  if (tomado) Latidos(clase, true);
  return tomado;
}

void clsPrograma::AnotaTablaVacia(Clase clase, Connection& conexion) {
  const Token& token = Datos(clase);
  bool& anotada = tabla_vacia_anotada_[static_cast<int>(clase)];
  Recordset rs;
  rs.Open(std::string("SELECT COUNT(*) n FROM ") + token.tabla, conexion,
          platform::db::adOpenStatic);
  const bool vacia = !rs.EOF() && rs.Fields("n").ToInt32() == 0;
  CierraRecordset(rs);
  // Said once while the table stays empty, not on every tick.
  if (vacia && !anotada && RegistroCiclo.Abierto())
    RegistroCiclo.Escribe(std::string("No se puede tomar el token: la tabla ") + token.tabla +
                          " no tiene fila");
  anotada = vacia;
}

void clsPrograma::MarcaTiempo(Clase clase, Connection& conexion) {
  ultimo_latido_[static_cast<int>(clase)] = platform::ui::CurrentClock().Now();
  const int32_t t = HoraServidor(conexion);
  if (t > 0) Actualiza(conexion, Datos(clase).tabla, "time_token = " + std::to_string(t));
}

void clsPrograma::LatidoToken(Clase clase) {
  ConexionToken conexion(Datos(clase).latido_propio);
  conexion.Abre();
  MarcaTiempo(clase, *conexion);
  platform::ui::DoEvents();
  conexion.Cierra();
  platform::ui::DoEvents();
}

void clsPrograma::EntreRegistros() {
  const platform::ui::TimePoint ahora = platform::ui::CurrentClock().Now();
  for (const Clase clase : {Clase::Cloud, Clase::Chat, Clase::Usuario}) {
    const int i = static_cast<int>(clase);
    const platform::ui::Timer* temporizador = temporizadores_[i];
    // Only a token held here has its heartbeat timer on.
    if (!temporizador || !temporizador->Enabled() ||
        ahora - ultimo_latido_[i] < std::chrono::milliseconds(temporizador->Interval()))
      continue;
    // A failed attempt waits an interval as a heartbeat that went through does, so that a lost
    // classroom server costs one attempt and one line per interval, not one per record.
    ultimo_latido_[i] = ahora;
    // A connection of its own: the shared one may be open further up the stack, in the very
    // token write whose pump started this tick.
    ConexionToken conexion(true);
    try {
      conexion.Abre();
      MarcaTiempo(clase, *conexion);
      conexion.Cierra();
    } catch (const platform::Error& e) {
      // As a failed heartbeat of the timer: noted, and tried again an interval later; the
      // record loop meets the lost server itself.
      if (RegistroCiclo.Abierto())
        RegistroCiclo.Escribe("Error: " + std::to_string(e.Number()) + " " +
                              Imprimible(e.Description(), kLargoMensaje));
    }
  }
  if (platform::os::StopRequested()) throw Parada();
}

int16_t clsPrograma::LeeToken(Clase clase) {
  const Token& token = Datos(clase);
  Connection& conexion = ConexionAula.Conexion;
  ConexionAula.Descriptor.AbreConexion(conexion);
  const int32_t t = HoraServidorFormateada(conexion);
  Recordset rs;
  rs.Open(std::string("SELECT * FROM ") + token.tabla, conexion, platform::db::adOpenStatic);
  // An empty table has no token to hold: it reads as free (the update check seeds the row).
  int16_t estado = 0;
  int32_t edad = 0;
  std::string leido;  // the heartbeat as read, empty when Null
  if (!rs.EOF()) {
    estado = rs.Fields("state").ToInt16();
    const auto& tiempo = rs.Fields("time_token");
    if (!tiempo.IsNull()) leido = std::to_string(tiempo.ToInt32());
    edad = tiempo.IsNull() ? t : t - tiempo.ToInt32();
  }
  CierraRecordset(rs);
  // A heartbeat ahead of the server's time: midnight has passed since (or the clock was set back).
  if (edad < 0) Actualiza(conexion, token.tabla, "time_token = " + std::to_string(t));
  if (estado == 1 && edad >= kSegundosTokenCaducado) {
    LiberaCaducado(clase, conexion, leido);
    estado = 0;
  }
  ConexionAula.Descriptor.CierraConexion(conexion);
  return estado;
}

void clsPrograma::token_cloud(const int16_t& valor) { EscribeToken(Clase::Cloud, valor); }
void clsPrograma::token_chat(const int16_t& valor) { EscribeToken(Clase::Chat, valor); }
void clsPrograma::token_usuario(const int16_t& valor) { EscribeToken(Clase::Usuario, valor); }
void clsPrograma::TokenMarcarTiempoCloud() { LatidoToken(Clase::Cloud); }
void clsPrograma::TokenMarcarTiempoUsuario() { LatidoToken(Clase::Usuario); }
void clsPrograma::TokenMarcarTiempoChat() { LatidoToken(Clase::Chat); }
int16_t clsPrograma::ConsultaTokenCloud() { return LeeToken(Clase::Cloud); }
int16_t clsPrograma::ConsultaTokenChat() { return LeeToken(Clase::Chat); }
int16_t clsPrograma::ConsultaTokenUsuario() { return LeeToken(Clase::Usuario); }
bool clsPrograma::TomaTokenCloud() { return TomaToken(Clase::Cloud); }
bool clsPrograma::TomaTokenChat() { return TomaToken(Clase::Chat); }
bool clsPrograma::TomaTokenUsuario() { return TomaToken(Clase::Usuario); }
