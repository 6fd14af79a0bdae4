// The tests of students up and down, against the real test server and the cloud sandbox: every
// value mapping of both directions, the test-upload log byte for byte (secrets masked, nested
// replies included), the test bank on either side of its rule, and faults at every request.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>

#include "common/RegistroResultadosSubida.h"
#include "platform/Error.h"
#include "platform/os/Encoding.h"
#include "platform/ui/EventLoop.h"
#include "program_state/Globales.h"
#include "sync_engine/SinSecretos.h"
#include "sync_engine/clsCloud.h"
#include "tests/support/CutLinkProxy.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/RawHttpServer.h"
#include "tests/support/Scoped.h"

using namespace nuba_test;

namespace {

// One raw-reply record of the JSON reader in the upload log.
std::string RegistroRespuesta(const std::string& respuesta) {
  return "<<<==============================\r" + respuesta + "==============================>>>";
}

class TestsRealizados : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    if (IsSkipped()) return;
    banco_ = StartTestBank();
    Run("Cloud",
        "CREATE TABLE IF NOT EXISTS usuarios (id INT NOT NULL PRIMARY KEY, id_autoescuela INT "
        "NOT NULL)");
  }

  const std::string& Banco() const { return banco_; }
  void RunBanco(const std::string& sql) { AdminExecute(sql, Banco()); }
  std::string SubidaLog() { return ReadFile(school().File("LOGS/UP__Log")); }

  // A student of the classroom who is a cloud user of this school.
  void Alumno(int id, const std::string& dni, bool en_la_nube = true) {
    Run("Alumnos",
        "INSERT INTO AlumnosQV (id, DNI) VALUES (" + std::to_string(id) + ", '" + dni + "')");
    if (en_la_nube)
      Run("Cloud",
          "INSERT INTO usuarios (id, id_autoescuela) VALUES (" + std::to_string(id) + ", 7)");
  }
  // A classroom test, not sent yet: the columns after id, DNI, IdTest and NumeroTest as SQL.
  void Test(int id, const std::string& dni, int id_test, int numero,
            const std::string& resto =
                "8833, '10:20:30', '05:30', 'Examen', 'Docen', 'B', 9, 1, "
                "0, 3306") {
    Run("Alumnos",
        "INSERT INTO TESTAlumno (id, DNI, IdTest, NumeroTest, Fecha, Hora, TiempoInvertido, "
        "Modalidad, Categoria, Permiso, Aciertos, Fallos, NoContestada, Puesto) VALUES (" +
            std::to_string(id) + ", '" + dni + "', " + std::to_string(id_test) + ", " +
            std::to_string(numero) + ", " + resto + ")");
  }
  // A cloud test of this school's student 21, not received yet, and its questions: each
  // "(id_pregunta, resultado, respuesta)" in SQL.
  void TestNube(int id, int id_test, const std::vector<std::string>& preguntas) {
    Run("Cloud",
        "INSERT INTO test_realizados (id, id_test, fecha, tiempo, modalidad, aciertos, fallos, "
        "nocontestada, id_usuario, id_autoescuela_test, id_autoescuela, equipo, sincronizado) "
        "VALUES (" +
            std::to_string(id) + ", " + std::to_string(id_test) +
            ", '2024-03-08 10:20:30', 60, 1, 1, 0, 0, 21, 0, 7, 1, 0)");
    for (const std::string& p : preguntas)
      Run("Cloud",
          "INSERT INTO test_realizados_cuestiones (id_realizado, id_pregunta, resultado, "
          "respuesta) VALUES (" +
              std::to_string(id) + ", " + p.substr(1));
  }
  // Both classroom tables of the downloaded tests on `engine`.
  void MotorTablas(const std::string& engine) {
    Run("Alumnos", "ALTER TABLE TESTAlumno ENGINE = " + engine);
    Run("Alumnos", "ALTER TABLE TESTAlumnoHistorico ENGINE = " + engine);
  }
  // What the school holds of the downloaded tests: NumeroTest and each question, in order.
  Filas Guardado() {
    return Query("Alumnos",
                 "SELECT T.NumeroTest, H.IdCuestion FROM TESTAlumno T LEFT JOIN "
                 "TESTAlumnoHistorico H ON H.IdTest = T.IdTest ORDER BY T.IdTest, H.id");
  }
  Filas Recibidos() {
    return Query("Cloud", "SELECT id, sincronizado FROM test_realizados ORDER BY id");
  }

 private:
  std::string banco_;
};

}  // namespace

TEST(ConvierteFechaHora, DayCountAndSecondsGiveTheCloudTimestamp) {
  const struct {
    int16_t fecha;
    int32_t hora;
    const char* texto;
  } casos[] = {{0, 0, "2000-01-01 00:00:00"},
               {8833, 36000, "2024-03-08 10:00:00"},
               {59, 86399, "2000-02-29 23:59:59"}};
  for (const auto& c : casos)
    EXPECT_EQ(Cloud.convierteFechaHora(c.fecha, c.hora), c.texto) << c.fecha << " " << c.hora;
}

