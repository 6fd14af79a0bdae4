// How a record is sent, against the test server and the cloud sandbox: a write whose outcome is
// unknown is read back before it is sent again (a chat message is stored once), and a record that
// takes several statements ends whole or as it was on both sides, the steps in flight noted in
// envios_en_curso so that a fresh engine (a program started again) finishes or undoes them: a
// replace refused for its data or its size keeps the cloud's copy, a test goes up once with its
// questions, a downloaded test is stored once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/Base64.h"
#include "platform/Error.h"
#include "platform/os/Encoding.h"
#include "program_state/Globales.h"
#include "sync_engine/clsCloud.h"
#include "tests/support/EngineFixture.h"

using namespace nuba_test;
using platform::os::Ansi;

namespace {

class EnvioRegistro : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    if (IsSkipped()) return;
    Cloud.tiempo_espera_ms = 1500;  // room for a loaded machine; late answers come after it
  }
  // A fresh engine object sending to the same sandbox, as after the program was started again:
  // nothing of the last run is remembered but what the databases hold.
  static void MotorNuevo() {
    const std::string base_url = Cloud.base_url, accion = Cloud.accion;
    const int espera = Cloud.tiempo_espera_ms;
    Cloud = clsCloud();
    Cloud.base_url = base_url;
    Cloud.accion = accion;
    Cloud.tiempo_espera_ms = espera;
  }
  // The request line a statement travels on, as a web server bounds it.
  static size_t LineaDePeticion(const std::string& sentencia) {
    size_t largo = std::string("GET ").size() + AjustesAccion().size() + 3 /* ?c= */ +
                   std::string(" HTTP/1.0").size();
    for (char c : Base64().Encode(sentencia)) largo += (c == '\r' || c == '\n') ? 3 : 1;
    return largo;
  }
  static std::string AjustesAccion() { return Cloud.accion; }
  long Cuenta(const std::string& db, const std::string& sql) {
    return std::stol(Query(db, sql).at(0).at(0));
  }
};

}  // namespace

// The service runs the chat INSERT but its answer says nothing sure: a body that is no reply under
// 200 (tick after tick, as a PHP notice printed before every body), an answer after the time-out,
// a 500 after running it. Before the message is sent again the cloud is asked whether it holds it:
// after the faults and two healthy ticks the message is in the cloud once and the outbox is empty.
TEST_F(EnvioRegistro, AChatMessageWhoseOutcomeIsUnknownIsStoredOnce) {
  const struct {
    const char* nombre;
    const char* fallo;  // the sandbox's switches while it fails
    int ticks;          // chat ticks run while it fails
  } casos[] = {
      {"no reply under 200, every answer", "body=not-json", 5},
      {"no reply under 200, the INSERT only", "body=not-json&fault_at=1", 3},
      {"answer after the time-out", "delay_ms=3500&fault_at=1", 3},
      {"500 after running", "status=500&fault_at=1", 3},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    for (const char* db : {"nubalink", "Cloud"}) Run(db, "DELETE FROM chat_app");
    Run("nubalink",
        "INSERT INTO chat_app_temporal (Mensaje, id_receptor, id_emisor, fecha_hora) VALUES "
        "('hola', 'r1', 'e1', '2024-05-06 07:08:09')");
    sandbox().Control(c.fallo);
    for (int tick = 0; tick < c.ticks; ++tick) {
      Corre(&clsCloud::sincronizar_chats);
      ASSERT_TRUE(sandbox().WaitUntilIdle());  // a late answer has run its statement
      EXPECT_LE(Cuenta("Cloud", "SELECT COUNT(*) FROM chat_app WHERE mensaje = 'hola'"), 1);
    }
    sandbox().Control("fault_at=0&status=200&body=normal&delay_ms=0&run=1");
    MotorNuevo();
    for (int tick = 0; tick < 2; ++tick) EXPECT_TRUE(Corre(&clsCloud::sincronizar_chats)) << Log();
    EXPECT_EQ(Cuenta("Cloud", "SELECT COUNT(*) FROM chat_app WHERE mensaje = 'hola'"), 1);
    EXPECT_EQ(Cuenta("nubalink", "SELECT COUNT(*) FROM chat_app WHERE mensaje = 'hola'"), 1);
    EXPECT_TRUE(Query("nubalink", "SELECT * FROM chat_app_temporal").empty());
    EXPECT_TRUE(Query("nubalink", "SELECT * FROM envios_en_curso").empty());
  }
}

