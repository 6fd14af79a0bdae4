// The real Nubalink on ticks that run long: a cycle that works past the stale time keeps its
// token, so a second computer on the same databases never runs it too; and SIGTERM in the middle
// of a long loop ends the program within 2 s, between two records, with nothing half-stored and
// nothing marked that was not delivered; and a kill at a statement in flight leaves no record
// half-sent or doubled once the program runs again.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "tests/support/CloudSandbox.h"
#include "tests/support/Program.h"
#include "tests/support/School.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestServer.h"

using namespace nuba_test;
using Filas = std::vector<std::vector<std::string>>;

namespace {

class NubalinkLongTicks : public ::testing::Test {
 public:
  void SetUp() override {
    NUBA_REQUIRE_SERVER();
    school_ = std::make_unique<School>();
    sandbox_ = CloudFor(*school_);
    school_->SeedSynchroniser();
    Run("Cloud", "INSERT INTO autoescuelas (id, nombre, sincronizado) VALUES (7, 'escuela', 1)");
    program_ = InstallProgram(NUBA_NUBALINK, school_->Folder(), "Nubalink");
  }

  void Run(const std::string& db, const std::string& sql) { AdminExecute(sql, school_->Db(db)); }
  Filas Query(const std::string& db, const std::string& sql) {
    return AdminQuery(sql, school_->Db(db));
  }
  const std::string& Db(const std::string& db) const { return school_->Db(db); }
  long Count(const std::string& db, const std::string& sql) {
    return std::stol(Query(db, sql)[0][0]);
  }
  std::string CycleLog() { return ReadFile(school_->File("LOGS/cloud_log")); }
  Filas Tokens() {
    Filas states;
    for (const char* t : {"token_cloud", "token_chat", "token_usuario"})
      for (auto& row : Query("Aula", std::string("SELECT state FROM ") + t)) states.push_back(row);
    return states;
  }
  // `n` messages in the school's outbox, "m1" to "m<n>".
  void Outbox(int n) {
    Run("nubalink",
        "INSERT INTO chat_app_temporal (Mensaje, id_receptor, id_emisor, fecha_hora) "
        "SELECT CONCAT('m', seq), 'r', 'e', '2025-01-01 10:00:00' FROM seq_1_to_" +
            std::to_string(n));
  }
  // A second computer: a program folder of its own, with the same settings and local database.
  std::string SecondComputer() {
    for (const char* f : {"Nubalink.ini", "escuela.mdb"})
      std::filesystem::copy_file(school_->File(f), second_.File(f));
    return InstallProgram(NUBA_NUBALINK, second_.Path(), "Nubalink");
  }

  std::unique_ptr<School> school_;
  std::unique_ptr<CloudSandbox> sandbox_;
  std::string program_;
  TempFolder second_;
};

}  // namespace

// The chat tick of the first computer sends an outbox that takes far longer than the stale time by
// the server's clock, which is moved on 10 minutes while the tick works: its token is refreshed
// all along, so the second computer, started meanwhile, never finds it stale and sends nothing.
TEST_F(NubalinkLongTicks, ATickLongerThanTheStaleTimeKeepsItsTokenFromASecondComputer) {
  constexpr int kMensajes = 250;
  school_->Account().SetClockOffset(ClockOffsetFor(12 * 3600));
  Outbox(kMensajes);
  sandbox_->Control("delay_ms=80");  // some 20 s for the whole outbox
  RunningProgram primero(program_);
  ASSERT_TRUE(WaitFor([&] { return Count("Cloud", "SELECT COUNT(*) FROM chat_app") >= 10; }))
      << primero.Output() << CycleLog();

  const int movido = ServerSecondsOfDay(school_->Account()) + 600;
  school_->Account().SetClockOffset(ClockOffsetFor(movido));
  // The working tick's token carries the moved clock's time, long before the outbox is empty.
  ASSERT_TRUE(WaitFor(
      [&] {
        const auto token = Query("Aula", "SELECT state, time_token FROM token_chat")[0];
        return token[0] == "1" &&
               std::abs(std::stol(token[1]) - ServerSecondsOfDay(school_->Account())) < 60;
      },
      std::chrono::seconds(10)))
      << "the token kept the time of the tick's start while it worked\n"
      << CycleLog();
  ASSERT_GT(Count("nubalink", "SELECT COUNT(*) FROM chat_app_temporal"), 0);

  RunningProgram segundo(SecondComputer());
  ASSERT_TRUE(
      WaitFor([&] { return Count("nubalink", "SELECT COUNT(*) FROM chat_app_temporal") == 0; },
              std::chrono::seconds(60)))
      << primero.Output() << CycleLog();
  ASSERT_TRUE(sandbox_->WaitUntilIdle());
  // Each message went up once, from one sender.
  long inserciones = 0;
  for (const std::string& s : sandbox_->Statements())
    if (s.rfind("INSERT INTO chat_app(", 0) == 0) ++inserciones;
  EXPECT_EQ(inserciones, kMensajes);
  EXPECT_EQ(Count("Cloud", "SELECT COUNT(*) FROM chat_app"), kMensajes);
  EXPECT_EQ(Count("Cloud", "SELECT COUNT(DISTINCT mensaje) FROM chat_app"), kMensajes);
  EXPECT_TRUE(segundo.Running()) << segundo.Output();
  segundo.Signal(SIGTERM);
  primero.Signal(SIGTERM);
  EXPECT_EQ(segundo.Wait(), 0) << segundo.Output();
  EXPECT_EQ(primero.Wait(), 0) << primero.Output();
}