TEST_F(TestsRealizados, TheUploadSendsEachTestWithItsQuestionsAndLogsItByteForByte) {
  Alumno(21, "111A");
  Alumno(22, "222B", false);  // in the classroom, not a cloud user of this school
  Run("Cloud", "INSERT INTO usuarios (id, id_autoescuela) VALUES (23, 8)");
  RunBanco("INSERT INTO PreguntasComun VALUES (502, 'A'), (503, 'C')");
  Test(1, "111A", 40, 900);
  Run("Alumnos",
      "INSERT INTO TESTAlumnoHistorico (IdTest, DNI, IdCuestion, Resultado, Apartado) VALUES "
      "(40, '111A', 504, '2', 9), (40, '111A', 501, '1', 5), (40, '111A', 502, '2', 6), "
      "(40, '111A', 503, '2', 7), (40, '111A', 505, 'B', 8), (40, '111A', 506, '0', 8)");
  Test(2, "222B", 41, 901);
  Test(3, "000X", 42, 902);  // no AlumnosQV row
  Test(4, "111A", 43, 903,
       "1, '00:00:00', NULL, 'Ayuda', 'Propio', 'B', 1, 0, 0, 1306");  // the school's own test
  Test(5, "111A", 44, 904);
  Run("Alumnos", "UPDATE TESTAlumno SET sincro_android = 1 WHERE id = 5");  // sent already

  Cloud.subir_test();

  EXPECT_EQ(Query("Cloud",
                  "SELECT id, id_test, fecha, tiempo, modalidad, categoria, permiso, aciertos, "
                  "fallos, nocontestada, id_usuario, resultado, id_autoescuela_test, "
                  "id_autoescuela, equipo, sincronizado FROM test_realizados"),
            (Filas{{"1", "900", "2024-03-08 10:20:30", "330", "2", "0", "B", "9", "1", "0", "21",
                    "1", "0", "7", "2", "1"}}));
  EXPECT_EQ(Query("Cloud",
                  "SELECT id_realizado, id_pregunta, resultado, respuesta, id_subtema FROM "
                  "test_realizados_cuestiones ORDER BY id"),
            (Filas{{"1", "501", "1", "1", "5"},
                   {"1", "502", "0", "B", "6"},
                   {"1", "503", "0", "A", "7"},
                   {"1", "504", "0", "A", "9"},  // not in the bank: a letter is still sent
                   {"1", "505", "0", "B", "8"},
                   {"1", "506", "0", "0", "8"}}));
  EXPECT_EQ(Query("Alumnos", "SELECT id, sincro_android FROM TESTAlumno ORDER BY id"),
            (Filas{{"1", "1"}, {"2", "1"}, {"3", "1"}, {"4", "0"}, {"5", "1"}}));

  // Four requests for the test sent, one lookup for each other; in the order of DNI, then id.
  const auto enviadas = sandbox().Statements();
  ASSERT_EQ(enviadas.size(), 6u);
  EXPECT_EQ(enviadas[0],
            "SELECT id FROM usuarios WHERE id = 0 AND id_autoescuela = 7 ORDER BY id DESC");
  EXPECT_EQ(enviadas[2].rfind("INSERT INTO test_realizados(id_test,fecha,tiempo,", 0), 0u);
  EXPECT_EQ(enviadas[3],
            "SELECT id FROM test_realizados WHERE id_autoescuela = 7 AND id_usuario = 21 AND "
            "id_test = 900 ORDER BY id DESC");
  EXPECT_EQ(enviadas[5],
            "SELECT id FROM usuarios WHERE id = 22 AND id_autoescuela = 7 ORDER BY id DESC");

  EXPECT_EQ(SubidaLog(), RegistroRespuesta("[]") + "subir_test: 0\r\nRef 15: 3\r\n" +
                             RegistroRespuesta("[{\"id\":21}]") + "subir_test: 21\r\n" +
                             RegistroRespuesta("[]") + RegistroRespuesta("[{\"id\":1}]") +
                             "Ref 12: IdTest = 900\r\n" + RegistroRespuesta("[]") +
                             "Ref 15: 1\r\n" + RegistroRespuesta("[]") +
                             "subir_test: 0\r\nRef 15: 2\r\n");
  EXPECT_FALSE(RegistroSubidaTest::EstaAbierto());

  // Nothing left: the log is emptied, and no request goes out.
  sandbox().Statements(true);
  Cloud.subir_test();
  EXPECT_EQ(SubidaLog(), "");
  EXPECT_TRUE(sandbox().Statements().empty());
}

TEST_F(TestsRealizados, EveryValueOfTheTestRowMapsAsTheCloudReadsIt) {
  Alumno(21, "111A");
  const struct {
    const char* columnas;  // Fecha .. Puesto
    const char* esperado;  // tiempo, modalidad, resultado, equipo, permiso
  } casos[] = {
      {"0, '00:00:00', NULL, 'Examen', 'Docen', 'B', 9, 1, 0, 3306", "60|2|1|2|B"},
      {"0, '00:00:00', '', 'Ayuda', 'Docen', 'B', 8, 2, 0, 2306", "60|1|0|3|B"},
      {"0, '00:00:00', '0', NULL, 'Docen', 'B', 7, 3, 15, 4306", "60|1|0|4|B"},
      {"0, '00:00:00', '00:45', 'x', 'Docen', 'C1', 27, 3, 0, 1306", "45|1|1|1|C1"},
      {"0, '00:00:00', '05:30', 'Examen', 'Docen', 'O''B', 0, 0, 0, 9999", "330|2|1|1|O'B"},
      // Only the first two pieces count: minutes and seconds.
      {"0, '00:00:00', '01:02:03', 'Examen', 'Docen', 'B', 9, 1, 0, 3306", "62|2|1|2|B"},
  };
  int id = 1;
  for (const auto& c : casos) {
    Test(id, "111A", 100 + id, 800 + id, c.columnas);
    ++id;
  }
  Cloud.subir_test();
  const Filas filas =
      Query("Cloud",
            "SELECT CONCAT_WS('|', tiempo, modalidad, resultado, equipo, permiso) FROM "
            "test_realizados ORDER BY id_test");
  ASSERT_EQ(filas.size(), std::size(casos));
  for (size_t i = 0; i < filas.size(); ++i) EXPECT_EQ(filas[i][0], casos[i].esperado) << i;
}

TEST_F(TestsRealizados, ARowThatCanNeverGoThroughIsSkippedAndTheRestGoes) {
  Alumno(21, "111A");
  Test(1, "111A", 40, 900, "0, '00:00:00', 'cinco', 'Examen', 'Docen', 'B', 1, 0, 0, 1306");
  Test(2, "111A", 41, 901, "40000, '00:00:00', '01:00', 'Examen', 'Docen', 'B', 1, 0, 0, 1306");
  // A Null in a written column (a classroom table that allows it), and minutes whose seconds
  // overflow 32 bits.
  Run("Alumnos", "ALTER TABLE TESTAlumno MODIFY Fecha INT NULL");
  Test(3, "111A", 42, 902, "NULL, '00:00:00', '01:00', 'Examen', 'Docen', 'B', 1, 0, 0, 1306");
  Test(4, "111A", 43, 903, "0, '00:00:00', '40000000:00', 'Examen', 'Docen', 'B', 1, 0, 0, 1306");
  Test(5, "111A", 44, 904);
  Cloud.subir_test();
  EXPECT_EQ(Query("Cloud", "SELECT id_test, tiempo FROM test_realizados"), (Filas{{"904", "330"}}));
  EXPECT_EQ(Query("Alumnos", "SELECT id, sincro_android FROM TESTAlumno ORDER BY id"),
            (Filas{{"1", "0"}, {"2", "0"}, {"3", "0"}, {"4", "0"}, {"5", "1"}}));
  for (const char* id : {"1", "2", "3", "4"})
    EXPECT_NE(Log().find(std::string("Registro omitido: TESTAlumno id ") + id + ": "),
              std::string::npos)
        << id << "\n"
        << Log();
}

// A test whose questions make a statement over the service's bound on the request line can never
// go up: its row leaves the cloud again, it stays unsent with its line, and the next test goes.
TEST_F(TestsRealizados, ATestTooLargeForTheServiceIsSkippedAndTheNextGoesUp) {
  sandbox().Control("max_request_line=8192");
  Alumno(21, "111A");
  Test(1, "111A", 40, 900);
  Test(2, "111A", 41, 901);
  Run("Alumnos",
      "INSERT INTO TESTAlumnoHistorico (IdTest, DNI, IdCuestion, Resultado, Apartado) "
      "SELECT 40, '111A', seq, '1', 5 FROM seq_1000_to_1600");
  Run("Alumnos",
      "INSERT INTO TESTAlumnoHistorico (IdTest, DNI, IdCuestion, Resultado, Apartado) VALUES "
      "(41, '111A', 501, '1', 5)");
  Cloud.subir_test();
  EXPECT_EQ(Query("Cloud", "SELECT id_test FROM test_realizados"), (Filas{{"901"}}));
  EXPECT_EQ(Query("Cloud", "SELECT id_pregunta FROM test_realizados_cuestiones"), (Filas{{"501"}}));
  EXPECT_EQ(Query("Alumnos", "SELECT id, sincro_android FROM TESTAlumno ORDER BY id"),
            (Filas{{"1", "0"}, {"2", "1"}}));
  EXPECT_NE(
      Log().find(platform::os::Ansi("Registro omitido: TESTAlumno id 1: el servicio web rechaza la "
                                    "sentencia por su tamaño (estado 414)\r\n")),
      std::string::npos)
      << Log();
}