// A replace whose INSERT the cloud refuses for the row's own data (a check on the name, 500):
// the DELETE went through, and the cloud gets its former copy back, tick after tick; the school's
// record keeps its mark. For a record of one table and for one with a second table (a survey and
// its questions, the question refused).
TEST_F(EnvioRegistro, AReplaceRefusedForItsDataPutsTheCloudsCopyBack) {
  const struct {
    const char* nombre;
    std::vector<std::string> escuela, nube;
    const char* restriccion;  // on the cloud's table
    void (clsCloud::*operacion)();
    const char* copia;  // the cloud's copy, as read from it
    Filas vieja;
    const char* marca;
  } casos[] = {
      {"user",
       {"INSERT INTO usuarios (id, id_autoescuela, nombre, actu_usuario, modificado) VALUES "
        "(1, 7, REPEAT('n', 60), '2024-01-01 00:00:00', 1)"},
       {"INSERT INTO usuarios (id, id_autoescuela, nombre, actu_usuario, modificado) VALUES "
        "(1, 7, 'vieja', '2023-01-01 00:00:00', 0)"},
       "ALTER TABLE usuarios ADD CONSTRAINT nombre_corto CHECK (CHAR_LENGTH(nombre) <= 50)",
       &clsCloud::sincronizar_usuarios,
       "SELECT id, nombre, actu_usuario FROM usuarios",
       {{"1", "vieja", "2023-01-01 00:00:00"}},
       "SELECT modificado FROM usuarios"},
      {"survey question",
       {"INSERT INTO encuesta (id, id_autoescuela, encuesta, fecha, modificado) VALUES "
        "(1, 7, 'nueva', '2024-01-01', 1)",
        "INSERT INTO encuesta_preguntas VALUES (1, 7, 1, 'nueva 1'), (1, 7, 2, REPEAT('p', 60))"},
       {"INSERT INTO encuesta (id, id_autoescuela, encuesta, fecha) VALUES "
        "(1, 7, 'vieja', '2023-01-01')",
        "INSERT INTO encuesta_preguntas VALUES (1, 7, 1, 'vieja 1'), (1, 7, 2, 'vieja 2')"},
       "ALTER TABLE encuesta_preguntas ADD CONSTRAINT pregunta_corta "
       "CHECK (CHAR_LENGTH(pregunta) <= 50)",
       &clsCloud::sincronizar_encuestas,
       "SELECT e.encuesta, p.orden, p.pregunta FROM encuesta e JOIN encuesta_preguntas p "
       "ON p.id_encuesta = e.id ORDER BY p.orden",
       {{"vieja", "1", "vieja 1"}, {"vieja", "2", "vieja 2"}},
       "SELECT modificado FROM encuesta"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    for (const std::string& sql : c.escuela) Run("nubalink", sql);
    for (const std::string& sql : c.nube) Run("Cloud", sql);
    Run("Cloud", c.restriccion);
    for (int tick = 0; tick < 2; ++tick) {
      EXPECT_TRUE(Corre(c.operacion)) << Log();
      EXPECT_EQ(Query("Cloud", c.copia), c.vieja);
      EXPECT_EQ(Query("nubalink", c.marca), (Filas{{"1"}}));
    }
    EXPECT_NE(Log().find(Ansi("la nube conserva su copia anterior")), std::string::npos) << Log();
    EXPECT_EQ(Log().find("Sin reponer"), std::string::npos) << Log();
    EXPECT_TRUE(Query("nubalink", "SELECT * FROM envios_en_curso").empty());
  }
}

// The service bounds its request line (8190 characters): the cloud holds the copy that the
// engine's own INSERT put there, a few characters under the bound; the newer copy is over it.
// After a restart (nothing learnt of the bound) the record is not started, or its copy is put
// back: either way the cloud keeps the copy it held, and the school's record its mark.
TEST_F(EnvioRegistro, ARecordTooLargeForTheServiceNeverCostsTheCloudItsCopy) {
  for (const char* db : {"nubalink", "Cloud"}) Run(db, "ALTER TABLE usuarios MODIFY nombre TEXT");
  // The first copy's INSERT, as long as a request line may be with a little room.
  constexpr size_t kLimite = 8190;
  size_t largo = 5000;
  std::string insercion;
  for (;; largo += 8) {
    Run("nubalink", "DELETE FROM usuarios");
    Run("nubalink",
        "INSERT INTO usuarios (id, id_autoescuela, nombre, actu_usuario, modificado) VALUES "
        "(1, 7, REPEAT('x', " +
            std::to_string(largo) + "), '2024-01-01 00:00:00', 1)");
    sandbox().Statements(true);
    ASSERT_TRUE(Corre(&clsCloud::sincronizar_usuarios)) << Log();
    insercion.clear();
    for (const std::string& s : sandbox().Statements())
      if (s.rfind("INSERT INTO usuarios(", 0) == 0) insercion = s;
    ASSERT_FALSE(insercion.empty());
    if (LineaDePeticion(insercion) > kLimite - 40) break;
  }
  ASSERT_LE(LineaDePeticion(insercion), kLimite);
  const Filas copia = Query("Cloud", "SELECT id, CHAR_LENGTH(nombre), actu_usuario FROM usuarios");
  ASSERT_EQ(copia, (Filas{{"1", std::to_string(largo), "2024-01-01 00:00:00"}}));

  Run("nubalink", "UPDATE usuarios SET nombre = REPEAT('y', " + std::to_string(largo + 300) +
                      "), actu_usuario = '2024-02-01 00:00:00', modificado = 1");
  sandbox().Control("max_request_line=" + std::to_string(kLimite));
  for (int tick = 0; tick < 2; ++tick) {
    MotorNuevo();
    EXPECT_TRUE(Corre(&clsCloud::sincronizar_usuarios)) << Log();
    EXPECT_EQ(Query("Cloud", "SELECT id, CHAR_LENGTH(nombre), actu_usuario FROM usuarios"), copia);
    EXPECT_EQ(Query("nubalink", "SELECT modificado FROM usuarios"), (Filas{{"1"}}));
  }
  EXPECT_EQ(Log().find("Sin reponer"), std::string::npos) << Log();
}

// A test whose upload stops in flight, the program started again before it ended: the answer to
// its questions, or to the read-back of its new id, comes after the time-out (the statement run);
// then a fresh engine. The cloud holds the test once, with every question.
TEST_F(EnvioRegistro, ATestCaughtBetweenItsRowAndItsQuestionsGoesUpOnceWhole) {
  StartTestBank();
  Run("Cloud",
      "CREATE TABLE IF NOT EXISTS usuarios (id INT NOT NULL PRIMARY KEY, id_autoescuela INT "
      "NOT NULL)");
  Run("Alumnos", "INSERT INTO AlumnosQV (id, DNI) VALUES (21, '111A')");
  Run("Cloud", "INSERT INTO usuarios (id, id_autoescuela) VALUES (21, 7)");
  const struct {
    const char* nombre;
    int peticion;  // 1 lookup, 2 test row, 3 read-back, 4 questions
  } casos[] = {{"questions", 4}, {"read-back", 3}, {"test row", 2}};
  int id = 1;
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    Run("Cloud", "DELETE FROM test_realizados");
    Run("Cloud", "DELETE FROM test_realizados_cuestiones");
    Run("Alumnos",
        "INSERT INTO TESTAlumno (id, DNI, IdTest, NumeroTest, Fecha, Hora, TiempoInvertido, "
        "Modalidad, Categoria, Permiso, Aciertos, Fallos, NoContestada, Puesto) VALUES (" +
            std::to_string(id) + ", '111A', " + std::to_string(id) +
            ", 10001, 8833, '10:20:30', '05:30', 'Examen', 'Docen', 'B', 19, 1, 0, 3306)");
    std::string preguntas;
    for (int q = 1; q <= 20; ++q)
      preguntas += std::string(q > 1 ? ", " : "") + "(" + std::to_string(id) + ", '111A', " +
                   std::to_string(500 + q) + ", '1', 5)";
    Run("Alumnos",
        "INSERT INTO TESTAlumnoHistorico (IdTest, DNI, IdCuestion, Resultado, Apartado) VALUES " +
            preguntas);
    sandbox().Control("delay_ms=3500&fault_at=" + std::to_string(c.peticion));
    EXPECT_FALSE(Corre(&clsCloud::subir_test));
    ASSERT_TRUE(sandbox().WaitUntilIdle());
    MotorNuevo();
    EXPECT_TRUE(Corre(&clsCloud::subir_test)) << Log();
    EXPECT_TRUE(Corre(&clsCloud::subir_test)) << Log();
    EXPECT_EQ(Query("Cloud",
                    "SELECT t.id_test, COUNT(q.id_pregunta) FROM test_realizados t LEFT JOIN "
                    "test_realizados_cuestiones q ON q.id_realizado = t.id GROUP BY t.id"),
              (Filas{{"10001", "20"}}));
    EXPECT_EQ(Cuenta("Cloud", "SELECT COUNT(*) FROM test_realizados_cuestiones"), 20);
    EXPECT_EQ(
        Query("Alumnos", "SELECT sincro_android FROM TESTAlumno WHERE id = " + std::to_string(id)),
        (Filas{{"1"}}));
    EXPECT_NE(Log().find(Ansi("Envío interrumpido de TESTAlumno id ") + std::to_string(id)),
              std::string::npos)
        << Log();
    EXPECT_TRUE(Query("nubalink", "SELECT * FROM envios_en_curso").empty());
    ++id;
  }
}

