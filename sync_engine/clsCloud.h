// The synchronisation engine: one program-wide object whose operations move each kind of record
// between the school's databases and the cloud, through the remote-SQL web service, the online
// cloud database and the photo FTP server.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>

#include "common/Base64.h"
#include "common/JSON.h"

namespace platform::net {
class HttpRequest;
}

// What came back for one statement sent to the web service.
struct RespuestaRemota {
  // The reply, or nothing (failed request, a status outside 2xx whatever its body, an empty body,
  // one that is not Base64 or not JSON, or JSON whose reading met a fault).
  std::optional<ValorJson> respuesta;
  // The HTTP exchange completed with a 2xx status and the body is empty or decodes to JSON that
  // was read without a fault.
  bool entregada = false;
  int estado = 0;  // the HTTP status; 0 when the exchange did not complete

  // No reply at all (no connection, a time-out): the service is not there, and the records after
  // this one would fare no better, so the operation ends here and they wait for the next tick.
  bool SinRespuesta() const { return estado == 0; }
  // Refused as too large (413 content too large, 414 URI too long, 431 header fields too large):
  // the request itself can never be taken, so its record can never go through.
  bool DemasiadoGrande() const { return estado == 413 || estado == 414 || estado == 431; }
};

// What the photo FTP server said in this cloud tick, so that it is logged once and a login it
// refused is not tried again until the next tick.
struct FtpDelTick {
  bool login_rechazado = false;   // a login was refused (530): no other login this tick
  bool renombre_avisado = false;  // a photo it would not put in place was noted
};

namespace motor {
struct ParteReemplazo;
}  // namespace motor

class clsCloud {
 public:
  clsCloud();
  ~clsCloud();
  // A fresh object in place of the program's one (its settings, what it noted this tick).
  clsCloud& operator=(clsCloud&&) noexcept;

  std::string base_url;  // host of the remote-SQL web service ("host" or "host:port"[/...])
  std::string accion;    // path of the service's script
  // Each phase of a request (connect, send, receive) may last this long; tests shorten it.
  int tiempo_espera_ms = 15000;
  // Bounds of one request, far above any real reply; tests shorten them. A longer request or a
  // larger body is a failed request.
  int tiempo_total_ms = 5 * 60 * 1000;
  size_t tamano_maximo_respuesta = size_t{256} << 20;

  // Sends one SQL statement to the cloud: Base64 in parameter "c" of a GET to `accion`. The
  // statement is about the record `id` (empty for a selection) of the table `tabla`: when it is
  // not delivered, cloud_log notes that with the status, once per tick for the same statement.
  RespuestaRemota ConsultaRemota(const std::string& sentencia, const std::string& tabla = "",
                                 const std::string& id = "");
  // Whether the last statement sent got no reply at all (RespuestaRemota::SinRespuesta): for the
  // operations that learn of a failed statement through a routine that sent several.
  bool SinRespuesta() const { return sin_respuesta_; }
  // Whether the last statement sent was refused as too large, or was not sent because it is known
  // to be (see RechazaPorTamano): its record can never go through, and trying it again is useless.
  bool DemasiadoGrande() const { return demasiado_grande_; }

  // What the service's answers in this run tell of a statement's size: its request is no longer
  // than one the service took (Cabe), no shorter than one it refused as too large (NoCabe), or
  // between the two (Desconocida). Every web server takes a request of kPeticionSegura
  // characters (the common bounds on a request line are 8 KiB and more), so up to that a
  // statement fits until the service says otherwise. A request taken after one as long was
  // refused means the bound changed: what was refused is forgotten.
  enum class Cabida { Cabe, Desconocida, NoCabe };
  static constexpr size_t kPeticionSegura = 2048;
  Cabida CabidaDe(const std::string& sentencia);
  // A statement known to be too large (CabidaDe gives NoCabe), refused without sending it: the
  // line of a record skipped, once per tick as for one the service refused, and DemasiadoGrande.
  RespuestaRemota RechazaPorTamano(const std::string& sentencia, const std::string& tabla,
                                   const std::string& id);
  // The older request: `Cadena` to the script "/android/test_encrypt.php"; the first item of the
  // reply as text. A missing reply, or one without items, raises an error.
  std::string test(const std::string& Cadena);