// Only a delivered empty list says that the student is no user of the school; a first row that
// is no object or has no usable id says nothing: the test waits unsent, with its line, and the
// upload goes on.
TEST_F(TestsRealizados, AUserLookupWithoutAUsableIdLeavesTheTestUnsent) {
  Alumno(21, "111A");
  Test(1, "111A", 40, 900);
  for (const char* respuesta : {"[1]", "[\"21\"]", "[{\"nombre\":\"Ana\"}]", "[{\"id\":null}]",
                                "[{\"id\":\"\"}]", "[{\"id\":true}]", "[{\"id\":[21]}]"}) {
    SCOPED_TRACE(respuesta);
    const size_t antes = Log().size();
    RawHttpServer nube({RawHttpServer::ServiceReply(respuesta)});
    Cloud.base_url = nube.Address();
    EXPECT_NO_THROW(Cloud.subir_test());
    EXPECT_EQ(nube.Requests().size(), 1u);  // the lookup alone
    EXPECT_EQ(Query("Alumnos", "SELECT sincro_android FROM TESTAlumno"), (Filas{{"0"}}));
    EXPECT_EQ(Log().find("Registro omitido: TESTAlumno id 1: ", antes), antes) << Log();
  }
  // The lookup answers with the user: the test goes up.
  Cloud.base_url = sandbox().Address();
  Cloud.subir_test();
  EXPECT_EQ(Query("Cloud", "SELECT id_test, id_usuario FROM test_realizados"),
            (Filas{{"900", "21"}}));
  EXPECT_EQ(Query("Alumnos", "SELECT sincro_android FROM TESTAlumno"), (Filas{{"1"}}));
}

TEST_F(TestsRealizados, AFaultAtAnyRequestLosesNoTestAndResendsOnlyWhatWasNotConfirmed) {
  Alumno(21, "111A");
  Cloud.tiempo_espera_ms = 1500;  // room for a loaded machine; late answers come after it
  // Once the test row was sent, a run that ends at a fault takes it out of the cloud again (at
  // once when the service answered, first thing next run when it did not): the cloud then holds
  // the test once, whole.
  const struct {
    int peticion;       // 1 lookup, 2 test row, 3 read-back, 4 questions
    const char* fallo;  // the sandbox's switches for that request
  } casos[] = {
      {1, "status=500&run=0"},    {2, "status=500&run=0"},    {3, "status=500&run=0"},
      {4, "status=500&run=0"},    {4, "status=500"},          {1, "body=empty"},
      {3, "body=empty"},          {1, "body=not-json"},       {3, "body=not-json"},
      {2, "body=not-json"},       {4, "body=not-json"},       {2, "delay_ms=3500&run=0"},
      {3, "delay_ms=3500&run=0"}, {4, "delay_ms=3500&run=0"},
  };
  int id = 1;
  for (const auto& c : casos) {
    SCOPED_TRACE(std::to_string(c.peticion) + " " + c.fallo);
    Run("Cloud", "DELETE FROM test_realizados");
    Run("Cloud", "DELETE FROM test_realizados_cuestiones");
    Test(id, "111A", id, 900 + id);
    Run("Alumnos",
        "INSERT INTO TESTAlumnoHistorico (IdTest, DNI, IdCuestion, Resultado, "
        "Apartado) VALUES (" +
            std::to_string(id) + ", '111A', 501, '1', 5), (" + std::to_string(id) +
            ", '111A', 502, '0', 5)");
    sandbox().Control(std::string("fault_at=") + std::to_string(c.peticion) + "&" + c.fallo);
    try {
      Cloud.subir_test();
    } catch (const platform::Error&) {
      // The run ends at the fault: the test waits for the next one.
    }
    EXPECT_FALSE(RegistroSubidaTest::EstaAbierto());
    sandbox().Control("fault_at=0&status=200&body=normal&run=1&delay_ms=0");
    Cloud.subir_test();

    EXPECT_EQ(
        Query("Alumnos", "SELECT sincro_android FROM TESTAlumno WHERE id = " + std::to_string(id)),
        (Filas{{"1"}}));
    EXPECT_EQ(Query("Cloud", "SELECT COUNT(*) FROM test_realizados"), (Filas{{"1"}}));
    // The row of the test holds its questions, once.
    EXPECT_EQ(Query("Cloud",
                    "SELECT COUNT(*) FROM test_realizados_cuestiones WHERE id_realizado = "
                    "(SELECT MAX(id) FROM test_realizados)"),
              (Filas{{"2"}}));
    ++id;
  }
}

