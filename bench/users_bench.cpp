// Benchmark of the user cycle: sincronizar_usuarios over 2 000 changed users (1 000 changed on the
// school side, 1 000 in the cloud) against the cloud sandbox on loopback and the test MariaDB.
// Run it with the test server up (source scripts/mariadb-sandbox; nuba_mariadb_start). "Time" is
// the wall time of one run and "CPU" this thread's own work in it (engine, codecs, libcurl, the
// database client); the rest is waiting for the web service and the databases.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "program_state/Globales.h"
#include "sync_engine/clsCloud.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/TestServer.h"

using namespace nuba_test;

namespace {

constexpr int kUsuarios = 2000;

std::string Usuarios() {
  std::string sql =
      "INSERT INTO usuarios (id, dni, email, password, nombre, id_autoescuela, instalado, "
      "envio_email, pin_inicio, vt_practicos, actu_usuario, modificado) VALUES ";
  for (int id = 1; id <= kUsuarios; ++id) {
    if (id > 1) sql += ", ";
    sql += "(" + std::to_string(id) + ", '12345678Z', 'usuario" + std::to_string(id) +
           "@escuela.es', 'clave', 'Nombre Apellido O\\'Uno', 7, 1, 0, '1234', 'vt', "
           "'2024-05-01 12:00:00', 0)";
  }
  return sql;
}

void SincronizarUsuarios2000(benchmark::State& state) {
  if (!ServerAvailable()) {
    state.SkipWithError("no test MariaDB (NUBA_TEST_MYSQL_*)");
    return;
  }
  School school;
  auto sandbox = CloudFor(school);
  SetProgramStateFor(school, *sandbox);
  const std::string filas = Usuarios();
  AdminExecute(filas, school.Db("nubalink"));
  AdminExecute(filas, school.Db("Cloud"));
  size_t peticiones = 0;
  for (auto _ : state) {
    state.PauseTiming();
    AdminExecute("UPDATE usuarios SET modificado = (id <= 1000)", school.Db("nubalink"));
    AdminExecute("UPDATE usuarios SET modificado = (id > 1000)", school.Db("Cloud"));
    sandbox->Statements(true);
    state.ResumeTiming();
    Cloud.sincronizar_usuarios();
    state.PauseTiming();
    peticiones = sandbox->Statements().size();
    state.ResumeTiming();
  }
  state.counters["users"] = kUsuarios;
  state.counters["requests"] = static_cast<double>(peticiones);
  ResetProgramState();
}
BENCHMARK(SincronizarUsuarios2000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