// SIGTERM at a chosen record of a long loop: the program ends within 2 s of it, the loop having
// stopped between two records, the tokens released, and the records as the case says.
struct ParadaEnBucle {
  const char* nombre;
  std::function<void(NubalinkLongTicks&)> prepara;
  std::function<bool(NubalinkLongTicks&)> en_el_registro;  // the loop is at the chosen record
  std::function<void(NubalinkLongTicks&)> comprueba;       // what the stopped loop left
};

void PrintTo(const ParadaEnBucle& p, std::ostream* os) { *os << p.nombre; }

class NubalinkStop : public NubalinkLongTicks,
                     public ::testing::WithParamInterface<ParadaEnBucle> {};

constexpr int kMensajes = 3000;
constexpr int kInstalados = 200000;
constexpr int kPreguntas = 3000;
constexpr int kUsuarios = 2000;

constexpr int kClases = 20;
constexpr int kTests = 500;
constexpr int kCuestionesPorTest = 20;

// A download of `filas` rows above a high-water mark `clave`, `tabla` in the cloud filled by
// `insercion`: stopped once 1000 are stored, it stored them in ascending order and stopped well
// before the end, so the next run starts above the last one stored.
ParadaEnBucle Descarga(const char* nombre, const std::string& tabla, const std::string& insercion,
                       int filas, const std::string& clave = "id") {
  return {nombre, [=](NubalinkLongTicks& s) { s.Run("Cloud", insercion); },
          [=](NubalinkLongTicks& s) {
            return s.Count("nubalink", "SELECT COUNT(*) FROM " + tabla) >= 1000;
          },
          [=](NubalinkLongTicks& s) {
            const auto fila =
                s.Query("nubalink", "SELECT COUNT(*), MAX(" + clave + ") FROM " + tabla)[0];
            EXPECT_EQ(fila[0], fila[1]);
            EXPECT_LT(std::stol(fila[0]), filas);
          }};
}

// The lessons come down whole before their points; the stop lands among the points.
ParadaEnBucle ClasesConPuntos() {
  ParadaEnBucle p =
      Descarga("LessonsWithPoints", "clases_practicas_gps",
               "INSERT INTO clases_practicas_gps (id, latitud, longitud, velocidad, "
               "estado, hora, altura, id_clase) SELECT seq, '40.4', '-3.7', '30', "
               "'1', '10:00:00', '650', 1 + seq % " +
                   std::to_string(kClases) + " FROM seq_1_to_" + std::to_string(kInstalados),
               kInstalados);
  const auto puntos = p.prepara;
  p.prepara = [=](NubalinkLongTicks& s) {
    s.Run("Cloud",
          "INSERT INTO clases_practicas (id, id_usuario, id_profesor, comienzo, fin, tiempo_horas, "
          "observaciones, clase_numero, tiempo_minutos, id_autoescuela) SELECT seq, 1, 1, "
          "'2025-01-01 10:00:00', '2025-01-01 11:00:00', 1, 'clase', seq, 60, 7 FROM seq_1_to_" +
              std::to_string(kClases));
    puntos(s);
  };
  const auto comprueba = p.comprueba;
  p.comprueba = [=](NubalinkLongTicks& s) {
    EXPECT_EQ(s.Count("nubalink", "SELECT COUNT(*) FROM clases_practicas"), kClases);
    comprueba(s);
  };
  return p;
}