// Questions the service keeps refusing, or a read-back id that is no number, tick after tick:
// each tick takes its test row out again, so the cloud never collects copies, and once the fault
// clears the test goes up whole, once.
TEST_F(TestsRealizados, ATestWhoseQuestionsDoNotGetThroughNeverLeavesACopyInTheCloud) {
  Alumno(21, "111A");
  const struct {
    const char* nombre;
    std::function<void(CloudSandbox&)> falla, sana;
    bool linea;  // the test's skipped line: the upload goes on with the next test
  } casos[] = {
      {"500 on the questions",
       [](CloudSandbox& s) { s.Control("refuse=INSERT INTO test_realizados_cuestiones"); },
       [](CloudSandbox& s) { s.Control("refuse="); }, false},
      {"read-back id true",
       [](CloudSandbox& s) { s.PrependRow("SELECT id FROM test_realizados", "{\"id\":true}"); },
       [](CloudSandbox& s) { s.PrependRow("", ""); }, true},
      {"read-back id not a number",
       [](CloudSandbox& s) { s.PrependRow("SELECT id FROM test_realizados", "{\"id\":\"x\"}"); },
       [](CloudSandbox& s) { s.PrependRow("", ""); }, true},
      // An id the questions would be stored under for no test, and a row the reader ended early
      // at a repeated member, whose first id says nothing sure.
      {"read-back id 0",
       [](CloudSandbox& s) { s.PrependRow("SELECT id FROM test_realizados", "{\"id\":0}"); },
       [](CloudSandbox& s) { s.PrependRow("", ""); }, true},
      {"read-back row ended early",
       [](CloudSandbox& s) {
         s.PrependRow("SELECT id FROM test_realizados", "{\"id\":5,\"id\":6}");
       },
       [](CloudSandbox& s) { s.PrependRow("", ""); }, true},
  };
  int id = 1;
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    Run("Cloud", "DELETE FROM test_realizados");
    Run("Cloud", "DELETE FROM test_realizados_cuestiones");
    Test(id, "111A", id, 900 + id);
    Run("Alumnos",
        "INSERT INTO TESTAlumnoHistorico (IdTest, DNI, IdCuestion, Resultado, Apartado) VALUES (" +
            std::to_string(id) + ", '111A', 501, '1', 5), (" + std::to_string(id) +
            ", '111A', 502, '0', 5)");
    c.falla(sandbox());
    for (int tick = 0; tick < 3; ++tick) {
      const size_t antes = Log().size();
      try {
        Cloud.subir_test();
      } catch (const platform::Error&) {
        // The run ends at the fault; the test waits.
      }
      EXPECT_EQ(Query("Cloud", "SELECT COUNT(*) FROM test_realizados"), (Filas{{"0"}}));
      EXPECT_EQ(Query("Alumnos",
                      "SELECT sincro_android FROM TESTAlumno WHERE id = " + std::to_string(id)),
                (Filas{{"0"}}));
      EXPECT_EQ(Log().find("Registro omitido: TESTAlumno id " + std::to_string(id) + ": ", antes) !=
                    std::string::npos,
                c.linea)
          << Log();
    }
    c.sana(sandbox());
    Cloud.subir_test();
    EXPECT_EQ(Query("Cloud",
                    "SELECT t.id_test, q.id_pregunta FROM test_realizados t JOIN "
                    "test_realizados_cuestiones q ON q.id_realizado = t.id ORDER BY q.id_pregunta"),
              (Filas{{std::to_string(900 + id), "501"}, {std::to_string(900 + id), "502"}}));
    EXPECT_EQ(Query("Cloud", "SELECT COUNT(*) FROM test_realizados"), (Filas{{"1"}}));
    EXPECT_EQ(
        Query("Alumnos", "SELECT sincro_android FROM TESTAlumno WHERE id = " + std::to_string(id)),
        (Filas{{"1"}}));
    ++id;
  }
}

TEST_F(TestsRealizados, TheLogMasksSecretsAndHoldsTheRepliesOfNestedTicks) {
  Alumno(21, "111A");
  Test(1, "111A", 40, 900);
  Run("Alumnos",
      "INSERT INTO TESTAlumnoHistorico (IdTest, DNI, IdCuestion, Resultado, Apartado) "
      "VALUES (40, '111A', 501, '1', 5), (40, '111A', 502, '1', 5)");
  bool hecho = false;
  platform::ui::Timer anidado("anidado", 1, [&] {
    if (hecho) return;
    hecho = true;
    Cloud.ConsultaRemota(platform::os::Ansi(
        "SELECT 'secreto1' AS password, 'secreto2' AS Clave, 'secreto3' AS `Contraseña`, "
        "'visible' AS nombre, 'secreto4' AS contrasena, 'secreto5' AS pwd, 'secreto6' AS "
        "pin_inicio"));
  });
  anidado.SetEnabled(true);
  Cloud.subir_test();
  ASSERT_TRUE(hecho);
  const std::string log = SubidaLog();
  EXPECT_EQ(log.find("secreto"), std::string::npos) << log;
  EXPECT_NE(log.find(R"("password":"***","Clave":"***","Contrase\u00f1a":"***","nombre":"visible",)"
                     R"("contrasena":"***","pwd":"***","pin_inicio":"***")"),
            std::string::npos)
      << log;

  // Outside an upload a reply is not written to the log.
  Cloud.ConsultaRemota("SELECT 'tarde' AS nombre");
  EXPECT_EQ(SubidaLog().find("tarde"), std::string::npos);
}

// Every key that names a secret, in each way a reply may write it, has its value masked; other
// keys and values stay byte for byte.
TEST(SinSecretos, EveryKeyThatNamesASecretIsMasked) {
  const struct {
    const char* nombre;
    std::string respuesta;
    std::string registro;
  } casos[] = {
      {"password", R"({"password":"x1"})", R"({"password":"***"})"},
      {"contraseña in Windows-1252",
       "{\"contrase\xF1"
       "a\":\"x2\"}",
       "{\"contrase\xF1"
       "a\":\"***\"}"},
      {"CONTRASEÑA in Windows-1252",
       "{\"CONTRASE\xD1"
       "A\":\"x2\"}",
       "{\"CONTRASE\xD1"
       "A\":\"***\"}"},
      {"contraseña in UTF-8",
       "{\"contrase\xC3\xB1"
       "a\":\"x3\"}",
       "{\"contrase\xC3\xB1"
       "a\":\"***\"}"},
      {"CONTRASEÑA in UTF-8",
       "{\"CONTRASE\xC3\x91"
       "A\":\"x3\"}",
       "{\"CONTRASE\xC3\x91"
       "A\":\"***\"}"},
      {"contraseña escaped", R"({"contrase\u00f1a":"x4"})", R"({"contrase\u00f1a":"***"})"},
      {"contrasena", R"({"contrasena":"x5"})", R"({"contrasena":"***"})"},
      {"pwd", R"({"pwd":"x6"})", R"({"pwd":"***"})"},
      {"user_pwd, a number", R"({"user_pwd":1234})", R"({"user_pwd":***})"},
      {"pin_inicio, a number", R"({"pin_inicio":4321})", R"({"pin_inicio":***})"},
      {"PIN_INICIO", R"({"PIN_INICIO":"4321"})", R"({"PIN_INICIO":"***"})"},
      {"clave", R"({"clave":"x7"})", R"({"clave":"***"})"},
      {"in a list of rows", R"([{"id":1,"pwd":"a"},{"id":2,"pwd":"b"}])",
       R"([{"id":1,"pwd":"***"},{"id":2,"pwd":"***"}])"},
      {"a list", R"({"pin_inicio":["5555"],"id":1})", R"({"pin_inicio":[***],"id":1})"},
      {"an object", R"({"password":{"v":"6666"},"id":1})", R"({"password":{***},"id":1})"},
      {"nested, with brackets in its texts", R"({"pwd":[{"a":"]}\"]"},[1,[2]]],"id":1})",
       R"({"pwd":[***],"id":1})"},
      {"a list cut short", R"({"pwd":["77",[88])", R"({"pwd":[***)"},
      {"an object cut short in a text", R"({"clave":{"v":"99)", R"({"clave":{***)"},
      {"other keys", R"({"nombre":"pin_inicio","dni":"1Z","email":"a@b"})",
       R"({"nombre":"pin_inicio","dni":"1Z","email":"a@b"})"},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    EXPECT_EQ(motor::SinSecretos(caso.respuesta), caso.registro);
  }
}