// A downloaded test whose cloud mark is not taken (500, or no answer before the time-out and
// never run), then a fresh engine: the classroom holds the test once with its questions, and the
// cloud row is marked received.
TEST_F(EnvioRegistro, ADownloadedTestWhoseMarkIsNotTakenIsStoredOnce) {
  StartTestBank();
  Run("Alumnos", "INSERT INTO AlumnosQV (id, DNI) VALUES (21, '111A')");
  const struct {
    const char* nombre;
    const char* fallo;  // the sandbox's switches for the mark
  } casos[] = {
      {"500 to the mark", "refuse=UPDATE test_realizados SET sincronizado"},
      // The tests' selection, the questions' selection, then the mark.
      {"no reply to the mark", "delay_ms=3500&run=0&fault_at=3"},
  };
  int id = 500;
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    Run("Alumnos", "DELETE FROM TESTAlumno");
    Run("Alumnos", "DELETE FROM TESTAlumnoHistorico");
    Run("Cloud",
        "INSERT INTO test_realizados (id, id_test, fecha, tiempo, modalidad, aciertos, fallos, "
        "nocontestada, id_usuario, id_autoescuela_test, id_autoescuela, equipo, sincronizado) "
        "VALUES (" +
            std::to_string(id) + ", 77, '2024-03-08 10:20:30', 60, 1, 3, 0, 0, 21, 0, 7, 1, 0)");
    for (int q = 1; q <= 3; ++q)
      Run("Cloud",
          "INSERT INTO test_realizados_cuestiones (id_realizado, id_pregunta, resultado, "
          "respuesta) VALUES (" +
              std::to_string(id) + ", " + std::to_string(600 + q) + ", 1, 'A')");
    sandbox().Control(c.fallo);
    EXPECT_FALSE(Corre(&clsCloud::bajar_test));
    sandbox().Control("refuse=&fault_at=0&delay_ms=0&run=1");
    ASSERT_TRUE(sandbox().WaitUntilIdle());
    MotorNuevo();
    for (int tick = 0; tick < 2; ++tick) EXPECT_TRUE(Corre(&clsCloud::bajar_test)) << Log();
    EXPECT_EQ(Query("Alumnos",
                    "SELECT T.NumeroTest, COUNT(H.IdCuestion) FROM TESTAlumno T LEFT JOIN "
                    "TESTAlumnoHistorico H ON H.IdTest = T.IdTest GROUP BY T.IdTest"),
              (Filas{{"77", "3"}}));
    EXPECT_EQ(
        Query("Cloud", "SELECT sincronizado FROM test_realizados WHERE id = " + std::to_string(id)),
        (Filas{{"1"}}));
    EXPECT_TRUE(Query("nubalink", "SELECT * FROM envios_en_curso").empty());
    ++id;
  }
}