// `tabla` (users or teacher cards) changed at the school, `kUsuarios` rows whose older copies the
// cloud holds: each goes up as a replace in the cloud. Stopped, the cloud lost no copy (a stop
// between the DELETE and the INSERT would), and a row left its mark only with its new copy in the
// cloud.
ParadaEnBucle SubidaReemplazada(const char* nombre, const std::string& tabla,
                                const std::string& fecha) {
  const std::string filas = " FROM seq_1_to_" + std::to_string(kUsuarios);
  return {nombre,
          [=](NubalinkLongTicks& s) {
            s.Run("Cloud", "INSERT INTO " + tabla +
                               " (id, id_autoescuela, nombre, modificado) SELECT seq, 7, 'viejo', "
                               "0" +
                               filas);
            s.Run("nubalink", "INSERT INTO " + tabla + " (id, id_autoescuela, nombre, " + fecha +
                                  ", modificado) SELECT seq, 7, 'nuevo', '2025-01-01 10:00:00', 1" +
                                  filas);
          },
          [=](NubalinkLongTicks& s) {
            return s.Count("Cloud", "SELECT COUNT(*) FROM " + tabla + " WHERE nombre = 'nuevo'") >=
                   50;
          },
          [=](NubalinkLongTicks& s) {
            EXPECT_EQ(s.Count("Cloud", "SELECT COUNT(*) FROM " + tabla), kUsuarios);
            EXPECT_LT(s.Count("Cloud", "SELECT COUNT(*) FROM " + tabla + " WHERE nombre = 'nuevo'"),
                      kUsuarios);
            EXPECT_EQ(s.Count("nubalink", "SELECT COUNT(*) FROM " + tabla +
                                              " l WHERE modificado = 0 AND NOT EXISTS (SELECT 1 "
                                              "FROM " +
                                              s.Db("Cloud") + "." + tabla +
                                              " c WHERE c.id = l.id AND c.nombre = 'nuevo')"),
                      0);
          }};
}

