// The survey operation against the real test server and the cloud sandbox: changed surveys
// replaced whole in the cloud and unmarked only once every statement arrived, answers and
// suggestions brought down in ascending order with the school side's unsent rows respected, and
// the assignments made the union of both sides.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/os/Encoding.h"
#include "sync_engine/clsCloud.h"
#include "tests/support/EngineFixture.h"

using namespace nuba_test;
using platform::os::Ansi;

namespace {

// The cloud selections of the second and third steps when nothing is stored yet.
const std::vector<std::string> kSeleccionesVacias = {
    "SELECT * FROM encuesta_respuestas WHERE id_online > 0 AND id_autoescuela = 7",
    "SELECT * FROM encuesta_sugerencias WHERE id_online > 0 AND id_autoescuela = 7",
    "SELECT * FROM encuesta_usuarios WHERE id_autoescuela = 7"};

class Encuestas : public EngineTest {
 protected:
  // Survey 5, changed on the school side, with three questions; an unchanged survey 6.
  void EncuestaCambiada() {
    Run("nubalink",
        "INSERT INTO encuesta VALUES (5, 7, 'Qu\\'opinas?', '2014-03-05 16:09:40', 1, 1, 1), "
        "(6, 7, 'sin cambios', '2014-01-01 00:00:00', 1, 0, 0)");
    Run("nubalink", "INSERT INTO encuesta_preguntas VALUES (5, 7, 1, '" +
                        Ansi("¿Qué tal el profesor?") + "'), (5, 7, 2, 'L\\'horari'), " +
                        "(5, 7, 3, 'Coche')");
  }

  // Runs the operation; an error ends it as it ends a tick.
  void SincronizaTolerandoError() {
    try {
      Cloud.sincronizar_encuestas();
    } catch (const platform::Error&) {
    }
  }

  Filas Marcas() { return Query("nubalink", "SELECT id, modificado FROM encuesta ORDER BY id"); }
};

}  // namespace

TEST_F(Encuestas, AChangedSurveyAndItsQuestionsReplaceTheCloudCopies) {
  Run("Cloud",
      "INSERT INTO encuesta VALUES (5, 7, 'vieja', NULL, 0, 0, 0), (5, 8, 'otra', NULL, 0, "
      "0, 0)");
  Run("Cloud",
      "INSERT INTO encuesta_preguntas VALUES (5, 7, 1, 'vieja 1'), (5, 7, 9, 'vieja 9'), "
      "(5, 8, 1, 'de otra escuela')");
  EncuestaCambiada();
  Cloud.sincronizar_encuestas();

  // The cloud's copy is read first, so that it can be put back.
  std::vector<std::string> esperadas = {
      "SELECT * FROM encuesta WHERE id = 5 AND id_autoescuela = 7",
      "SELECT * FROM encuesta_preguntas WHERE id_encuesta = 5 AND id_autoescuela = 7",
      "DELETE FROM encuesta WHERE id = 5 AND id_autoescuela = 7",
      "INSERT INTO encuesta(id, id_autoescuela, encuesta, fecha, visible, eliminado) VALUES(5, 7, "
      "'Qu\\'opinas?', '2014-03-05 16:09:40', 1, 1)",
      "DELETE FROM encuesta_preguntas WHERE id_encuesta = 5 AND id_autoescuela = 7",
      "INSERT INTO encuesta_preguntas(id_encuesta, id_autoescuela, orden, pregunta) VALUES(5, 7, "
      "1, '" +
          Ansi("¿Qué tal el profesor?") + "')",
      "INSERT INTO encuesta_preguntas(id_encuesta, id_autoescuela, orden, pregunta) VALUES(5, 7, "
      "2, 'L\\'horari')",
      "INSERT INTO encuesta_preguntas(id_encuesta, id_autoescuela, orden, pregunta) VALUES(5, 7, "
      "3, 'Coche')"};
  esperadas.insert(esperadas.end(), kSeleccionesVacias.begin(), kSeleccionesVacias.end());
  EXPECT_EQ(sandbox().Statements(), esperadas);

  EXPECT_EQ(Query("Cloud",
                  "SELECT id, id_autoescuela, encuesta, fecha, visible, eliminado FROM "
                  "encuesta ORDER BY id_autoescuela"),
            (Filas{{"5", "7", "Qu'opinas?", "2014-03-05 16:09:40", "1", "1"},
                   {"5", "8", "otra", "\\N", "0", "0"}}));
  EXPECT_EQ(Query("Cloud",
                  "SELECT id_autoescuela, orden, pregunta FROM encuesta_preguntas "
                  "ORDER BY id_autoescuela, orden"),
            (Filas{{"7", "1", Ansi("¿Qué tal el profesor?")},
                   {"7", "2", "L'horari"},
                   {"7", "3", "Coche"},
                   {"8", "1", "de otra escuela"}}));
  EXPECT_EQ(Marcas(), (Filas{{"5", "0"}, {"6", "0"}}));

  // Nothing marked any more: only the selections of the later steps go out.
  sandbox().Statements(true);
  Cloud.sincronizar_encuestas();
  EXPECT_EQ(sandbox().Statements(), kSeleccionesVacias);
}