TEST_F(TestsRealizados, TheMakersBankIsReadOnTheClassroomServer) {
  // KVT_Test is one name for every school on the server: its rows are shared and fixed.
  AdminExecute("CREATE DATABASE IF NOT EXISTS KVT_Test CHARACTER SET latin1");
  LoadSchema(SchemaPath("test"), "KVT_Test");
  AdminExecute("INSERT IGNORE INTO PreguntasComun VALUES (990001, 'A')", "KVT_Test");
  AdminExecute("GRANT SELECT ON KVT_Test.* TO '" + school().Account().User() + "'@'127.0.0.1'");
  // The cloud database server is out of reach: only the classroom server can serve the bank.
  school().settings["ServidorCloudOnline"] = "127.0.0.1:1";
  ReloadSettings();
  ConfiguracionBD.BaseDatosTest = "KVT_Test";
  Alumno(21, "111A");
  Test(1, "111A", 40, 900);
  Run("Alumnos",
      "INSERT INTO TESTAlumnoHistorico (IdTest, DNI, IdCuestion, Resultado, Apartado) "
      "VALUES (40, '111A', 990001, '2', 5)");
  Cloud.subir_test();
  EXPECT_EQ(Query("Cloud", "SELECT respuesta FROM test_realizados_cuestiones"), (Filas{{"B"}}));
}

TEST_F(TestsRealizados, TheDownloadBringsTestsTakenOutsideWithEveryValueMapped) {
  Alumno(21, "111A", false);
  Run("Alumnos",
      "INSERT INTO TESTAlumno (id, DNI, IdTest, Fecha, sincro_android) VALUES "
      "(1, 'otro', 5, 0, 1)");
  RunBanco("INSERT INTO PreguntasSubtemas VALUES (601, 12), (601, 13)");
  const std::string columnas =
      "INSERT INTO test_realizados (id, id_test, fecha, tiempo, modalidad, categoria, permiso, "
      "aciertos, fallos, nocontestada, id_usuario, resultado, id_autoescuela_test, "
      "id_autoescuela, equipo, sincronizado) VALUES ";
  Run("Cloud",
      columnas +
          "(11, 900, '2024-03-08 10:20:30', 7300, NULL, 0, 'B', 9, 1, 0, 21, 1, 0, 7, 2, 0),"
          "(12, 901, '2024-03-08 10:20:30', 7199, 1, 0, 'O''B', 8, 2, 0, 99, 0, 12, 7, 3, 0),"
          "(13, 902, '2024-03-08 10:20:30', 330, 2, 0, 'B', 1, 0, 0, 21, 1, 0, 7, 4, 0),"
          "(14, 903, '2024-03-08 10:20:30', 45, 1, 0, 'B', 1, 0, 0, 21, 1, 0, 7, 7, 0),"
          "(15, 904, '2024-03-08 10:20:30', 7200, 1, 0, 'B', 1, 0, 0, 21, 1, 0, 8, 1, 0),"
          "(16, 905, '2024-03-08 10:20:30', 60, 1, 0, 'B', 1, 0, 0, 21, 1, 0, 7, 1, 1)");
  Run("Cloud",
      "INSERT INTO test_realizados_cuestiones (id_realizado, id_pregunta, resultado, respuesta, "
      "id_subtema) VALUES (11, 601, 0, '', 0), (11, 602, 0, '0', 0), (11, 603, 1, 'C', 0), "
      "(11, 604, 0, 'C', 0), (12, 605, 0, '''', 0)");
  // The service's fraction of a second is cut from the time.
  Run("Cloud", "ALTER TABLE test_realizados MODIFY fecha DATETIME(1) NULL");

  Cloud.bajar_test();

  EXPECT_EQ(Query("Alumnos",
                  "SELECT IdTest, Modalidad, DNI, Aciertos, Fallos, NoContestada, Fecha, Hora, "
                  "TiempoInvertido, NumeroTest, Categoria, Permiso, Puesto, site_pc, "
                  "sincro_quizbloc, sincro_aula, sincro_webtest, sincro_android FROM TESTAlumno "
                  "WHERE id > 1 ORDER BY IdTest"),
            (Filas{{"6", "Examen", "111A", "9", "1", "0", "8833", "10:20:30", "120:00", "900",
                    "Docen", "B", "3306", "3", "0", "1", "0", "1"},
                   {"7", "Ayuda", "", "8", "2", "0", "8833", "10:20:30", "119:59", "901", "Propio",
                    "O'B", "2306", "3", "0", "1", "0", "1"},
                   {"8", "Examen", "111A", "1", "0", "0", "8833", "10:20:30", "05:30", "902",
                    "Docen", "B", "4306", "3", "0", "1", "0", "1"},
                   {"9", "Ayuda", "111A", "1", "0", "0", "8833", "10:20:30", "00:45", "903",
                    "Docen", "B", "1306", "3", "0", "1", "0", "1"}}));
  EXPECT_EQ(Query("Alumnos",
                  "SELECT IdTest, DNI, IdCuestion, Resultado, Apartado FROM TESTAlumnoHistorico "
                  "ORDER BY id"),
            (Filas{{"6", "111A", "601", "0", "12"},
                   {"6", "111A", "602", "0", "0"},
                   {"6", "111A", "603", "1", "0"},
                   {"6", "111A", "604", "C", "0"},
                   {"7", "", "605", "'", "0"}}));
  EXPECT_EQ(Query("Cloud", "SELECT id, sincronizado FROM test_realizados ORDER BY id"),
            (Filas{{"11", "1"}, {"12", "1"}, {"13", "1"}, {"14", "1"}, {"15", "0"}, {"16", "1"}}));
}

// The counts go into number columns of the classroom, on a session that refuses what it would
// have to alter: a Null count is stored 0, as a classic server stored the '' it was written as,
// and a count that is no whole number skips its test with a line instead of being stored as 0.
TEST_F(TestsRealizados, ADownloadedCountIsStoredAsItsNumber) {
  Alumno(21, "111A", false);
  Run("Cloud", "ALTER TABLE test_realizados MODIFY fallos VARCHAR(10) NULL");
  Run("Cloud",
      "INSERT INTO test_realizados (id, id_test, fecha, tiempo, modalidad, aciertos, fallos, "
      "nocontestada, id_usuario, id_autoescuela_test, id_autoescuela, equipo, sincronizado) "
      "VALUES (11, 900, '2024-03-08 10:20:30', 60, 1, NULL, '2', NULL, 21, 0, 7, 1, 0), "
      "(12, 901, '2024-03-08 10:20:30', 60, 1, 1, 'dos', 0, 21, 0, 7, 1, 0), "
      "(13, 902, '2024-03-08 10:20:30', 60, 1, 3, '1', 0, 21, 0, 7, 1, 0)");
  Cloud.bajar_test();
  EXPECT_EQ(Query("Alumnos",
                  "SELECT NumeroTest, Aciertos, Fallos, NoContestada FROM TESTAlumno "
                  "ORDER BY NumeroTest"),
            (Filas{{"900", "0", "2", "0"}, {"902", "3", "1", "0"}}));
  EXPECT_EQ(Query("Cloud", "SELECT id, sincronizado FROM test_realizados ORDER BY id"),
            (Filas{{"11", "1"}, {"12", "0"}, {"13", "1"}}));
  EXPECT_NE(Log().find("Registro omitido: test_realizados id 12: "), std::string::npos) << Log();
}

