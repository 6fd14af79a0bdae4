// Benchmark of the two large downloads: one sincronizar_chats that brings a reply of N new chat
// messages down (empty outbox: the run is the download alone), and one bajar_practicas that brings
// N new track points of a lesson the school already has, each at two sizes to show the cost per
// row stays flat. Runs against the cloud sandbox on loopback and the test MariaDB (source
// scripts/mariadb-sandbox; nuba_mariadb_start). Each iteration empties the local table first, so
// every run applies the whole reply.
//
// "per_row" is the wall time of a run over its rows. "peak_MB" is how far the process's peak
// resident memory rose above its resident memory at the start of the run (the peak is reset
// through /proc/self/clear_refs before each run), the most of any iteration.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "program_state/Globales.h"
#include "sync_engine/clsCloud.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/PicoMemoria.h"
#include "tests/support/TestServer.h"

using namespace nuba_test;

namespace {

// A school with its sandbox and the program-wide state set for it, for one benchmark.
struct Escuela {
  School school;
  std::unique_ptr<CloudSandbox> sandbox = CloudFor(school);
  Escuela() { SetProgramStateFor(school, *sandbox); }
  ~Escuela() { ResetProgramState(); }
  void Run(const std::string& db, const std::string& sql) { AdminExecute(sql, school.Db(db)); }
  std::string Cuenta(const std::string& tabla) {
    return AdminQuery("SELECT COUNT(*) FROM " + tabla, school.Db("nubalink"))[0][0];
  }
};

// Times `descarga` over `filas` rows, the local `tabla` emptied before each iteration.
template <typename Descarga>
void Mide(benchmark::State& state, Escuela& escuela, const char* tabla, Descarga descarga) {
  const auto filas = state.range(0);
  double pico_mb = 0;
  for (auto _ : state) {
    state.PauseTiming();
    escuela.Run("nubalink", std::string("DELETE FROM ") + tabla);
    const PicoMemoria pico;
    state.ResumeTiming();
    descarga();
    state.PauseTiming();
    pico_mb = std::max(pico_mb, pico.MB());
    if (escuela.Cuenta(tabla) != std::to_string(filas)) {
      state.SkipWithError("the run did not bring every row down");
      break;
    }
    state.ResumeTiming();
  }
  state.counters["rows"] = static_cast<double>(filas);
  state.counters["per_row"] =
      benchmark::Counter(static_cast<double>(filas), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
  state.counters["peak_MB"] = pico_mb;
}

void BajarMensajes(benchmark::State& state) {
  if (!ServerAvailable()) {
    state.SkipWithError("no test MariaDB (NUBA_TEST_MYSQL_*)");
    return;
  }
  Escuela escuela;
  escuela.Run("Cloud",
              "INSERT INTO chat_app (id, id_autoescuela, mensaje, id_emisor, id_receptor, "
              "fecha_hora, estado, leido, notificado) SELECT seq, 7, CONCAT('Mensaje de "
              "prueba ', seq, ': O''Brien llega a las diez'), 'profesor1', 'alumno1', '2024-01-02 "
              "03:04:05', 'enviado', '0', '0' FROM seq_1_to_" +
                  std::to_string(state.range(0)));
  Mide(state, escuela, "chat_app", [] { Cloud.sincronizar_chats(); });
}
BENCHMARK(BajarMensajes)
    ->Arg(5000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

void BajarPuntos(benchmark::State& state) {
  if (!ServerAvailable()) {
    state.SkipWithError("no test MariaDB (NUBA_TEST_MYSQL_*)");
    return;
  }
  Escuela escuela;
  // The lesson is on both sides: the run asks for new lessons, gets none, then brings the points.
  for (const char* db : {"Cloud", "nubalink"})
    escuela.Run(db,
                "INSERT INTO clases_practicas VALUES (1, 11, 12, '2024-03-04 10:00:00', "
                "'2024-03-04 11:00:00', 1, '', 1, 60, 7)");
  escuela.Run("Cloud",
              "INSERT INTO clases_practicas_gps SELECT seq, '40.4168', '-3.7038', '50', 'ok', "
              "SEC_TO_TIME(36000 + seq), '650', 1 FROM seq_1_to_" +
                  std::to_string(state.range(0)));
  Mide(state, escuela, "clases_practicas_gps", [] { Cloud.bajar_practicas(); });
}
BENCHMARK(BajarPuntos)
    ->Arg(25000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