TEST_F(Encuestas, ASurveyWithoutQuestionsLosesThemInTheCloudAndNullNumbersGoAsNull) {
  Run("Cloud", "INSERT INTO encuesta_preguntas VALUES (5, 7, 1, 'vieja')");
  Run("nubalink", "INSERT INTO encuesta VALUES (5, 7, 'sola', NULL, NULL, 0, 1)");
  Cloud.sincronizar_encuestas();
  EXPECT_EQ(sandbox().Statements()[3],
            "INSERT INTO encuesta(id, id_autoescuela, encuesta, fecha, visible, eliminado) "
            "VALUES(5, 7, 'sola', '', NULL, 0)");
  EXPECT_TRUE(Query("Cloud", "SELECT * FROM encuesta_preguntas").empty());
  EXPECT_EQ(Query("Cloud", "SELECT encuesta, visible FROM encuesta"), (Filas{{"sola", "\\N"}}));
  EXPECT_EQ(Marcas(), (Filas{{"5", "0"}}));
}

TEST_F(Encuestas, ASurveyStaysMarkedUntilEveryStatementArrived) {
  Cloud.tiempo_espera_ms = 1500;  // room for a loaded machine; late answers come after it
  struct Fallo {
    const char* como;
  };
  const Fallo fallos[] = {{"status=500&run=0"}, {"body=not-base64&run=0"}, {"delay_ms=3500&run=0"}};
  EncuestaCambiada();
  // The survey's two statements, the questions' DELETE and the first two question INSERTs.
  for (const Fallo& fallo : fallos) {
    for (int en = 1; en <= 5; ++en) {
      SCOPED_TRACE(std::string(fallo.como) + " at statement " + std::to_string(en));
      sandbox().Control(std::string(fallo.como) + "&fault_at=" + std::to_string(en));
      SincronizaTolerandoError();
      EXPECT_EQ(Marcas(), (Filas{{"5", "1"}, {"6", "0"}}));
      sandbox().Control("fault_at=0&status=200&body=normal&run=1&delay_ms=0");
    }
  }

  // The next healthy run settles it: one survey row and its three questions, unmarked.
  Cloud.sincronizar_encuestas();
  EXPECT_EQ(Marcas(), (Filas{{"5", "0"}, {"6", "0"}}));
  EXPECT_EQ(Query("Cloud", "SELECT id, encuesta FROM encuesta"), (Filas{{"5", "Qu'opinas?"}}));
  EXPECT_EQ(Query("Cloud", "SELECT orden FROM encuesta_preguntas ORDER BY orden"),
            (Filas{{"1"}, {"2"}, {"3"}}));
}