// The test's date goes through the check of every downloaded date: one that is no date, or whose
// time is none, skips its test with a line; the others arrive, and what passed the check is what
// is stored, as a day count and "hh:mm:ss" (a fraction of a second cut).
TEST_F(TestsRealizados, ADownloadedTestWhoseDateIsNoneIsSkipped) {
  Alumno(21, "111A", false);
  Run("Cloud", "ALTER TABLE test_realizados MODIFY fecha VARCHAR(30) NULL");
  const struct {
    const char* fecha;
    const char* dia;  // Fecha and Hora as stored; nullptr when the test is skipped
    const char* hora;
  } casos[] = {
      {"2026-02-30 10:00:00", nullptr, nullptr},
      {"garbage", nullptr, nullptr},
      {"2026-02-28 25:00:00", nullptr, nullptr},
      {"2026-02-28 24:00:00", nullptr, nullptr},
      {"", nullptr, nullptr},
      {"2026-02-28 10:20:30.5", "9555", "10:20:30"},
      {"2024-3-8 9:5:7", "8833", "09:05:07"},
      {"2024-03-08T10:20:30", "8833", "10:20:30"},
      {" 2024-03-08 10:20:30", "8833", "10:20:30"},
      {"2024-03-08", "8833", "00:00:00"},
  };
  for (size_t i = 0; i < std::size(casos); ++i)
    Run("Cloud",
        "INSERT INTO test_realizados (id, id_test, fecha, tiempo, modalidad, aciertos, fallos, "
        "nocontestada, id_usuario, id_autoescuela_test, id_autoescuela, equipo, sincronizado) "
        "VALUES (" +
            std::to_string(11 + i) + ", " + std::to_string(900 + i) + ", '" + casos[i].fecha +
            "', 60, 1, 1, 0, 0, 21, 0, 7, 1, 0)");
  Cloud.bajar_test();
  Filas guardados, recibidos;
  for (size_t i = 0; i < std::size(casos); ++i) {
    const std::string id = std::to_string(11 + i);
    recibidos.push_back({id, casos[i].dia ? "1" : "0"});
    if (casos[i].dia) {
      guardados.push_back({std::to_string(900 + i), casos[i].dia, casos[i].hora});
    } else {
      const size_t linea = Log().find("Registro omitido: test_realizados id " + id + ": ");
      EXPECT_NE(linea, std::string::npos) << casos[i].fecha << "\n" << Log();
      // A sound reason: the date as it came, or that it has none.
      const std::string motivo = Log().substr(linea, Log().find("\r\n", linea) - linea);
      EXPECT_TRUE(motivo.find(std::string("'") + casos[i].fecha + "' no es una fecha") !=
                      std::string::npos ||
                  (!*casos[i].fecha && motivo.find("fecha sin valor") != std::string::npos))
          << motivo;
    }
  }
  EXPECT_EQ(Query("Alumnos", "SELECT NumeroTest, Fecha, Hora FROM TESTAlumno ORDER BY NumeroTest"),
            guardados);
  EXPECT_EQ(Query("Cloud", "SELECT id, sincronizado FROM test_realizados ORDER BY id"), recibidos);
}

TEST_F(TestsRealizados, ADownloadFaultLeavesTheCloudTestWholeForTheNextRun) {
  Alumno(21, "111A", false);
  Run("Cloud",
      "INSERT INTO test_realizados (id, id_test, fecha, tiempo, modalidad, aciertos, "
      "fallos, nocontestada, id_usuario, id_autoescuela_test, id_autoescuela, equipo, "
      "sincronizado) VALUES (11, 900, '2024-03-08 10:20:30', 60, 1, 1, 0, 0, 21, 0, 7, "
      "1, 0), (12, 901, '2024-03-08 10:20:30', 'x', 1, 1, 0, 0, 21, 0, 7, 1, 0)");
  Run("Cloud", "ALTER TABLE test_realizados MODIFY tiempo VARCHAR(10) NULL");
  Run("Cloud", "UPDATE test_realizados SET tiempo = 'mucho' WHERE id = 12");
  Run("Cloud",
      "INSERT INTO test_realizados_cuestiones (id_realizado, id_pregunta, resultado, "
      "respuesta) VALUES (11, 601, 1, 'A')");
  auto Guardados = [&] { return Query("Alumnos", "SELECT COUNT(*) FROM TESTAlumno"); };

  // No first reply: nothing changes anywhere.
  sandbox().Control("fault_at=1&body=empty");
  Cloud.bajar_test();
  EXPECT_EQ(Guardados(), (Filas{{"0"}}));

  // The questions do not arrive: the test is not stored and its cloud row waits.
  sandbox().Control("fault_at=2&status=500&run=0");
  Cloud.bajar_test();
  EXPECT_EQ(Guardados(), (Filas{{"0"}}));
  EXPECT_EQ(Query("Cloud", "SELECT sincronizado FROM test_realizados WHERE id = 11"),
            (Filas{{"0"}}));

  // The classroom refuses the row for good: a clear error, no endless retry, the row waits.
  Run("Alumnos", "ALTER TABLE TESTAlumno DROP COLUMN sincro_webtest");
  EXPECT_THROW(Cloud.bajar_test(), platform::Error);
  EXPECT_EQ(Query("Cloud", "SELECT sincronizado FROM test_realizados WHERE id = 11"),
            (Filas{{"0"}}));
  Run("Alumnos", "ALTER TABLE TESTAlumno ADD COLUMN sincro_webtest INT NOT NULL DEFAULT 0");

  // A healthy run stores the test once with its question; the bad row is skipped and logged.
  Cloud.bajar_test();
  EXPECT_EQ(Query("Alumnos", "SELECT IdTest, NumeroTest FROM TESTAlumno"), (Filas{{"1", "900"}}));
  EXPECT_EQ(Query("Alumnos", "SELECT IdTest, IdCuestion FROM TESTAlumnoHistorico"),
            (Filas{{"1", "601"}}));
  EXPECT_EQ(Query("Cloud", "SELECT id, sincronizado FROM test_realizados ORDER BY id"),
            (Filas{{"11", "1"}, {"12", "0"}}));
  EXPECT_NE(Log().find("Registro omitido: test_realizados id 12: "), std::string::npos) << Log();
}

TEST_F(TestsRealizados, TheTestCycleDownloadsBeforeItUploads) {
  Alumno(21, "111A");
  Test(1, "111A", 40, 900);
  Cloud.sincronizar_test();
  const auto enviadas = sandbox().Statements();
  ASSERT_FALSE(enviadas.empty());
  EXPECT_EQ(enviadas[0].rfind("SELECT t.* FROM test_realizados t WHERE sincronizado = 0", 0), 0u);
  EXPECT_EQ(Query("Cloud", "SELECT id_test FROM test_realizados"), (Filas{{"900"}}));
}

