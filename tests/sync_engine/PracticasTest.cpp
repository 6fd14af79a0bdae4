// The practical lessons download against the test server and the cloud sandbox: lessons, then the
// points above the school's own point mark, each in ascending id order; the two marks; Null and
// empty numbers as NULL; rows that can never go through skipped with their line; and cloud faults
// at either statement that lose and double nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/Error.h"
#include "sync_engine/clsCloud.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/RawHttpServer.h"

using namespace nuba_test;

namespace {

class Practicas : public EngineTest {
 protected:
  void Clase(const std::string& db, int id, int escuela, const std::string& observaciones = "''") {
    Run(db, "INSERT INTO clases_practicas VALUES (" + std::to_string(id) + ", 11, 12, " +
                "'2024-03-04 10:00:00', '2024-03-04 11:00:00', 1, " + observaciones + ", " +
                std::to_string(id) + ", 60, " + std::to_string(escuela) + ")");
  }
  void Punto(const std::string& db, int id, int clase) {
    Run(db, "INSERT INTO clases_practicas_gps VALUES (" + std::to_string(id) +
                ", '40.41', '-3.70', '50', 'ok', '10:00:0" + std::to_string(id % 10) +
                "', '650', " + std::to_string(clase) + ")");
  }
  Filas Clases() { return Query("nubalink", "SELECT * FROM clases_practicas ORDER BY id"); }
  Filas Puntos() { return Query("nubalink", "SELECT * FROM clases_practicas_gps ORDER BY id"); }
};

}  // namespace

TEST_F(Practicas, EmptyLocalTablesGetEveryLessonOfTheSchoolThenTheirPoints) {
  Clase("Cloud", 2, 7, "'O''Brien \\\\ dijo'");
  Clase("Cloud", 1, 7);
  Clase("Cloud", 3, 8);
  Punto("Cloud", 21, 2);
  Punto("Cloud", 20, 1);
  Punto("Cloud", 30, 3);

  Cloud.bajar_practicas();

  EXPECT_EQ(sandbox().Statements(),
            (std::vector<std::string>{
                "SELECT * FROM clases_practicas WHERE id > 0 AND id_autoescuela = 7 ORDER BY id",
                "SELECT g.* FROM clases_practicas p, clases_practicas_gps g WHERE "
                "p.id_autoescuela = 7 AND p.id = g.id_clase AND g.id > 0 ORDER BY g.id"}));
  EXPECT_EQ(Clases(), Query("Cloud", "SELECT * FROM clases_practicas WHERE id < 3 ORDER BY id"));
  EXPECT_EQ(Clases()[1][6], "O'Brien \\ dijo");
  EXPECT_EQ(Puntos(),
            Query("Cloud", "SELECT * FROM clases_practicas_gps WHERE id < 30 ORDER BY id"));
  EXPECT_EQ(Log(), "");

  // Nothing new: the marks are 2 and 21.
  sandbox().Statements(true);
  Cloud.bajar_practicas();
  const auto sent = sandbox().Statements();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_NE(sent[0].find("id > 2 "), std::string::npos);
  EXPECT_NE(sent[1].find("g.id > 21 "), std::string::npos);
}

TEST_F(Practicas, TheLessonMarkCountsEverySchoolAndThePointMarkOnlyTheSchoolsOwn) {
  // Locally: a lesson of another school above the school's, with a point above the school's.
  Clase("nubalink", 1, 7);
  Punto("nubalink", 5, 1);
  Clase("nubalink", 50, 8);
  Punto("nubalink", 100, 50);
  Clase("Cloud", 1, 7);
  Clase("Cloud", 10, 7);  // below the lesson mark: never downloaded
  for (int id : {5, 6, 100, 101}) Punto("Cloud", id, 1);
  Punto("Cloud", 7, 10);  // its lesson is not on the school side: it comes all the same

  Cloud.bajar_practicas();

  EXPECT_EQ(Query("nubalink", "SELECT id FROM clases_practicas ORDER BY id"),
            (Filas{{"1"}, {"50"}}));
  // Point 100 clashes with the other school's local point: skipped, and the rest goes on.
  EXPECT_EQ(Query("nubalink", "SELECT id, id_clase FROM clases_practicas_gps ORDER BY id"),
            (Filas{{"5", "1"}, {"6", "1"}, {"7", "10"}, {"100", "50"}, {"101", "1"}}));
  EXPECT_NE(Log().find("Registro omitido: clases_practicas_gps id 100: "), std::string::npos)
      << Log();
}