  // The school check of every tick: True when the cloud knows the school.
  bool comprobarBaseDatos();
  // The cloud cycle's operations, in their order.
  void subir_autoescuelas();
  void subir_profesores();
  void bajar_practicas();
  void sincronizar_vehiculos();
  void sincronizar_encuestas();
  // Its third step: which user has which survey, made the same on both sides.
  void sincro_encuestas_realizadas();
  // The tests: those taken outside the classroom come down, then the classroom's go up.
  void sincronizar_test();
  void subir_test();
  void bajar_test();
  // A moment of the classroom (days since 2000-01-01, seconds since midnight) as the cloud's
  // "yyyy-mm-dd hh:mm:ss".
  std::string convierteFechaHora(int16_t fecha, int32_t hora);
  // The chat cycle's and the user cycle's operations.
  void sincronizar_chats();
  void sincronizar_usuarios();
  void sincro_usuarios_bloques_test();

 private:
  friend struct clsCloudPruebas;  // the engine's tests reach the request steps

  // The rest of the user cycle, run by sincronizar_usuarios.
  void sincro_usuarios();
  void sincro_usuarios_bloques_temario();
  void bajar_usuarios_instalado();

  // One HTTP request (platform/net's web request: plain HTTP, no path prefix, a Base64 body, a
  // second 401 empties Programa.token_api): "get" and "put" send a GET with `parametros` after
  // "?", anything else a POST with them as the body. The status decides first: only a 2xx body is
  // read, decoded and parsed (see motor::PeticionWeb).
  RespuestaRemota PeticionHttp(const std::string& ruta, const std::string& metodo,
                               const std::string& parametros);
  // Whether the reply header asked for (`nivel`, an information level; for the custom level
  // `texto` names the header) of `peticion` could be read into 1024 characters. Nothing calls it.
  bool ConsultaCabecera(const platform::net::HttpRequest& peticion, const std::string& texto,
                        int nivel);
  // `base_url` up to its first "/".
  std::string ServidorBase() const;
  // The request path: `ruta` unchanged.
  std::string RutaBase(const std::string& ruta) const;
  const Base64& Codificador();

  // Photo uploads, for the teacher and vehicle cards. Each photo routine takes the photo id as
  // text and is True when the photo is on the FTP server with the work file's size.
  bool subir_foto_profesor(const std::string& id);
  bool subir_foto_vehiculo(const std::string& id);
  bool subir_foto_practico(const std::string& id);
  // Uploads every practice photo of the vehicle, then replaces its practice-photo rows in the
  // cloud; True when all of that went through, or when the vehicle has no such rows. Given
  // `filas`, the rows are not replaced here but handed back in it (no INSERTs when the vehicle has
  // none), so that the card's replace takes them with it and a card refused puts them back too.
  bool subir_fotos_practicos(int32_t id_vehiculo, motor::ParteReemplazo* filas = nullptr);
  // The first two steps of sincronizar_encuestas: changed surveys up, new answers down.
  void subir_encuestas();
  void bajar_respuestas_encuestas();

  // Notes in cloud_log a reply refused for its size, once per tick (the school check that opens
  // each tick calls NuevoTick).
  void AvisaRespuestaGrande();
  // Notes in cloud_log a request that got no reply (no connection, a time-out), once per tick, so
  // that a service that stopped answering is seen in the log.
  void AvisaFallo(const std::string& motivo);
  // Notes in cloud_log a statement that was not delivered: its table, the record's id and the
  // status; one refused as too large, as a record skipped. The same statement failing again in
  // the same tick is not noted again.
  void AvisaNoEntregada(const std::string& sentencia, const std::string& tabla,
                        const std::string& id, const RespuestaRemota& r);
  void NuevoTick() {
    aviso_respuesta_grande_ = aviso_fallo_ = false;
    no_entregadas_.clear();
  }
  // Forgets what the last statement got, before an operation (or a step whose failure is read
  // through SinRespuesta and DemasiadoGrande) that may send none.
  void OlvidaUltima() { sin_respuesta_ = demasiado_grande_ = false; }
  // Notes the size of a request that got an answer (see CabidaDe).
  void AnotaTamano(size_t largo, const RespuestaRemota& r);

  bool sin_respuesta_ = false;
  bool demasiado_grande_ = false;
  // Forgotten by subir_autoescuelas, the cloud tick's first operation (the school check runs in
  // the nested ticks of the other kinds too).
  FtpDelTick ftp_del_tick_;
  // The longest request the service took and the shortest it refused as too large in this run,
  // with the status of that refusal.
  size_t mayor_aceptada_ = kPeticionSegura;
  size_t menor_rechazada_ = std::numeric_limits<size_t>::max();
  int estado_rechazo_ = 0;
  bool aviso_respuesta_grande_ = false;
  bool aviso_fallo_ = false;
  std::unordered_set<size_t> no_entregadas_;  // hashes of the statements noted this tick
  std::unique_ptr<Base64> base64_;            // created at the first request
};

// The engine object of the program.
inline clsCloud Cloud;