const ParadaEnBucle kParadas[] = {
    {"ChatOutbox", [](NubalinkLongTicks& s) { s.Outbox(kMensajes); },
     [](NubalinkLongTicks& s) { return s.Count("Cloud", "SELECT COUNT(*) FROM chat_app") >= 50; },
     [](NubalinkLongTicks& s) {
       // Each message is in the cloud or still in the outbox, never in both, never lost.
       const long nube = s.Count("Cloud", "SELECT COUNT(*) FROM chat_app");
       const long salida = s.Count("nubalink", "SELECT COUNT(*) FROM chat_app_temporal");
       EXPECT_LT(nube, kMensajes);
       EXPECT_EQ(nube + salida, kMensajes);
       EXPECT_EQ(s.Count("Cloud", "SELECT COUNT(DISTINCT mensaje) FROM chat_app"), nube);
     }},
    Descarga("InstallDownload", "usuarios_instalado",
             "INSERT INTO usuarios_instalado (id, id_usuario, id_autoescuela, fecha) "
             "SELECT seq, 1, 7, '2025-01-01 10:00:00' FROM seq_1_to_" +
                 std::to_string(kInstalados),
             kInstalados),
    Descarga("ChatDownload", "chat_app",
             "INSERT INTO chat_app (id, id_autoescuela, mensaje, id_emisor, id_receptor, "
             "fecha_hora, estado, leido, notificado) SELECT seq, 7, CONCAT('m', seq), 'e', 'r', "
             "'2025-01-01 10:00:00', '0', '0', '0' FROM seq_1_to_" +
                 std::to_string(kInstalados),
             kInstalados),
    {"BlocksUpload",
     [](NubalinkLongTicks& s) {
       const std::string usuarios = "seq_1_to_" + std::to_string(kUsuarios);
       s.Run("nubalink",
             "INSERT INTO usuarios (id, id_autoescuela, subir_test) SELECT seq, 7, 1 FROM " +
                 usuarios);
       s.Run("nubalink",
             "INSERT INTO usuarios_bloques_test (id, id_usuario, id_autoescuela, id_bloque_test, "
             "id_autoescuela_test, porcentaje, aula, web, movil) "
             "SELECT seq, seq, 7, 1, 0, 50, 1, 1, 1 FROM " +
                 usuarios);
     },
     [](NubalinkLongTicks& s) {
       return s.Count("Cloud", "SELECT COUNT(*) FROM usuarios_bloques_test") >= 50;
     },
     [](NubalinkLongTicks& s) {
       // A user leaves its flag only with its blocks in the cloud.
       const long enviados =
           s.Count("nubalink", "SELECT COUNT(*) FROM usuarios WHERE subir_test = 0");
       EXPECT_LT(enviados, kUsuarios);
       EXPECT_EQ(s.Count("nubalink",
                         "SELECT COUNT(*) FROM usuarios u WHERE subir_test = 0 AND "
                         "NOT EXISTS (SELECT 1 FROM " +
                             s.Db("Cloud") + ".usuarios_bloques_test b WHERE b.id_usuario = u.id)"),
                 0);
     }},
    {"TestDownloadBetweenQuestions",
     [](NubalinkLongTicks& s) {
       s.Run("Alumnos", "INSERT INTO AlumnosQV (id, DNI) VALUES (3, '111A')");
       s.Run("Cloud",
             "INSERT INTO test_realizados (id, id_test, fecha, tiempo, modalidad, permiso, "
             "aciertos, fallos, nocontestada, id_usuario, id_autoescuela_test, id_autoescuela, "
             "equipo) VALUES (41, 5, '2024-03-08 10:20:30', 600, 1, 'B', 20, 0, 0, 3, 0, 7, 1)");
       s.Run("Cloud",
             "INSERT INTO test_realizados_cuestiones (id_realizado, id_pregunta, resultado, "
             "respuesta) SELECT 41, seq, 1, 'A' FROM seq_1_to_" +
                 std::to_string(kPreguntas));
     },
     [](NubalinkLongTicks& s) {
       return s.Count("Alumnos", "SELECT COUNT(*) FROM TESTAlumnoHistorico") >= 1;
     },
     [](NubalinkLongTicks& s) {
       // The test is at the school whole and marked in the cloud, or not at all and unmarked.
       const Filas estado = {
           {std::to_string(s.Count("Alumnos", "SELECT COUNT(*) FROM TESTAlumno")),
            std::to_string(s.Count("Alumnos", "SELECT COUNT(*) FROM TESTAlumnoHistorico")),
            s.Query("Cloud", "SELECT sincronizado FROM test_realizados")[0][0]}};
       EXPECT_TRUE(estado == (Filas{{"0", "0", "0"}}) ||
                   estado == (Filas{{"1", std::to_string(kPreguntas), "1"}}))
           << estado[0][0] << " tests, " << estado[0][1] << " questions, marked " << estado[0][2];
     }},
    SubidaReemplazada("UsersUpload", "usuarios", "actu_usuario"),
    {"UsersDownload",
     [](NubalinkLongTicks& s) {
       const std::string filas = " FROM seq_1_to_" + std::to_string(kUsuarios);
       s.Run("nubalink",
             "INSERT INTO usuarios (id, id_autoescuela, nombre, actu_usuario, modificado) "
             "SELECT seq, 7, 'viejo', '2024-01-01 10:00:00', 0" +
                 filas);
       s.Run("Cloud",
             "INSERT INTO usuarios (id, id_autoescuela, nombre, actu_usuario, modificado) "
             "SELECT seq, 7, 'nuevo', '2025-01-01 10:00:00', 1" +
                 filas);
     },
     [](NubalinkLongTicks& s) {
       return s.Count("nubalink", "SELECT COUNT(*) FROM usuarios WHERE nombre = 'nuevo'") >= 50;
     },
     [](NubalinkLongTicks& s) {
       // Each local user is replaced whole or not at all, and the cloud's change is marked
       // arrived only once it is at the school.
       EXPECT_EQ(s.Count("nubalink", "SELECT COUNT(*) FROM usuarios"), kUsuarios);
       EXPECT_LT(s.Count("nubalink", "SELECT COUNT(*) FROM usuarios WHERE nombre = 'nuevo'"),
                 kUsuarios);
       EXPECT_EQ(
           s.Count("Cloud",
                   "SELECT COUNT(*) FROM usuarios c WHERE modificado = 0 AND NOT EXISTS "
                   "(SELECT 1 FROM " +
                       s.Db("nubalink") + ".usuarios l WHERE l.id = c.id AND l.nombre = 'nuevo')"),
           0);
     }},
    ClasesConPuntos(),
    Descarga("SurveyAnswersDownload", "encuesta_respuestas",
             "INSERT INTO encuesta_respuestas (id_encuesta, id_autoescuela, orden, id_usuario, "
             "valor, fecha, id_online) SELECT 1, 7, seq, 1, 3, '2025-01-01 10:00:00', seq FROM "
             "seq_1_to_" +
                 std::to_string(kInstalados),
             kInstalados, "id_online"),
    SubidaReemplazada("TeacherCardsUpload", "profesores_ficha", "fecha_modificado"),
    {"TestUpload",
     [](NubalinkLongTicks& s) {
       s.Run("Alumnos", "INSERT INTO AlumnosQV (id, DNI) VALUES (3, '111A')");
       s.Run("Cloud", "INSERT INTO usuarios (id, id_autoescuela) VALUES (3, 7)");
       s.Run("Alumnos",
             "INSERT INTO TESTAlumno (id, DNI, IdTest, NumeroTest, Fecha, Hora, TiempoInvertido, "
             "Modalidad, Categoria, Permiso, Aciertos, Fallos, NoContestada, Puesto) SELECT seq, "
             "'111A', seq, seq, 8833, '10:20:30', '05:30', 'Examen', 'Docen', 'B', 20, 0, 0, 3306 "
             "FROM seq_1_to_" +
                 std::to_string(kTests));
       s.Run("Alumnos",
             "INSERT INTO TESTAlumnoHistorico (IdTest, DNI, IdCuestion, Resultado, Apartado) "
             "SELECT t.seq, '111A', c.seq, '1', 1 FROM seq_1_to_" +
                 std::to_string(kTests) + " t, seq_1_to_" + std::to_string(kCuestionesPorTest) +
                 " c");
     },
     [](NubalinkLongTicks& s) {
       return s.Count("Cloud", "SELECT COUNT(*) FROM test_realizados") >= 20;
     },
     [](NubalinkLongTicks& s) {
       // A test is in the cloud once, with all its questions, and marked sent at the school; or
       // not in the cloud and still to send.
       const long enviados =
           s.Count("Alumnos", "SELECT COUNT(*) FROM TESTAlumno WHERE sincro_android = 1");
       EXPECT_LT(enviados, kTests);
       EXPECT_EQ(s.Count("Cloud", "SELECT COUNT(*) FROM test_realizados"), enviados);
       EXPECT_EQ(s.Count("Cloud", "SELECT COUNT(DISTINCT id_test) FROM test_realizados"), enviados);
       EXPECT_EQ(s.Count("Cloud",
                         "SELECT COUNT(*) FROM test_realizados t WHERE (SELECT COUNT(*) FROM "
                         "test_realizados_cuestiones c WHERE c.id_realizado = t.id) <> " +
                             std::to_string(kCuestionesPorTest)),
                 0);
       EXPECT_EQ(s.Count("Alumnos",
                         "SELECT COUNT(*) FROM TESTAlumno a WHERE sincro_android = 1 AND NOT "
                         "EXISTS (SELECT 1 FROM " +
                             s.Db("Cloud") + ".test_realizados t WHERE t.id_test = a.NumeroTest)"),
                 0);
     }},
};

