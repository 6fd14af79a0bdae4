// Benchmark of the test-results upload: subir_test over a school with 1 000 and 5 000 unsent tests
// of 30 questions each (250 students, all cloud users of the school; 7 right answers in ten, 2
// wrong, which look the right letter up in the test bank, 1 unanswered), against the cloud
// sandbox on loopback and the test MariaDB. Run it with the test server up (source
// scripts/mariadb-sandbox; nuba_mariadb_start).
//
// "Time" is the wall time of the upload and "CPU" this thread's own work in it (engine, codecs,
// libcurl, the database client). The counters per test: the requests sent, the wall time of the
// same requests sent again one after another with ConsultaRemota into an emptied cloud (the time
// the upload spends in its remote requests), and the peak resident memory of the process during
// the upload, above what it held when the upload started.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "program_state/Globales.h"
#include "sync_engine/clsCloud.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/PicoMemoria.h"
#include "tests/support/TestServer.h"

using namespace nuba_test;

namespace {

constexpr int kAlumnos = 250;
constexpr int kPreguntasPorTest = 30;
constexpr int kPreguntasBanco = 2000;
// Rows per INSERT while the data are loaded, well under the server's packet limit.
constexpr int kFilasPorInsert = 5000;

// Runs `fila(i)` for i in [1, n] as multi-row INSERTs of `cabecera`.
template <typename F>
void Inserta(const std::string& cabecera, int n, const std::string& db, F fila) {
  std::string sql;
  for (int i = 1; i <= n; ++i) {
    sql += sql.empty() ? cabecera : ",";
    sql += fila(i);
    if (i % kFilasPorInsert == 0 || i == n) {
      AdminExecute(sql, db);
      sql.clear();
    }
  }
}

std::string Dni(int alumno) { return "'" + std::to_string(10000000 + alumno) + "Z'"; }

void CargaEscuela(School& school, const std::string& banco, int tests) {
  Inserta("INSERT INTO PreguntasComun (IdCuestion, solucion) VALUES ", kPreguntasBanco, banco,
          [](int i) { return "(" + std::to_string(i) + ", '" + "ABC"[i % 3] + "')"; });
  Inserta("INSERT INTO AlumnosQV (id, DNI) VALUES ", kAlumnos, school.Db("Alumnos"),
          [](int i) { return "(" + std::to_string(i) + ", " + Dni(i) + ")"; });
  Inserta(
      "INSERT INTO usuarios (id, id_autoescuela) VALUES ", kAlumnos, school.Db("Cloud"),
      [](int i) { return "(" + std::to_string(i) + ", " + std::to_string(kIdAutoescuela) + ")"; });
  Inserta(
      "INSERT INTO TESTAlumno (id, DNI, IdTest, NumeroTest, Fecha, Hora, TiempoInvertido, "
      "Modalidad, Categoria, Permiso, Aciertos, Fallos, NoContestada, Puesto) VALUES ",
      tests, school.Db("Alumnos"), [](int i) {
        return "(" + std::to_string(i) + ", " + Dni(1 + i % kAlumnos) + ", " +
               std::to_string(100000 + i) + ", " + std::to_string(1 + i % 90) + ", " +
               std::to_string(8800 + i % 60) + ", '10:20:30.45', '21:40', '" +
               (i % 4 == 0 ? "Examen" : "Practica") + "', 'Docen', 'B', 21, 6, 3, 3306)";
      });
  Inserta("INSERT INTO TESTAlumnoHistorico (IdTest, DNI, IdCuestion, Resultado, Apartado) VALUES ",
          tests * kPreguntasPorTest, school.Db("Alumnos"), [](int i) {
            const int test = 1 + (i - 1) / kPreguntasPorTest, pregunta = (i - 1) % 10;
            const char* resultado = pregunta < 7 ? "'1'" : pregunta < 9 ? "'2'" : "'0'";
            return "(" + std::to_string(100000 + test) + ", " + Dni(1 + test % kAlumnos) + ", " +
                   std::to_string(1 + (i * 7) % kPreguntasBanco) + ", " + resultado + ", " +
                   std::to_string(1 + i % 12) + ")";
          });
}

void SubirTest(benchmark::State& state) {
  if (!ServerAvailable()) {
    state.SkipWithError("no test MariaDB (NUBA_TEST_MYSQL_*)");
    return;
  }
  const int tests = static_cast<int>(state.range(0));
  School school;
  auto sandbox = CloudFor(school);
  // A bank of another name than the maker's, on the cloud database server (the test server),
  // which the school's account may read.
  TestDatabases bancos({"Banco"});
  const std::string& banco = bancos.Name("Banco");
  LoadSchema(SchemaPath("test"), banco);
  AdminExecute("GRANT SELECT ON `" + banco + "`.* TO '" + school.Account().User() +
               "'@'127.0.0.1'");
  SetProgramStateFor(school, *sandbox);
  ConfiguracionBD.BaseDatosTest = banco;
  CargaEscuela(school, banco, tests);

  size_t peticiones = 0;
  double remoto_s = 0;
  long pico_kb = 0;
  for (auto _ : state) {
    state.PauseTiming();
    AdminExecute("UPDATE TESTAlumno SET sincro_android = 0", school.Db("Alumnos"));
    AdminExecute("TRUNCATE test_realizados", school.Db("Cloud"));
    AdminExecute("TRUNCATE test_realizados_cuestiones", school.Db("Cloud"));
    sandbox->Statements(true);
    const PicoMemoria pico;
    state.ResumeTiming();

    Cloud.subir_test();

    state.PauseTiming();
    pico_kb = pico.Kb();
    const std::vector<std::string> enviadas = sandbox->Statements(true);
    peticiones = enviadas.size();
    // The same requests again, one after another, into an emptied cloud: the test rows get the
    // same ids, so every statement does what it did in the upload.
    AdminExecute("TRUNCATE test_realizados", school.Db("Cloud"));
    AdminExecute("TRUNCATE test_realizados_cuestiones", school.Db("Cloud"));
    const auto inicio = std::chrono::steady_clock::now();
    for (const std::string& sentencia : enviadas)
      benchmark::DoNotOptimize(Cloud.ConsultaRemota(sentencia));
    remoto_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
    state.ResumeTiming();
  }
  const auto sent =
      AdminQuery("SELECT COUNT(*) FROM TESTAlumno WHERE sincro_android = 1", school.Db("Alumnos"));
  if (sent.empty() || sent[0][0] != std::to_string(tests))
    state.SkipWithError("not every test was marked sent");
  state.counters["tests"] = tests;
  state.counters["requests_per_test"] = static_cast<double>(peticiones) / tests;
  state.counters["remote_ms_per_test"] = remoto_s * 1000 / tests;
  state.counters["peak_MB"] = static_cast<double>(pico_kb) / 1024;
  ResetProgramState();
}
BENCHMARK(SubirTest)
    ->Arg(1000)
    ->Arg(5000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