// A question whose own values can never go through (a number that does not convert, a row the
// classroom's server refuses for its data) is skipped with its line; the rest of its test goes.
// The questions of the first cloud test get no reply (a time-out): the download ends there, and
// the upload after it in the test cycle does not run; everything waits for the next tick.
TEST_F(TestsRealizados, NoReplyToADownloadedTestsQuestionsEndsTheTestCycle) {
  Cloud.tiempo_espera_ms = 1500;  // room for a loaded machine; the late answer comes after it
  Alumno(21, "111A");
  Test(1, "111A", 40, 900);  // waiting to go up
  TestNube(11, 901, {"(501, 1, '1')"});
  TestNube(12, 902, {"(502, 1, '1')"});
  sandbox().Statements(true);
  sandbox().Control("fault_at=2&delay_ms=3000&run=0");
  Cloud.sincronizar_test();
  ASSERT_TRUE(sandbox().WaitUntilIdle());  // the late statement is recorded once answered
  sandbox().Control("fault_at=0&delay_ms=0&run=1");
  const std::vector<std::string> enviadas = sandbox().Statements(true);
  ASSERT_EQ(enviadas.size(), 2u);
  EXPECT_EQ(enviadas[1], "SELECT * FROM test_realizados_cuestiones WHERE id_realizado = 11");
  EXPECT_EQ(Query("Alumnos", "SELECT COUNT(*) FROM TESTAlumno WHERE sincro_android = 1"),
            (Filas{{"0"}}));
  EXPECT_EQ(Recibidos(), (Filas{{"11", "0"}, {"12", "0"}}));
  // The next tick does it all.
  Cloud.sincronizar_test();
  EXPECT_EQ(Recibidos(), (Filas{{"11", "1"}, {"12", "1"}, {"13", "1"}}));
}

TEST_F(TestsRealizados, AQuestionThatCanNeverGoThroughIsSkippedAndTheRestOfItsTestGoes) {
  Alumno(21, "111A", false);
  Run("Cloud", "ALTER TABLE test_realizados_cuestiones MODIFY id_pregunta VARCHAR(12) NOT NULL");
  Run("Cloud", "ALTER TABLE test_realizados_cuestiones MODIFY resultado VARCHAR(5) NULL");
  Run("Alumnos",
      "ALTER TABLE TESTAlumnoHistorico ADD CONSTRAINT sin_666 CHECK (IdCuestion <> 666)");
  TestNube(
      11, 900,
      {"('601', '1', 'A')", "('abc', '0', 'B')", "('3.5', '0', 'B')", "('99999999999', '0', 'B')",
       "('666', '0', 'B')", "('603', 'x', 'B')", "('604', '1', 'C')"});
  EXPECT_TRUE(Corre(&clsCloud::bajar_test));
  EXPECT_EQ(Guardado(), (Filas{{"900", "601"}, {"900", "604"}}));
  EXPECT_EQ(Recibidos(), (Filas{{"11", "1"}}));
  const Filas omitidas = Query("Cloud",
                               "SELECT id FROM test_realizados_cuestiones WHERE id_pregunta NOT IN "
                               "('601', '604') ORDER BY id");
  ASSERT_EQ(omitidas.size(), 5u);
  for (const auto& fila : omitidas)
    EXPECT_NE(Log().find("Registro omitido: test_realizados_cuestiones id " + fila[0] + ": "),
              std::string::npos)
        << fila[0] << "\n"
        << Log();
}

// A test row that the classroom's server refuses for its own data can never go through: it is
// skipped with its line, nothing of it stays, and the next test comes down.
TEST_F(TestsRealizados, ATestRowRefusedForItsOwnDataIsSkippedAndTheNextOneGoes) {
  Alumno(21, "111A", false);
  Run("Alumnos", "ALTER TABLE TESTAlumno ADD CONSTRAINT sin_900 CHECK (NumeroTest <> 900)");
  TestNube(11, 900, {"(601, 1, 'A')"});
  TestNube(12, 901, {"(701, 1, 'A')"});
  EXPECT_TRUE(Corre(&clsCloud::bajar_test));
  EXPECT_EQ(Guardado(), (Filas{{"901", "701"}}));
  EXPECT_EQ(Recibidos(), (Filas{{"11", "0"}, {"12", "1"}}));
  EXPECT_NE(Log().find("Registro omitido: test_realizados id 11: error 4025, "), std::string::npos)
      << Log();
}

// A question row that is not an object, or whose members are missing or of the wrong JSON kind,
// says that the reply is not the cloud's rows: nothing of its test is stored and its cloud row
// stays unmarked, with a line; the next test comes down.
TEST_F(TestsRealizados, AMalformedQuestionRowMakesItsTestWaitAndTheNextOneGoes) {
  Alumno(21, "111A", false);
  const std::string test =
      R"("id_usuario":21,"fecha":"2024-03-08 10:20:30","tiempo":60,"modalidad":1,"aciertos":1,)"
      R"("fallos":0,"nocontestada":0,"permiso":"B","equipo":1,"id_autoescuela_test":0)";
  const std::string tests =
      R"([{"id":11,"id_test":900,)" + test + R"(},{"id":12,"id_test":901,)" + test + "}]";
  const std::string buena = R"({"id":1,"id_pregunta":601,"resultado":1,"respuesta":"A"})";
  const char* malas[] = {
      "1",
      R"("601")",
      R"([601])",
      R"({"id":2,"id_pregunta":[601],"resultado":1,"respuesta":"A"})",
      R"({"id":2,"id_pregunta":{"n":601},"resultado":1,"respuesta":"A"})",
      R"({"id":2,"id_pregunta":null,"resultado":1,"respuesta":"A"})",
      R"({"id":2,"resultado":1,"respuesta":"A"})",
      R"({"id":2,"id_pregunta":602,"resultado":true,"respuesta":"A"})",
      R"({"id":2,"id_pregunta":602,"resultado":1})",
      R"({"id":2,"id_pregunta":602,"resultado":1,"respuesta":["A"]})",
      // Rows the reader had to end early: what they hold is not the whole row.
      R"({"id":2,"id_pregunta":602,"resultado":1,"respuesta":"A","id_pregunta":603})",
      R"({"id":2,"id_pregunta":602,"resultado":1,"respuesta":"A","x":tru})",
  };
  for (const char* mala : malas) {
    SCOPED_TRACE(mala);
    Run("Alumnos", "DELETE FROM TESTAlumno");
    Run("Alumnos", "DELETE FROM TESTAlumnoHistorico");
    RawHttpServer nube({RawHttpServer::ServiceReply(tests),
                        RawHttpServer::ServiceReply("[" + buena + "," + mala + "]"),
                        RawHttpServer::ServiceReply(
                            R"([{"id":5,"id_pregunta":701,"resultado":1,"respuesta":"A"}])"),
                        RawHttpServer::ServiceReply("[]")});
    Cloud.base_url = nube.Address();
    EXPECT_TRUE(Corre(&clsCloud::bajar_test));
    EXPECT_EQ(Guardado(), (Filas{{"901", "701"}}));
    const auto peticiones = nube.Requests();
    ASSERT_EQ(peticiones.size(), 4u);  // the tests, the questions of each, the mark of test 12
    EXPECT_NE(Log().find("Registro omitido: test_realizados id 11: "), std::string::npos) << Log();
  }
}