TEST_P(NubalinkStop, SigtermEndsTheProgramSoonBetweenRecords) {
  const ParadaEnBucle& p = GetParam();
  school_->settings["BaseDatosTest"] = school_->Db("Online");  // the test bank, for the tests
  school_->WriteSettings();
  LoadSchema(SchemaPath("test"), school_->Db("Online"));
  p.prepara(*this);
  RunningProgram nubalink(program_);
  ASSERT_TRUE(WaitFor([&] { return p.en_el_registro(*this); }, std::chrono::seconds(60)))
      << nubalink.Output() << CycleLog();
  const auto start = std::chrono::steady_clock::now();
  nubalink.Signal(SIGTERM);
  EXPECT_EQ(nubalink.Wait(std::chrono::seconds(30)), 0) << nubalink.Output();
  // The program's aim is 2 s (a second of grace for the request in hand, then the tokens'
  // release); the bound leaves room for a loaded machine, while a loop that does not look for
  // the stop runs on for 20 s and more. That the stop fell between records, not on a request cut
  // short, the checks below and the case's own show.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << CycleLog();
  ASSERT_TRUE(sandbox_->WaitUntilIdle());
  EXPECT_EQ(Tokens(), (Filas{{"0"}, {"0"}, {"0"}}));
  // A loop that went on to a request of its next record has that request cut by the stop, which
  // is no stop between two records.
  EXPECT_EQ(CycleLog().find("Sin respuesta del servicio web: la transferencia se ha detenido"),
            std::string::npos)
      << CycleLog();
  p.comprueba(*this);
}

