// The rules that every engine operation shares for values and errors: a whole number enters a
// statement only as that very number, only the record's own data makes a record be skipped, and
// any other error (a real lock wait on the test server among them) ends the operation with the
// record left for the next tick.
#include <gtest/gtest.h>

#include <string>

#include "common/JSON.h"
#include "platform/Error.h"
#include "platform/db/Connection.h"
#include "platform/db/Value.h"
#include "sync_engine/ConvencionesMotor.h"
#include "sync_engine/clsCloud.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/Errors.h"
#include "tests/support/TestServer.h"

using namespace nuba_test;
using platform::db::Value;

namespace {

ValorJson Miembro(const std::string& json) {
  const std::optional<ValorJson> fila = AnalizaJson("{\"v\":" + json + "}");
  EXPECT_TRUE(fila && fila->EsObjeto()) << json;
  return fila->Objeto().Item("v");
}

}  // namespace

TEST(ReglasMotor, AWholeNumberEntersAStatementOnlyAsThatVeryNumber) {
  const struct {
    const char* json;  // a member of a cloud row
    const char* sql;   // what enters the statement, or "" when it does not convert
    long error;        // the error when it does not convert
  } casos[] = {
      {"3008", "3008", 0},
      {"3008.0", "3008", 0},
      {"\"3008\"", "3008", 0},
      {"-2147483648", "-2147483648", 0},
      {"2147483647", "2147483647", 0},
      {"null", "NULL", 0},
      {"\"  \"", "NULL", 0},
      {"3007.6", "", platform::kErrTypeMismatch},  // never rounded into another row's id
      {"\"3007.6\"", "", platform::kErrTypeMismatch},
      {"0.5", "", platform::kErrTypeMismatch},
      {"1e18", "", platform::kErrOverflow},  // the server would clamp it to 2147483647
      {"2147483648", "", platform::kErrOverflow},
      {"-2147483649", "", platform::kErrOverflow},
      {"\"99999999999999999999\"", "", platform::kErrOverflow},
      {"\"dos\"", "", platform::kErrTypeMismatch},
      {"[1]", "", platform::kErrTypeMismatch},
      {"{\"a\":1}", "", platform::kErrTypeMismatch},
      {"true", "", platform::kErrTypeMismatch},  // JSON true is not the number 1
      {"false", "", platform::kErrTypeMismatch},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.json);
    const ValorJson v = Miembro(c.json);
    if (c.error == 0) {
      EXPECT_EQ(motor::EnteroSQL(v), c.sql);
      if (std::string(c.sql) != "NULL") {
        EXPECT_EQ(motor::Id32(v), std::stol(c.sql));
      }
    } else {
      EXPECT_EQ(ErrorNumber([&] { motor::EnteroSQL(v); }), c.error);
      EXPECT_EQ(ErrorNumber([&] { motor::Id32(v); }), c.error);
    }
  }
  // Nor is a Boolean a text or a date.
  for (const char* json : {"true", "false", "[\"a\"]", "{}"}) {
    EXPECT_EQ(ErrorNumber([&] { motor::TextoJson(Miembro(json)); }), platform::kErrTypeMismatch)
        << json;
    EXPECT_EQ(ErrorNumber([&] { motor::TextoFecha(Miembro(json)); }), platform::kErrTypeMismatch)
        << json;
  }
  // A local value follows the same rule: a number from a wider column does not fit an INT.
  EXPECT_EQ(motor::EnteroSQL(Value::Integer(42)), "42");
  EXPECT_EQ(ErrorNumber([] { motor::EnteroSQL(Value::Integer(int64_t{1} << 40)); }),
            platform::kErrOverflow);
  EXPECT_EQ(ErrorNumber([] { motor::EnteroSQL(Value::Decimal(12.5)); }),
            platform::kErrTypeMismatch);
}