// Whatever stops a question that is no fault of its own (a lock held by another session, a
// failure that a trigger raises on the second question, a missing column), the school keeps none
// of the test, on InnoDB as on MyISAM (no transactions): what was written is taken out. The cloud
// row stays unmarked, the run ends with an error that names the test, and the next run, with the
// fault gone, brings the test whole.
TEST_F(TestsRealizados, ATestIsStoredWholeOrNotAtAllOnEitherEngine) {
  Alumno(21, "111A", false);
  TestNube(11, 900, {"(601, 1, 'A')", "(602, 0, 'B')"});
  TestNube(12, 901, {"(701, 1, 'A')"});
  school().Account().SetLockWaitTimeout(1);
  platform::db::Connection otro;  // a session of the classroom program's
  otro.ConnectionString = MySqlConnectionString(school().Db("Alumnos"));
  otro.Open();

  struct Fallo {
    const char* nombre;
    const char* error;  // the server's error number, as the run's error names it
    std::function<void(const std::string& engine)> pon;
    std::function<void()> quita;
  };
  const Fallo fallos[] = {
      {"a lock held on the questions", "1205",
       [&](const std::string& engine) {
         if (engine == "InnoDB") {
           otro.Execute("START TRANSACTION");
           otro.Execute("SELECT * FROM TESTAlumnoHistorico FOR UPDATE");
         } else {
           otro.Execute("LOCK TABLES TESTAlumnoHistorico READ");
         }
       },
       [&] {
         otro.Execute("ROLLBACK");
         otro.Execute("UNLOCK TABLES");
       }},
      {"a trigger's error on the second question", "1644",
       [&](const std::string&) {
         Run("Alumnos",
             "CREATE TRIGGER falla_602 BEFORE INSERT ON TESTAlumnoHistorico FOR EACH ROW "
             "IF NEW.IdCuestion = 602 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'no'; "
             "END IF");
       },
       [&] { Run("Alumnos", "DROP TRIGGER falla_602"); }},
      {"a missing column", "1054",
       [&](const std::string&) { Run("Alumnos", "ALTER TABLE TESTAlumnoHistorico DROP Apartado"); },
       [&] { Run("Alumnos", "ALTER TABLE TESTAlumnoHistorico ADD Apartado INT NULL"); }},
  };
  for (const std::string engine : {"InnoDB", "MyISAM"}) {
    MotorTablas(engine);
    for (const Fallo& fallo : fallos) {
      SCOPED_TRACE(engine + ", " + fallo.nombre);
      Run("Alumnos", "DELETE FROM TESTAlumno");
      Run("Alumnos", "DELETE FROM TESTAlumnoHistorico");
      Run("Cloud", "UPDATE test_realizados SET sincronizado = 0");
      fallo.pon(engine);
      try {
        Cloud.bajar_test();
        ADD_FAILURE() << "the run went on";
      } catch (const platform::Error& e) {
        EXPECT_NE(e.Description().find(std::string("No se pudo guardar entero el test 11 de la "
                                                   "nube (error ") +
                                       fallo.error + ","),
                  std::string::npos)
            << e.Description();
      }
      fallo.quita();
      EXPECT_EQ(Guardado(), Filas{});
      EXPECT_EQ(Query("Alumnos", "SELECT COUNT(*) FROM TESTAlumnoHistorico"), (Filas{{"0"}}));
      EXPECT_EQ(Recibidos(), (Filas{{"11", "0"}, {"12", "0"}}));

      EXPECT_TRUE(Corre(&clsCloud::bajar_test));
      EXPECT_EQ(Guardado(), (Filas{{"900", "601"}, {"900", "602"}, {"901", "701"}}));
      EXPECT_EQ(Recibidos(), (Filas{{"11", "1"}, {"12", "1"}}));
    }
  }
  otro.Close();
}

// The link to the classroom's server is cut around an INSERT: after the server ran it and before
// its answer arrived, or before the server saw it. The engine reconnects and looks whether the row
// was written: the test is stored once, with each of its questions once, with the unique key on
// IdTest or without it, on either engine.
TEST_F(TestsRealizados, ALinkLostAroundAnInsertStoresTheTestOnceWithEveryQuestion) {
  Alumno(21, "111A", false);
  TestNube(11, 900, {"(601, 1, 'A')", "(602, 0, 'B')"});
  using When = CutLinkProxy::When;
  const struct {
    const char* engine;
    const char* sentencia;  // the statement around which the link is cut
    bool clave_unica;       // TESTAlumno has its unique key on IdTest
    When cuando;
  } casos[] = {
      {"InnoDB", "INSERT INTO TESTAlumno (", true, When::kAfterRun},
      {"InnoDB", "INSERT INTO TESTAlumnoHistorico (", true, When::kAfterRun},
      {"MyISAM", "INSERT INTO TESTAlumno (", true, When::kAfterRun},
      {"MyISAM", "INSERT INTO TESTAlumnoHistorico (", true, When::kAfterRun},
      {"MyISAM", "INSERT INTO TESTAlumno (", false, When::kAfterRun},
      {"InnoDB", "INSERT INTO TESTAlumno (", true, When::kBeforeRun},
      {"InnoDB", "INSERT INTO TESTAlumnoHistorico (", true, When::kBeforeRun},
      {"MyISAM", "INSERT INTO TESTAlumnoHistorico (", true, When::kBeforeRun},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(std::string(c.engine) + ", " + c.sentencia + (c.clave_unica ? "" : ", no key") +
                 (c.cuando == When::kBeforeRun ? ", never run" : ", run"));
    Run("Alumnos", "DELETE FROM TESTAlumno");
    Run("Alumnos", "DELETE FROM TESTAlumnoHistorico");
    Run("Cloud", "UPDATE test_realizados SET sincronizado = 0");
    MotorTablas(c.engine);
    if (!c.clave_unica) Run("Alumnos", "ALTER TABLE TESTAlumno DROP KEY IdTestUnico");
    CutLinkProxy proxy(c.sentencia, c.cuando);
    Programa.IPConexion = proxy.Address();
    ScopedScriptedFrontEnd ui;

    EXPECT_TRUE(Corre(&clsCloud::bajar_test));
    EXPECT_TRUE(proxy.Cut());
    EXPECT_EQ(ui.front.messages.size(), 1u);  // the lost link, told once
    EXPECT_EQ(Query("Alumnos", "SELECT IdTest, NumeroTest FROM TESTAlumno"), (Filas{{"1", "900"}}));
    EXPECT_EQ(Query("Alumnos", "SELECT IdTest, IdCuestion FROM TESTAlumnoHistorico ORDER BY id"),
              (Filas{{"1", "601"}, {"1", "602"}}));
    EXPECT_EQ(Recibidos(), (Filas{{"11", "1"}}));
    if (!c.clave_unica)
      Run("Alumnos", "ALTER TABLE TESTAlumno ADD UNIQUE KEY IdTestUnico (IdTest)");
  }
}