INSTANTIATE_TEST_SUITE_P(Bucles, NubalinkStop, ::testing::ValuesIn(kParadas),
                         [](const auto& info) { return std::string(info.param.nombre); });

const ParadaEnBucle& ParadaLlamada(const std::string& nombre) {
  for (const ParadaEnBucle& p : kParadas)
    if (p.nombre == nombre) return p;
  throw std::invalid_argument(nombre);
}

// A stop between two questions of the test download, and a start again: the test is stored once,
// whole.
TEST_F(NubalinkLongTicks, ATestStoppedBetweenTwoQuestionsIsStoredOnceAfterARestart) {
  school_->settings["BaseDatosTest"] = school_->Db("Online");
  school_->WriteSettings();
  LoadSchema(SchemaPath("test"), school_->Db("Online"));
  const ParadaEnBucle& test = ParadaLlamada("TestDownloadBetweenQuestions");
  test.prepara(*this);
  {
    RunningProgram nubalink(program_);
    ASSERT_TRUE(WaitFor([&] { return test.en_el_registro(*this); }, std::chrono::seconds(60)))
        << nubalink.Output() << CycleLog();
    nubalink.Signal(SIGTERM);
    ASSERT_EQ(nubalink.Wait(), 0) << nubalink.Output();
  }
  RunningProgram again(program_);
  ASSERT_TRUE(WaitFor(
      [&] { return Query("Cloud", "SELECT sincronizado FROM test_realizados")[0][0] == "1"; },
      std::chrono::seconds(60)))
      << again.Output() << CycleLog();
  again.Signal(SIGTERM);
  EXPECT_EQ(again.Wait(), 0) << again.Output();
  EXPECT_EQ(Count("Alumnos", "SELECT COUNT(*) FROM TESTAlumno"), 1);
  EXPECT_EQ(Count("Alumnos", "SELECT COUNT(*) FROM TESTAlumnoHistorico"), kPreguntas);
  EXPECT_EQ(Count("Alumnos", "SELECT COUNT(DISTINCT IdCuestion) FROM TESTAlumnoHistorico"),
            kPreguntas);
}

// SIGKILL while one statement of a record is in flight, then a start again: the record ends
// whole and once on both sides. A chat message is in the cloud once, a test once with its
// questions, a downloaded test once at school, and a card whose replace the cloud then refuses
// gets its former copy back.
class NubalinkEnvios;

// One record, the statement at which the program is killed, and what must hold afterwards.
struct Muerte {
  const char* nombre;
  std::function<void(NubalinkEnvios&)> prepara;
  const char* sentencia;  // the start of the statement in flight at the kill
  // Once the late statement ran: a cloud that now refuses the record, say; may be empty.
  std::function<void(NubalinkEnvios&)> tras_la_muerte;
  std::function<bool(NubalinkEnvios&)> terminado;  // the restarted program is done with it
  std::function<void(NubalinkEnvios&)> comprueba;
};

void PrintTo(const Muerte& m, std::ostream* os) { *os << m.nombre; }

class NubalinkEnvios : public NubalinkLongTicks, public ::testing::WithParamInterface<Muerte> {
 public:
  // The test bank in the online database, as the test upload and download read it.
  void TestBank() {
    school_->settings["BaseDatosTest"] = school_->Db("Online");
    school_->WriteSettings();
    LoadSchema(SchemaPath("test"), school_->Db("Online"));
  }
  // Whether `inicio` was received and is still being answered.
  bool EnCurso(const std::string& inicio) {
    if (sandbox_->Pending() == 0) return false;
    for (const std::string& s : sandbox_->Statements())
      if (s.rfind(inicio, 0) == 0) return true;
    return false;
  }
};