// A server's message quotes the row's values (ER_DUP_ENTRY quotes the key): a duplicate key that
// holds CR LF is shown masked in the skipped-record line, which can hold no line of its own.
TEST_F(Practicas, ADuplicateKeyWithALineBreakIsShownMaskedInTheSkippedRecordLine) {
  Run("nubalink", "ALTER TABLE clases_practicas ADD UNIQUE KEY obs (observaciones(60))");
  const std::string forjado = "'x\\r\\nRef 9: FORGED start line'";  // CR LF in SQL escapes
  Clase("nubalink", 1, 8, forjado);
  Clase("Cloud", 2, 7, forjado);
  Clase("Cloud", 3, 7);

  Cloud.bajar_practicas();

  EXPECT_EQ(Query("nubalink", "SELECT id FROM clases_practicas ORDER BY id"),
            (Filas{{"1"}, {"3"}}));
  const std::string log = Log();
  EXPECT_NE(log.find("Registro omitido: clases_practicas id 2: error 1062, Duplicate entry "
                     "'x??Ref 9: FORGED start line' for key 'obs'\r\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("\nRef 9"), std::string::npos) << log;
}

TEST_F(Practicas, AFailedLessonSelectionStillBringsThePoints) {
  Clase("Cloud", 1, 7);
  Punto("Cloud", 3, 1);
  sandbox().Control("status=500&body=empty&fault_at=1");
  Cloud.bajar_practicas();
  EXPECT_TRUE(Clases().empty());
  EXPECT_EQ(Query("nubalink", "SELECT id FROM clases_practicas_gps"), (Filas{{"3"}}));
  Cloud.bajar_practicas();
  EXPECT_EQ(Query("nubalink", "SELECT id FROM clases_practicas"), (Filas{{"1"}}));
}

TEST_F(Practicas, NumbersFromTheReplyAreConvertedAndRowsApplyInIdOrder) {
  // Out of order; empty and Null numbers; a number given as text; one value that is no number.
  RawHttpServer nube(
      {RawHttpServer::ServiceReply(
           "[{\"id\":4,\"id_usuario\":\"\",\"id_profesor\":null,\"tiempo_horas\":\"2\","
           "\"observaciones\":\"a\",\"id_autoescuela\":7},"
           "{\"id\":2,\"id_usuario\":\"1; DROP TABLE clases_practicas\","
           "\"id_autoescuela\":7},"
           "{\"id\":3,\"id_usuario\":5,\"clase_numero\":2.0,\"comienzo\":"
           "\"2024-01-02 03:04:05\",\"id_autoescuela\":7}]"),
       RawHttpServer::ServiceReply("[]")});
  Cloud.base_url = nube.Address();
  Run("nubalink", "CREATE TABLE orden (n INT AUTO_INCREMENT PRIMARY KEY, id INT)");
  Run("nubalink",
      "CREATE TRIGGER clase_orden AFTER INSERT ON clases_practicas FOR EACH ROW "
      "INSERT INTO orden (id) VALUES (NEW.id)");

  Cloud.bajar_practicas();

  EXPECT_EQ(Query("nubalink", "SELECT id FROM orden ORDER BY n"), (Filas{{"3"}, {"4"}}));
  EXPECT_EQ(Query("nubalink",
                  "SELECT id, id_usuario, id_profesor, comienzo, tiempo_horas, clase_numero, "
                  "id_autoescuela FROM clases_practicas ORDER BY id"),
            (Filas{{"3", "5", "\\N", "2024-01-02 03:04:05", "\\N", "2", "7"},
                   {"4", "\\N", "\\N", "0000-00-00 00:00:00", "2", "\\N", "7"}}));
  EXPECT_NE(Log().find("Registro omitido: clases_practicas id 2: "), std::string::npos) << Log();
}

// A number is never changed to fit: the server would store 1e18 in an INT as 2147483647, and
// id 3007.6 rounded would become lesson 3008 and take its place.
TEST_F(Practicas, ANumberWithAFractionOrOutOfItsColumnsRangeSkipsItsRow) {
  RawHttpServer nube({RawHttpServer::ServiceReply(
                          "[{\"id\":3007.6,\"observaciones\":\"fraccion\",\"id_autoescuela\":7},"
                          "{\"id\":3008,\"observaciones\":\"buena\",\"id_autoescuela\":7},"
                          "{\"id\":3009,\"tiempo_horas\":1e18,\"id_autoescuela\":7},"
                          "{\"id\":3010,\"clase_numero\":2.5,\"id_autoescuela\":7}]"),
                      RawHttpServer::ServiceReply("[]")});
  Cloud.base_url = nube.Address();
  Cloud.bajar_practicas();
  EXPECT_EQ(Query("nubalink", "SELECT id, observaciones, tiempo_horas FROM clases_practicas"),
            (Filas{{"3008", "buena", "\\N"}}));
  for (const char* id : {"3007.6", "3009", "3010"})
    EXPECT_NE(Log().find(std::string("Registro omitido: clases_practicas id ") + id + ": "),
              std::string::npos)
        << id << "\n"
        << Log();
}

// A fault at either selection, then a healthy run: the school side holds each of the school's
// cloud lessons and points once.
TEST_F(Practicas, CloudFaultsAtEitherStatementLoseAndDoubleNothing) {
  const char* faltas[] = {"status=500", "status=500&body=empty", "body=not-base64",
                          "delay_ms=3500"};
  Cloud.tiempo_espera_ms = 1500;  // room for a loaded machine; late answers come after it
  for (const char* falta : faltas)
    for (int sentencia = 1; sentencia <= 2; ++sentencia) {
      SCOPED_TRACE(std::string(falta) + " at statement " + std::to_string(sentencia));
      for (const char* db : {"nubalink", "Cloud"}) {
        Run(db, "DELETE FROM clases_practicas");
        Run(db, "DELETE FROM clases_practicas_gps");
      }
      Clase("nubalink", 1, 7);
      Punto("nubalink", 1, 1);
      for (int id : {1, 2, 3}) Clase("Cloud", id, 7);
      for (int id : {1, 2, 3, 4}) Punto("Cloud", id, (id - 1) % 3 + 1);
      sandbox().Control(std::string(falta) + "&fault_at=" + std::to_string(sentencia));
      try {
        Cloud.bajar_practicas();
      } catch (const platform::Error&) {
        // Garbage from the service ends the run; the next one starts above what it applied.
      }
      EXPECT_TRUE(sandbox().WaitUntilIdle());
      Cloud.bajar_practicas();
      EXPECT_EQ(Clases(), Query("Cloud", "SELECT * FROM clases_practicas ORDER BY id"));
      EXPECT_EQ(Puntos(), Query("Cloud", "SELECT * FROM clases_practicas_gps ORDER BY id"));
    }
}

TEST_F(Practicas, FiftyThousandNewPointsComeDownInOneRun) {
  Clase("Cloud", 1, 7);
  Run("Cloud",
      "INSERT INTO clases_practicas_gps SELECT seq, '40.4168', '-3.7038', '50', 'ok', "
      "'10:00:00', '650', 1 FROM seq_1_to_50000");
  Cloud.bajar_practicas();
  EXPECT_EQ(Query("nubalink", "SELECT COUNT(*), MIN(id), MAX(id) FROM clases_practicas_gps"),
            (Filas{{"50000", "1", "50000"}}));
}