TEST_F(Encuestas, ASurveySavedAgainWhileItWasSentKeepsItsMark) {
  EncuestaCambiada();
  // The school saves the survey again while its INSERT is at the cloud.
  Run("Cloud",
      "CREATE TRIGGER cambia_en_la_escuela AFTER INSERT ON encuesta FOR EACH ROW "
      "UPDATE " +
          school().Db("nubalink") +
          ".encuesta SET encuesta = 'nueva', fecha = '2014-03-05 16:10:00', "
          "modificado = 1 WHERE id = NEW.id");
  Cloud.sincronizar_encuestas();
  EXPECT_EQ(Marcas(), (Filas{{"5", "1"}, {"6", "0"}}));
  Run("Cloud", "DROP TRIGGER cambia_en_la_escuela");
  Cloud.sincronizar_encuestas();
  EXPECT_EQ(Marcas(), (Filas{{"5", "0"}, {"6", "0"}}));
  EXPECT_EQ(Query("Cloud", "SELECT encuesta, fecha FROM encuesta"),
            (Filas{{"nueva", "2014-03-05 16:10:00"}}));
}

TEST_F(Encuestas, AnswersAboveTheMarkComeDownInAscendingOrder) {
  Run("nubalink",
      "INSERT INTO encuesta_respuestas (id_encuesta, id_autoescuela, orden, id_usuario, valor, "
      "fecha, id_online) VALUES (5, 7, 1, 9, 2, '2014-01-01 00:00:00', 120)");
  // Cloud rows out of order, one below the mark, one of another school.
  Run("Cloud",
      "INSERT INTO encuesta_respuestas (id_encuesta, id_autoescuela, orden, id_usuario, valor, "
      "fecha, id_online) VALUES (5, 7, 2, 9, 4, '2014-03-05 16:09:40', 130), "
      "(5, 7, 1, 9, 3, '2014-03-04 10:00:00', 125), (5, 7, 3, 9, 1, '2014-01-01 00:00:00', 100), "
      "(5, 8, 1, 9, 5, '2014-03-04 10:00:00', 140)");
  Cloud.sincronizar_encuestas();
  EXPECT_EQ(sandbox().Statements()[0],
            "SELECT * FROM encuesta_respuestas WHERE id_online > 120 AND id_autoescuela = 7");
  // The local id tells the order of insertion.
  EXPECT_EQ(Query("nubalink",
                  "SELECT id_encuesta, id_autoescuela, orden, id_usuario, valor, "
                  "fecha, id_online FROM encuesta_respuestas ORDER BY id"),
            (Filas{{"5", "7", "1", "9", "2", "2014-01-01 00:00:00", "120"},
                   {"5", "7", "1", "9", "3", "2014-03-04 10:00:00", "125"},
                   {"5", "7", "2", "9", "4", "2014-03-05 16:09:40", "130"}}));
}