TEST(ReglasMotor, OnlyTheRecordsOwnDataMakesItBeSkipped) {
  const struct {
    long numero;
    bool nunca_pasara;  // the record is skipped with its line
    bool no_convierte;  // a value that does not convert, before any statement runs
    const char* que;
  } casos[] = {
      {platform::kErrTypeMismatch, true, true, "not a number, a fraction, not a date"},
      {platform::kErrOverflow, true, true, "out of its column's range"},
      {platform::kErrInvalidUseOfNull, true, true, "Null in a written column"},
      {1062, true, false, "duplicate key"},
      {1048, true, false, "Null in a NOT NULL column"},
      {1406, true, false, "too long"},
      {1264, true, false, "out of range"},
      {1690, true, false, "out of range in an expression"},
      {1292, true, false, "incorrect value"},
      {1366, true, false, "incorrect value for its column"},
      {1265, true, false, "data truncated"},
      {1451, true, false, "still referenced"},
      {1452, true, false, "foreign key"},
      {4025, true, false, "check constraint"},
      {1205, false, false, "lock wait time-out"},
      {1213, false, false, "deadlock"},
      {1317, false, false, "interrupted query"},
      {1114, false, false, "table full"},
      {1021, false, false, "disk full"},
      {1290, false, false, "read-only server"},
      {1836, false, false, "read-only mode"},
      {1040, false, false, "too many connections"},
      {1146, false, false, "missing table"},
      {1054, false, false, "missing column"},
      {1142, false, false, "command refused on the table"},
      {1044, false, false, "access to the database refused"},
      {1644, false, false, "a trigger's own signal"},
      {4031, false, false, "a client idle too long"},
      {2013, false, false, "a link lost mid-query"},
      {platform::kErrProviderFailure, false, false, "a lost link"},
      {platform::kErrObjectClosed, false, false, "a closed connection"},
      {platform::kErrSettingMissing, false, false, "a missing setting"},
      {platform::kErrObjectNotSet, false, false, "no reply"},
  };
  for (const auto& c : casos) {
    const platform::Error e(c.numero, "prueba", c.que);
    EXPECT_EQ(motor::NuncaPasara(e), c.nunca_pasara) << c.numero << " " << c.que;
    EXPECT_EQ(motor::NoConvierte(e), c.no_convierte) << c.numero << " " << c.que;
  }
}

namespace {

class ReglasMotorServidor : public EngineTest {};

}  // namespace

// A second client holds an uncommitted insert of message 2; the engine's session waits a second
// for its lock and gets the server's lock-wait error. That says nothing against message 2: the
// download ends there, inserts nothing past it, and the next run, with the lock gone, asks from
// the same mark and brings both.
TEST_F(ReglasMotorServidor, ALockWaitEndsTheDownloadAndNothingPastItIsInserted) {
  Run("nubalink", "INSERT INTO chat_app (id, mensaje) VALUES (1, 'uno')");
  Run("Cloud",
      "INSERT INTO chat_app (id, id_autoescuela, mensaje) VALUES (2, 7, 'dos'), (3, 7, 'tres')");
  school().Account().SetLockWaitTimeout(1);
  platform::db::Connection otro;
  otro.ConnectionString = MySqlConnectionString(school().Db("nubalink"));
  otro.Open();
  otro.Execute("START TRANSACTION");
  otro.Execute("INSERT INTO chat_app (id, mensaje) VALUES (2, 'sin confirmar')");

  EXPECT_FALSE(Corre(&clsCloud::sincronizar_chats));
  otro.Execute("ROLLBACK");
  otro.Close();
  EXPECT_EQ(Query("nubalink", "SELECT id FROM chat_app ORDER BY id"), (Filas{{"1"}}));
  EXPECT_EQ(Log().find("Registro omitido"), std::string::npos) << Log();

  sandbox().Statements(true);
  EXPECT_TRUE(Corre(&clsCloud::sincronizar_chats));
  EXPECT_EQ(sandbox().Statements(),
            std::vector<std::string>{"SELECT * FROM chat_app WHERE id > 1 AND id_autoescuela = 7"});
  EXPECT_EQ(Query("nubalink", "SELECT id, mensaje FROM chat_app ORDER BY id"),
            (Filas{{"1", "uno"}, {"2", "dos"}, {"3", "tres"}}));
}

// A row that the server refuses for its own data is skipped with its line, and the rows after it
// arrive: a check constraint refuses message 2 on the school side.
TEST_F(ReglasMotorServidor, ARowRefusedForItsOwnDataIsSkippedAndTheRestArrive) {
  Run("nubalink", "ALTER TABLE chat_app ADD CONSTRAINT sin_dos CHECK (mensaje <> 'dos')");
  Run("Cloud",
      "INSERT INTO chat_app (id, id_autoescuela, mensaje) VALUES (2, 7, 'dos'), (3, 7, 'tres')");
  EXPECT_TRUE(Corre(&clsCloud::sincronizar_chats));
  EXPECT_EQ(Query("nubalink", "SELECT id FROM chat_app ORDER BY id"), (Filas{{"3"}}));
  EXPECT_NE(Log().find("Registro omitido: chat_app id 2: error 4025, "), std::string::npos)
      << Log();
}