TEST_P(NubalinkEnvios, AKillInFlightEndsTheRecordWholeAndOnceAfterARestart) {
  const Muerte& m = GetParam();
  m.prepara(*this);
  {
    RunningProgram nubalink(program_);
    ASSERT_TRUE(WaitFor([&] { return EnCurso(m.sentencia); }, std::chrono::seconds(60)))
        << nubalink.Output() << CycleLog();
    nubalink.Signal(SIGKILL);
    nubalink.Wait();
  }
  ASSERT_TRUE(sandbox_->WaitUntilIdle());  // the statement in flight has run, or failed
  for (const char* t :
       {"DROP TRIGGER IF EXISTS despacio_insercion", "DROP TRIGGER IF EXISTS despacio_borrado",
        "DROP TRIGGER IF EXISTS despacio_marca"})
    Run("Cloud", t);
  if (m.tras_la_muerte) m.tras_la_muerte(*this);
  // The killed program's tokens, as a reader frees them once their heartbeat is stale.
  for (const char* t : {"token_cloud", "token_chat", "token_usuario"})
    Run("Aula", std::string("UPDATE ") + t + " SET state = 0");

  RunningProgram again(program_);
  ASSERT_TRUE(WaitFor([&] { return m.terminado(*this); }, std::chrono::seconds(90)))
      << again.Output() << CycleLog();
  // One more cloud cycle after it, so that a copy sent again would be there.
  const auto ciclos = [&] {
    const std::string log = CycleLog();
    size_t n = 0;
    for (size_t p = log.find("Cerrando ciclo\r\n"); p != std::string::npos;
         p = log.find("Cerrando ciclo\r\n", p + 1))
      ++n;
    return n;
  };
  const size_t hechos = ciclos();
  ASSERT_TRUE(WaitFor([&] { return ciclos() >= hechos + 2; }, std::chrono::seconds(90)))
      << CycleLog();
  again.Signal(SIGTERM);
  EXPECT_EQ(again.Wait(), 0) << again.Output();
  ASSERT_TRUE(sandbox_->WaitUntilIdle());
  m.comprueba(*this);
  EXPECT_TRUE(Query("nubalink", "SELECT * FROM envios_en_curso").empty()) << CycleLog();
}