TEST_F(Encuestas, AnUnsentSchoolAnswerWinsUnlessACopiedOneOfThatQuestionIsNewer) {
  Run("nubalink",
      "INSERT INTO encuesta_respuestas (id_encuesta, id_autoescuela, orden, id_usuario, valor, "
      "fecha, id_online) VALUES "
      // User 9: an unsent answer to question 1, and copied answers to questions 1 and 2 dated
      // after the cloud's new answer to question 1.
      "(5, 7, 1, 9, 1, '2014-06-01 00:00:00', 0), (5, 7, 1, 9, 2, '2014-07-01 00:00:00', 50), "
      "(5, 7, 2, 9, 3, '2014-07-01 00:00:00', 51), "
      // User 10: an unsent answer to question 1 and nothing copied after the cloud's.
      "(5, 7, 1, 10, 4, '2014-06-01 00:00:00', 0), "
      // User 12: an unsent answer, and a copied one dated exactly as the cloud's new answer.
      "(5, 7, 1, 12, 6, '2014-06-01 00:00:00', 0), (5, 7, 1, 12, 7, '2014-05-01 00:00:00', 52)");
  Run("Cloud",
      "INSERT INTO encuesta_respuestas (id_encuesta, id_autoescuela, orden, id_usuario, valor, "
      "fecha, id_online) VALUES (5, 7, 1, 9, 5, '2014-05-01 00:00:00', 60), "
      "(5, 7, 1, 10, 5, '2014-05-01 00:00:00', 61), (5, 7, 1, 11, 5, '2014-05-01 00:00:00', 62), "
      "(5, 7, 1, 12, 5, '2014-05-01 00:00:00', 63)");
  Cloud.sincronizar_encuestas();
  EXPECT_EQ(Query("nubalink",
                  "SELECT id_usuario, orden, valor, id_online FROM "
                  "encuesta_respuestas ORDER BY id_usuario, orden, id_online"),
            (Filas{// User 9's answers to question 1 gave way; the one to question 2 stays.
                   {"9", "1", "5", "60"},
                   {"9", "2", "3", "51"},
                   // User 10's unsent answer stays and the cloud's is skipped.
                   {"10", "1", "4", "0"},
                   // User 11 had nothing: copied.
                   {"11", "1", "5", "62"},
                   // User 12's copied answer is not after the cloud's: nothing gives way.
                   {"12", "1", "6", "0"},
                   {"12", "1", "7", "52"}}));
}

TEST_F(Encuestas, SuggestionsComeDownWithTheirTextsIntact) {
  const std::string texto = Ansi("No m'agrada \\ ñ €");
  Run("nubalink",
      "INSERT INTO encuesta_sugerencias (id_encuesta, id_autoescuela, id_usuario, "
      "fecha, sugerencia, id_online) VALUES (5, 7, 10, '2014-06-01 00:00:00', "
      "'mia', 0)");
  Run("Cloud",
      "INSERT INTO encuesta_sugerencias (id_encuesta, id_autoescuela, id_usuario, fecha, "
      "sugerencia, id_online) VALUES (5, 7, 9, '2014-03-05 16:09:40', '" +
          Ansi("No m\\'agrada \\\\ ñ €") +
          "', 31), (5, 7, 10, '2014-03-05 16:09:40', "
          "'de la nube', 32), (5, 7, 11, '2014-03-05 16:09:40', NULL, 33)");
  Cloud.sincronizar_encuestas();
  EXPECT_EQ(Query("nubalink",
                  "SELECT id_usuario, fecha, sugerencia, id_online FROM "
                  "encuesta_sugerencias ORDER BY id_usuario"),
            (Filas{{"9", "2014-03-05 16:09:40", texto, "31"},
                   {"10", "2014-06-01 00:00:00", "mia", "0"},
                   {"11", "2014-03-05 16:09:40", "", "33"}}));
  EXPECT_EQ(sandbox().Statements()[1],
            "SELECT * FROM encuesta_sugerencias WHERE id_online > 0 AND id_autoescuela = 7");
}

TEST_F(Encuestas, ACloudAnswerThatCanNeverGoThroughIsLoggedAndSkipped) {
  // Values that the cloud could hold in text columns.
  Run("Cloud",
      "ALTER TABLE encuesta_respuestas MODIFY valor VARCHAR(20), MODIFY fecha "
      "VARCHAR(30)");
  Run("Cloud",
      "INSERT INTO encuesta_respuestas (id_encuesta, id_autoescuela, orden, id_usuario, valor, "
      "fecha, id_online) VALUES (5, 7, 1, 9, 'mucho', '2014-03-05 16:09:40', 70), "
      "(5, 7, 2, 9, '3', 'ayer', 71), (5, 7, 3, 9, '', '2014-3-5', 72), "
      "(5, 7, 4, 9, NULL, NULL, 73), (5, 7, 5, 9, '4', '2014-03-05 16:09', 74)");
  Cloud.sincronizar_encuestas();
  EXPECT_EQ(Query("nubalink",
                  "SELECT orden, valor, fecha, id_online FROM encuesta_respuestas "
                  "ORDER BY id_online"),
            (Filas{{"3", "\\N", "2014-03-05 00:00:00", "72"},
                   {"4", "\\N", "0000-00-00 00:00:00", "73"},
                   {"5", "4", "2014-03-05 16:09:00", "74"}}));
  EXPECT_EQ(Log(), Ansi("Registro omitido: encuesta_respuestas id 70: 'mucho' no es un número\r\n"
                        "Registro omitido: encuesta_respuestas id 71: 'ayer' no es una fecha\r\n"));
}

