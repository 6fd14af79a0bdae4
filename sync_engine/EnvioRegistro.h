// How a record is sent to the cloud when it takes several statements (a replace's DELETE and
// INSERTs, a test row and its questions, a downloaded test and its cloud mark) or when the outcome
// of its one statement may stay unknown (a chat message): the steps in flight are written first to
// the table envios_en_curso of the school-side cloud database, so that a failed statement, a stop
// or a kill leaves a note that the next run of the same cycle finishes or undoes before anything
// else, and a write whose outcome is unknown is read back before it is ever sent again.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/clsConexion.h"
#include "platform/db/Connection.h"
#include "sync_engine/clsCloud.h"

namespace motor {

// The cycle whose operations wrote a note: only that cycle's runs finish or undo it, since the
// others may run while one of its records is in flight (nested in a tick, or on another computer
// that holds that cycle's token).
enum class Ciclo { Nube, Chat, Usuarios };

// What kind of record a note is about, and what finishing or undoing it means.
namespace clase {
constexpr const char* kReemplazo = "reemplazo";     // DELETE + INSERTs of one record in the cloud
constexpr const char* kSubidaTest = "subida_test";  // a classroom test row and its questions up
constexpr const char* kBajadaTest = "bajada_test";  // a cloud test stored at school, then marked
constexpr const char* kChat = "chat";               // one outbox message up
}  // namespace clase

// One record in flight, as noted.
struct EnvioEnCurso {
  int64_t id = 0;  // the note's row
  std::string clase, tabla, registro;
  int paso = 0;  // how far it got, where the kind has steps
  std::vector<std::string> datos;
};

// A cycle's notes, on a connection of their own to the school-side cloud database. The table is
// created when it is missing, as the token tables are.
class DiarioEnvios {
 public:
  explicit DiarioEnvios(Ciclo ciclo);
  ~DiarioEnvios();
  DiarioEnvios(const DiarioEnvios&) = delete;
  DiarioEnvios& operator=(const DiarioEnvios&) = delete;

  // Notes a record before its first statement goes out; the note's id.
  int64_t Anota(const std::string& clase, const std::string& tabla, const std::string& registro,
                const std::vector<std::string>& datos, int paso = 0);
  // Notes how far it got; `datos`, when given, replace what was noted.
  void Avanza(int64_t id, int paso, const std::vector<std::string>* datos = nullptr);
  // The record ended whole or as it was on both sides: the note goes.
  void Termina(int64_t id);
  // The cycle's notes of one kind (every kind for ""), oldest first.
  std::vector<EnvioEnCurso> Pendientes(const std::string& clase = "");
  std::optional<EnvioEnCurso> Busca(const std::string& clase, const std::string& tabla,
                                    const std::string& registro);
  // The connection to the school-side cloud database, for the local steps of a record.
  platform::db::Connection& Conexion();

 private:
  std::string ciclo_;
  clsConexion descriptor_;
  platform::db::Connection conexion_;
};

// The scope of one engine operation: its cycle's notes, opened at its start, where every record
// that an earlier run of the cycle left in flight is finished or undone first, with one line in
// cloud_log each. An operation run inside another of the same cycle shares the outer one's notes.
class EnviosDeOperacion {
 public:
  EnviosDeOperacion(clsCloud& cloud, Ciclo ciclo);
  ~EnviosDeOperacion();
  EnviosDeOperacion(const EnviosDeOperacion&) = delete;
  EnviosDeOperacion& operator=(const EnviosDeOperacion&) = delete;

  DiarioEnvios& Diario() { return *diario_; }
  // Whether finishing an earlier record got no reply at all: the service is not there, and the
  // operation ends as for any statement without a reply.
  bool SinRespuesta() const { return sin_respuesta_; }

  // The notes of the innermost operation running; nothing outside every operation.
  static DiarioEnvios* Actual();

 private:
  EnviosDeOperacion* anterior_ = nullptr;
  std::unique_ptr<DiarioEnvios> propio_;
  DiarioEnvios* diario_ = nullptr;
  Ciclo ciclo_;
  bool sin_respuesta_ = false;
};

// Whether the outcome of a statement is unknown: no reply (it may have run before the time-out),
// or a 2xx answer whose body is no reply (a notice printed before it, a page under 200).
bool DesenlaceIncierto(const RespuestaRemota& r);

// One table's share of a record replaced in the cloud: the rows of `tabla` that `donde`
// (" WHERE ...") finds are deleted, and `inserciones` sent in their place.
struct ParteReemplazo {
  std::string tabla;
  std::string donde;
  std::vector<std::string> inserciones;
};

// True, with the line of a record skipped, when one of `inserciones` is known to be too large for
// the service (clsCloud::CabidaDe): the record can never go through, and nothing is sent for it.
bool NoCabe(clsCloud& cloud, const std::vector<std::string>& inserciones, const std::string& tabla,
            const std::string& id);

// A record (`tabla`, `id` for the lines) replaced in the cloud: for each part in order, its DELETE
// and then its INSERTs. True once all were delivered. The cloud never stays without a copy:
// - the rows the replace will delete are read first, as the INSERTs that put them back;
// - the record is not started unless every INSERT, new or putting back, is known to fit the
//   service's bound on a request (a request as long was taken; where none was yet, a harmless
//   selection as long is sent first to learn it);
// - the replace is noted (DiarioEnvios) before its DELETE goes out;
// - an INSERT refused for any reason is tried again up to `intentos` times in all, a second apart
//   (one refused as too large is not), and then the cloud gets back the rows read;
// - a statement with no reply at all ends it at once, the note kept: the next run of the cycle
//   sends it again (the DELETE first, so nothing is doubled) or puts the rows back.
// A record whose earlier replace is still noted keeps the rows read then, which are the cloud's
// copy as it was before that replace began.
constexpr int kIntentosReemplazo = 3;
bool ReemplazoRemoto(clsCloud& cloud, const std::vector<ParteReemplazo>& partes,
                     const std::string& tabla, const std::string& id,
                     int intentos = kIntentosReemplazo);

}  // namespace motor