INSTANTIATE_TEST_SUITE_P(
    Muertes, NubalinkEnvios,
    ::testing::Values(
        Muerte{"ChatInsert",
               [](NubalinkEnvios& t) {
                 t.Run("nubalink",
                       "INSERT INTO chat_app_temporal (Mensaje, id_receptor, id_emisor, "
                       "fecha_hora) VALUES ('hola', 'r', 'e', '2025-01-01 10:00:00')");
                 t.Run("Cloud",
                       "CREATE TRIGGER despacio_insercion BEFORE INSERT ON chat_app FOR EACH ROW "
                       "SET @espera = SLEEP(4)");
               },
               "INSERT INTO chat_app(", nullptr,
               [](NubalinkEnvios& t) {
                 return t.Count("nubalink", "SELECT COUNT(*) FROM chat_app_temporal") == 0;
               },
               [](NubalinkEnvios& t) {
                 EXPECT_EQ(t.Count("Cloud", "SELECT COUNT(*) FROM chat_app"), 1);
                 EXPECT_EQ(t.Count("nubalink", "SELECT COUNT(*) FROM chat_app"), 1);
               }},
        // The questions' INSERT in flight: the test row is in the cloud, its questions not yet.
        Muerte{"TestQuestions",
               [](NubalinkEnvios& t) {
                 t.TestBank();
                 t.Run("Alumnos", "INSERT INTO AlumnosQV (id, DNI) VALUES (21, '111A')");
                 t.Run("Cloud", "INSERT INTO usuarios (id, id_autoescuela) VALUES (21, 7)");
                 t.Run("Alumnos",
                       "INSERT INTO TESTAlumno (id, DNI, IdTest, NumeroTest, Fecha, Hora, "
                       "TiempoInvertido, Modalidad, Categoria, Permiso, Aciertos, Fallos, "
                       "NoContestada, Puesto) VALUES (1, '111A', 1, 10001, 8833, '10:20:30', "
                       "'05:30', 'Examen', 'Docen', 'B', 20, 0, 0, 3306)");
                 t.Run("Alumnos",
                       "INSERT INTO TESTAlumnoHistorico (IdTest, DNI, IdCuestion, Resultado, "
                       "Apartado) SELECT 1, '111A', 500 + seq, '1', 5 FROM seq_1_to_20");
                 t.Run("Cloud",
                       "CREATE TRIGGER despacio_insercion BEFORE INSERT ON "
                       "test_realizados_cuestiones FOR EACH ROW SET @espera = SLEEP(0.2)");
               },
               "INSERT INTO test_realizados_cuestiones(", nullptr,
               [](NubalinkEnvios& t) {
                 return t.Count("Alumnos",
                                "SELECT COUNT(*) FROM TESTAlumno WHERE "
                                "sincro_android = 1") == 1;
               },
               [](NubalinkEnvios& t) {
                 EXPECT_EQ(t.Query("Cloud",
                                   "SELECT t.id_test, COUNT(q.id_pregunta) FROM test_realizados "
                                   "t LEFT JOIN test_realizados_cuestiones q ON q.id_realizado "
                                   "= t.id GROUP BY t.id"),
                           (Filas{{"10001", "20"}}));
               }},
        // The cloud mark of a test stored at school is in flight, and the cloud refuses it.
        Muerte{"TestDownloadMark",
               [](NubalinkEnvios& t) {
                 t.TestBank();
                 t.Run("Alumnos", "INSERT INTO AlumnosQV (id, DNI) VALUES (21, '111A')");
                 t.Run("Cloud",
                       "INSERT INTO test_realizados (id, id_test, fecha, tiempo, modalidad, "
                       "aciertos, fallos, nocontestada, id_usuario, id_autoescuela_test, "
                       "id_autoescuela, equipo, sincronizado) VALUES (502, 77, '2024-03-08 "
                       "10:20:30', 60, 1, 3, 0, 0, 21, 0, 7, 1, 0)");
                 t.Run("Cloud",
                       "INSERT INTO test_realizados_cuestiones (id_realizado, id_pregunta, "
                       "resultado, respuesta) VALUES (502, 601, 1, 'A'), (502, 602, 1, 'A'), "
                       "(502, 603, 1, 'A')");
                 t.Run("Cloud",
                       "CREATE TRIGGER despacio_marca BEFORE UPDATE ON test_realizados FOR EACH "
                       "ROW BEGIN SET @espera = SLEEP(4); SIGNAL SQLSTATE '45000' SET "
                       "MESSAGE_TEXT = 'rechazada'; END");
               },
               "UPDATE test_realizados SET sincronizado = 1", nullptr,
               [](NubalinkEnvios& t) {
                 return t.Query("Cloud", "SELECT sincronizado FROM test_realizados")[0][0] == "1";
               },
               [](NubalinkEnvios& t) {
                 EXPECT_EQ(t.Count("Alumnos", "SELECT COUNT(*) FROM TESTAlumno"), 1);
                 EXPECT_EQ(t.Count("Alumnos", "SELECT COUNT(*) FROM TESTAlumnoHistorico"), 3);
               }},
        // A card's DELETE in flight; once it ran, the cloud refuses the card's new data.
        Muerte{"CardReplace",
               [](NubalinkEnvios& t) {
                 t.Run("nubalink",
                       "INSERT INTO vehiculos_ficha (id, id_autoescuela, marca, foto, "
                       "modificado) VALUES (3, 7, 'nueva', 0, 1)");
                 t.Run("Cloud",
                       "INSERT INTO vehiculos_ficha (id, id_autoescuela, marca, foto) VALUES "
                       "(3, 7, 'vieja', 0)");
                 t.Run("Cloud",
                       "CREATE TRIGGER despacio_borrado BEFORE DELETE ON vehiculos_ficha FOR "
                       "EACH ROW SET @espera = SLEEP(4)");
               },
               "DELETE FROM vehiculos_ficha WHERE id = 3",
               [](NubalinkEnvios& t) {
                 t.Run("Cloud",
                       "CREATE TRIGGER rechaza BEFORE INSERT ON vehiculos_ficha FOR EACH ROW "
                       "IF NEW.marca = 'nueva' THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = "
                       "'rechazada'; END IF");
               },
               [](NubalinkEnvios& t) {
                 return t.CycleLog().find("Cerrando ciclo\r\n") != std::string::npos;
               },
               [](NubalinkEnvios& t) {
                 EXPECT_EQ(t.Query("Cloud", "SELECT id, marca FROM vehiculos_ficha"),
                           (Filas{{"3", "vieja"}}));
                 EXPECT_EQ(t.Query("nubalink", "SELECT modificado FROM vehiculos_ficha"),
                           (Filas{{"1"}}));
               }}),
    [](const ::testing::TestParamInfo<Muerte>& info) { return info.param.nombre; });