TEST_F(Encuestas, WithoutTheCloudsAnswersNothingIsCopiedAndTheNextRunCatchesUp) {
  Run("Cloud",
      "INSERT INTO encuesta_respuestas (id_encuesta, id_autoescuela, orden, id_usuario, valor, "
      "fecha, id_online) VALUES (5, 7, 1, 9, 3, '2014-03-04 10:00:00', 10)");
  Run("nubalink", "INSERT INTO encuesta_usuarios (id, id_usuario, id_encuesta) VALUES (1, 9, 5)");
  for (const char* fallo : {"status=500", "body=empty", "body=not-json"}) {
    SCOPED_TRACE(fallo);
    sandbox().Statements(true);
    sandbox().Control(std::string(fallo) + "&fault_at=1");
    EXPECT_THROW(Cloud.sincronizar_encuestas(), platform::Error);
    EXPECT_TRUE(Query("nubalink", "SELECT * FROM encuesta_respuestas").empty());
    // The error ends the operation: the assignments wait for the next run.
    EXPECT_EQ(sandbox().Statements().size(), 1u);
  }
  Cloud.sincronizar_encuestas();
  EXPECT_EQ(Query("nubalink", "SELECT id_online FROM encuesta_respuestas"), (Filas{{"10"}}));
  EXPECT_EQ(Query("Cloud", "SELECT id, id_usuario, id_encuesta FROM encuesta_usuarios"),
            (Filas{{"1", "9", "5"}}));
}

TEST_F(Encuestas, AssignmentsBecomeTheUnionOfBothSides) {
  Run("nubalink",
      "INSERT INTO encuesta_usuarios (id, id_online, id_autoescuela, id_usuario, "
      "id_encuesta) VALUES "
      "(1, NULL, 7, 7, 3), "                      // held in the cloud under other ids
      "(2, NULL, 7, 7, 5), "                      // school side only
      "(3, NULL, 7, 8, 3), (4, NULL, 7, 8, 3), "  // one pair twice
      "(5, NULL, 7, NULL, 3)");                   // an empty user matches nothing
  Run("Cloud",
      "INSERT INTO encuesta_usuarios (id, id_online, id_autoescuela, id_usuario, "
      "id_encuesta) VALUES (90, 500, 7, 7, 3), (91, 501, 7, 7, 4), (92, 502, 7, 8, 3), "
      "(93, 503, 8, 1, 1), (94, 504, 7, 6, NULL)");
  Cloud.sincronizar_encuestas();
  auto sent = sandbox().Statements();
  EXPECT_EQ(std::vector<std::string>(sent.begin() + 2, sent.end()),
            (std::vector<std::string>{
                "SELECT * FROM encuesta_usuarios WHERE id_autoescuela = 7",
                "INSERT INTO encuesta_usuarios(id, id_autoescuela, id_usuario, id_encuesta) "
                "VALUES(2, 7, 7, 5)"}));
  EXPECT_EQ(Query("nubalink",
                  "SELECT id_online, id_autoescuela, id_usuario, id_encuesta FROM "
                  "encuesta_usuarios WHERE id > 5"),
            (Filas{{"501", "7", "7", "4"}}));
  const std::string omitidas =
      "Registro omitido: encuesta_usuarios id 5: sin usuario o encuesta\r\n"
      "Registro omitido: encuesta_usuarios id 504: sin usuario o encuesta\r\n";
  EXPECT_EQ(Log(), omitidas);

  // Every pair is on both sides now: the next run writes nothing on either side.
  sandbox().Statements(true);
  Cloud.sincronizar_encuestas();
  EXPECT_EQ(sandbox().Statements(), kSeleccionesVacias);
  EXPECT_EQ(Query("nubalink", "SELECT COUNT(*) FROM encuesta_usuarios"), (Filas{{"6"}}));
  EXPECT_EQ(Query("Cloud", "SELECT COUNT(*) FROM encuesta_usuarios"), (Filas{{"6"}}));
}

TEST_F(Encuestas, AnAssignmentWhoseValuesDoNotConvertIsNeverSent) {
  for (const char* columna : {"id_usuario", "id_encuesta"})
    Run("nubalink",
        std::string("ALTER TABLE encuesta_usuarios MODIFY ") + columna + " VARCHAR(10)");
  Run("nubalink",
      "INSERT INTO encuesta_usuarios (id, id_autoescuela, id_usuario, id_encuesta) VALUES "
      "(5, 7, 'siete', '3'), (6, 7, '8', 'x'), (7, 7, '9', '4')");
  // The good row goes up once; the two others are logged and never sent.
  const std::vector<std::string> subidas[] = {
      {"INSERT INTO encuesta_usuarios(id, id_autoescuela, id_usuario, id_encuesta) "
       "VALUES(7, 7, 9, 4)"},
      {}};
  for (const std::vector<std::string>& esperadas : subidas) {
    sandbox().Statements(true);
    Cloud.sincronizar_encuestas();
    const auto sent = sandbox().Statements();
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(sent.begin() + 3, sent.end()), esperadas);
  }
  for (const char* id : {"5", "6"})
    EXPECT_NE(Log().find(std::string("Registro omitido: encuesta_usuarios id ") + id + ": "),
              std::string::npos)
        << Log();
  EXPECT_EQ(Query("Cloud", "SELECT id, id_usuario, id_encuesta FROM encuesta_usuarios"),
            (Filas{{"7", "9", "4"}}));
}

TEST_F(Encuestas, CloudAssignmentsWithLargeOrMissingOrSharedIdsComeDownOnce) {
  Run("Cloud",
      "INSERT INTO encuesta_usuarios (id, id_online, id_autoescuela, id_usuario, "
      "id_encuesta) VALUES (1, 40000, 7, 70000, 40001), (2, NULL, 7, 9, 9), "
      "(3, 600, 7, 6, 6), (4, 600, 7, 6, 6)");
  Cloud.sincronizar_encuestas();
  EXPECT_EQ(Query("nubalink",
                  "SELECT id_online, id_usuario, id_encuesta FROM encuesta_usuarios "
                  "ORDER BY id_online"),
            (Filas{{"600", "6", "6"}, {"40000", "70000", "40001"}}));
  EXPECT_EQ(Log(), "Registro omitido: encuesta_usuarios id : sin id_online\r\n");
  // Matched from now on: nothing more comes down.
  Cloud.sincronizar_encuestas();
  EXPECT_EQ(Query("nubalink", "SELECT COUNT(*) FROM encuesta_usuarios"), (Filas{{"2"}}));
}

TEST_F(Encuestas, WithoutTheCloudsAssignmentsLocalOnesAreNotSentBlind) {
  Run("nubalink", "INSERT INTO encuesta_usuarios (id, id_usuario, id_encuesta) VALUES (1, 9, 5)");
  // The answers' two selections pass; the assignments' one fails.
  sandbox().Control("status=500&fault_at=3");
  EXPECT_THROW(Cloud.sincronizar_encuestas(), platform::Error);
  EXPECT_EQ(sandbox().Statements().size(), 3u);
  EXPECT_TRUE(Query("Cloud", "SELECT * FROM encuesta_usuarios").empty());

  // With no local row a failed selection only means nothing to download.
  Run("nubalink", "DELETE FROM encuesta_usuarios");
  sandbox().Control("status=500&fault_at=3");
  EXPECT_NO_THROW(Cloud.sincronizar_encuestas());
}
