// The rules that every engine operation shares for values and errors: a whole number enters a
// statement only as that very number, only the record's own data makes a record be skipped, and
// any other error (a real lock wait on the test server among them) ends the operation with the
// record left for the next tick. On the school's server nothing is stored altered, and every
// downloaded date is checked as one.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "common/JSON.h"
#include "platform/Error.h"
#include "platform/db/Connection.h"
#include "platform/db/Value.h"
#include "platform/os/Encoding.h"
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
  // A local value follows the same rule, up to the exact bounds of an INT: a number from a wider
  // column does not fit one.
  const struct {
    Value valor;
    const char* sql;
    long error;
  } locales[] = {
      {Value::Integer(42), "42", 0},
      {Value::Integer(2147483647), "2147483647", 0},
      {Value::Integer(-2147483647 - 1), "-2147483648", 0},
      {Value::Integer(2147483648), "", platform::kErrOverflow},
      {Value::Integer(-2147483649), "", platform::kErrOverflow},
      {Value::Integer(int64_t{1} << 40), "", platform::kErrOverflow},
      {Value::Decimal(2147483647.0), "2147483647", 0},
      {Value::Decimal(-2147483648.0), "-2147483648", 0},
      {Value::Decimal(2147483648.0), "", platform::kErrOverflow},
      {Value::Decimal(-2147483649.0), "", platform::kErrOverflow},
      {Value::Decimal(12.5), "", platform::kErrTypeMismatch},
  };
  for (const auto& c : locales) {
    SCOPED_TRACE(c.valor.ToText());
    if (c.error == 0)
      EXPECT_EQ(motor::EnteroSQL(c.valor), c.sql);
    else
      EXPECT_EQ(ErrorNumber([&] { motor::EnteroSQL(c.valor); }), c.error);
  }
  // The text of a value that does not convert goes into a log line: shown printable and cut.
  try {
    motor::EnteroSQL(Value::Text("x\r\n" + std::string(100, 'y')));
    ADD_FAILURE() << "no error";
  } catch (const platform::Error& e) {
    EXPECT_EQ(e.Description(),
              "'x??" + std::string(37, 'y') + "...' no es un n" + platform::os::Ansi("ú") + "mero");
  }
}

// An id that a download stores a row under is that row's own: 0 would have the server choose
// one, and no cloud record carries 0 or less.
TEST(ReglasMotor, ADownloadedIdIsAboveZero) {
  EXPECT_EQ(motor::IdDescargado(Miembro("1")), 1);
  EXPECT_EQ(motor::IdDescargado(Miembro("2147483647")), 2147483647);
  EXPECT_EQ(motor::IdDescargado(Miembro("null")), std::nullopt);
  for (const char* json : {"0", "-1", "\"0\"", "-2147483648"})
    EXPECT_EQ(ErrorNumber([&] { motor::IdDescargado(Miembro(json)); }), platform::kErrTypeMismatch)
        << json;
}

// A cloud date may carry a fraction of a second: it is a date. The school's columns keep whole
// seconds, so the fraction is cut (never rounded up past the cloud's time); the comparison of
// newer-side-wins sees it whole.
TEST(ReglasMotor, ADateWithAFractionOfASecondIsADate) {
  const struct {
    const char* json;
    const char* guardada;   // TextoFecha, "" when it is no date
    const char* comparada;  // FechaComparable
  } casos[] = {
      {"\"2025-01-01 10:00:00.250\"", "2025-01-01 10:00:00", "2025-01-01 10:00:00.250"},
      {"\"2025-01-01 10:00:00.999999\"", "2025-01-01 10:00:00", "2025-01-01 10:00:00.999999"},
      {"\"2025-01-01T10:00:00.5\"", "2025-01-01 10:00:00", "2025-01-01 10:00:00.5"},
      {"\" 2025-1-1 9:5:7.0 \"", "2025-01-01 09:05:07", "2025-01-01 09:05:07.0"},
      {"\"2025-01-01 10:00:00\"", "2025-01-01 10:00:00", "2025-01-01 10:00:00"},
      {"\"2025-01-01 10:00:00.\"", "", ""},
      {"\"2025-01-01 10:00:00.2x\"", "", ""},
      {"\"2025-01-01 10:00.5\"", "", ""},  // a fraction goes with the seconds only
      {"\"2025-01-01 24:00:00\"", "", ""},
      {"\"2025-01-01 23:60:00\"", "", ""},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.json);
    const ValorJson v = Miembro(c.json);
    if (*c.guardada) {
      EXPECT_EQ(motor::TextoFecha(v), c.guardada);
      EXPECT_EQ(motor::FechaComparable(v), c.comparada);
    } else {
      EXPECT_EQ(ErrorNumber([&] { motor::TextoFecha(v); }), platform::kErrTypeMismatch);
      EXPECT_EQ(ErrorNumber([&] { motor::FechaComparable(v); }), platform::kErrTypeMismatch);
    }
  }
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

// On a server without strict mode an over-long text is cut, an out-of-range number clamped and a
// date the column cannot hold zeroed, each with only a warning. Such a row is not stored: its line
// is written, a cloud mark stays, and the good row after it arrives. The local columns are made
// narrower than the cloud's where the schema leaves no value the server would alter; the practice
// lessons are on MyISAM, where no transaction could undo a stored row.
TEST_F(ReglasMotorServidor, AValueTheSchoolsServerWouldAlterIsNeverStored) {
  ASSERT_FALSE(ServerIsStrict()) << "the server must alter values with only a warning";
  struct Caso {
    const char* que;
    void (clsCloud::*operacion)();
    std::vector<std::pair<std::string, std::string>> preparacion;  // {database, statement}
    std::string linea;       // the start of the skipped row's line
    std::string motivo;      // a piece of the server's refusal
    std::string guardadas;   // the local rows after the run
    Filas esperadas;         // the good row alone
    std::string marcas;      // the cloud marks after the run ("" where there are none)
    Filas marcas_esperadas;  // the refused row's kept, the good row's cleared
  } casos[] = {
      {"a user whose dni has 33 characters",
       &clsCloud::sincronizar_usuarios,
       {{"Cloud", "ALTER TABLE usuarios MODIFY dni VARCHAR(40)"},
        {"Cloud",
         "INSERT INTO usuarios (id, dni, nombre, id_autoescuela, actu_usuario, modificado) "
         "VALUES (21, REPEAT('1', 33), 'largo', 7, '2024-01-01 00:00:00', 1), "
         "(22, '22222222B', 'bueno', 7, '2024-01-01 00:00:00', 1)"}},
       "Registro omitido: usuarios id 21: error 1406, ",
       "Data too long for column 'dni'",
       "SELECT id, dni FROM usuarios",
       {{"22", "22222222B"}},
       "SELECT id, modificado FROM usuarios ORDER BY id",
       {{"21", "1"}, {"22", "0"}}},
      {"an answer's number out of its column's range",
       &clsCloud::sincronizar_encuestas,
       {{"nubalink", "ALTER TABLE encuesta_respuestas MODIFY valor TINYINT NULL"},
        {"Cloud",
         "INSERT INTO encuesta_respuestas (id_encuesta, id_autoescuela, orden, id_usuario, valor, "
         "fecha, id_online) VALUES (5, 7, 1, 9, 300, '2024-01-01 00:00:00', 31), "
         "(5, 7, 2, 9, 4, '2024-01-01 00:00:00', 32)"}},
       "Registro omitido: encuesta_respuestas id 31: ",
       "Out of range value for column 'valor'",
       "SELECT id_online, valor FROM encuesta_respuestas",
       {{"32", "4"}},
       "",
       {}},
      {"a message's date that its column cannot hold",
       &clsCloud::sincronizar_chats,
       {{"nubalink", "ALTER TABLE chat_app MODIFY fecha_hora TIMESTAMP NULL"},
        {"Cloud",
         "INSERT INTO chat_app (id, id_autoescuela, mensaje, fecha_hora) VALUES "
         "(41, 7, 'tarde', '2040-01-01 10:00:00'), (42, 7, 'hoy', '2024-01-01 10:00:00')"}},
       "Registro omitido: chat_app id 41: error 1292, ",
       "Incorrect datetime value: '2040-01-01 10:00:00'",
       "SELECT id, fecha_hora FROM chat_app",
       {{"42", "2024-01-01 10:00:00"}},
       "",
       {}},
      {"a lesson's text too long for its column, on MyISAM",
       &clsCloud::bajar_practicas,
       {{"nubalink",
         "ALTER TABLE clases_practicas MODIFY observaciones VARCHAR(10), ENGINE=MyISAM"},
        {"Cloud",
         "INSERT INTO clases_practicas (id, id_autoescuela, observaciones) VALUES "
         "(51, 7, 'demasiado larga'), (52, 7, 'corta')"}},
       "Registro omitido: clases_practicas id 51: error 1406, ",
       "Data too long for column 'observaciones'",
       "SELECT id, observaciones FROM clases_practicas",
       {{"52", "corta"}},
       "",
       {}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.que);
    TearDown();
    SetUp();
    for (const auto& [base, sentencia] : c.preparacion) Run(base, sentencia);
    EXPECT_TRUE(Corre(c.operacion));
    EXPECT_EQ(Query("nubalink", c.guardadas), c.esperadas);
    const std::string log = Log();
    const size_t linea = log.find(c.linea);
    EXPECT_NE(linea, std::string::npos) << log;
    EXPECT_NE(log.find(c.motivo, linea), std::string::npos) << log;
    if (!c.marcas.empty()) {
      EXPECT_EQ(Query("Cloud", c.marcas), c.marcas_esperadas);
    }
  }
}

// Every date that a download writes goes through the one date check: a date that is not one makes
// its row one that can never go through (its line, nothing stored), and the good rows after it
// arrive; a date with a fraction of a second is one, stored in its whole second. The date's text
// in the line is shown printable and cut, so that no date can write a line of its own. The cloud
// columns are texts here, so that they can hold what is no date.
TEST_F(ReglasMotorServidor, EveryDownloadedDateIsCheckedAsADate) {
  using Fila = std::function<std::string(const std::string& id, const std::string& fecha)>;
  struct Caso {
    const char* que;
    void (clsCloud::*operacion)();
    std::string columna_nube;  // the cloud's date column, made a text: "tabla.columna"
    Fila fila;                 // a cloud row of that id and date
    std::string guardadas;     // the local rows: id, date
  } casos[] = {
      {"a chat message", &clsCloud::sincronizar_chats, "chat_app.fecha_hora",
       [](auto& id, auto& f) {
         return "INSERT INTO chat_app (id, id_autoescuela, mensaje, fecha_hora) VALUES (" + id +
                ", 7, 'm', " + f + ")";
       },
       "SELECT id, fecha_hora FROM chat_app"},
      {"a lesson's start", &clsCloud::bajar_practicas, "clases_practicas.comienzo",
       [](auto& id, auto& f) {
         return "INSERT INTO clases_practicas (id, id_autoescuela, comienzo, fin) VALUES (" + id +
                ", 7, " + f + ", '2024-03-04 11:00:00')";
       },
       "SELECT id, comienzo FROM clases_practicas"},
      {"a lesson's end", &clsCloud::bajar_practicas, "clases_practicas.fin",
       [](auto& id, auto& f) {
         return "INSERT INTO clases_practicas (id, id_autoescuela, comienzo, fin) VALUES (" + id +
                ", 7, '2024-03-04 10:00:00', " + f + ")";
       },
       "SELECT id, fin FROM clases_practicas"},
      {"an install", &clsCloud::sincronizar_usuarios, "usuarios_instalado.fecha",
       [](auto& id, auto& f) {
         return "INSERT INTO usuarios_instalado VALUES (" + id + ", 1, 7, " + f + ")";
       },
       "SELECT id, fecha FROM usuarios_instalado"},
      {"a user", &clsCloud::sincronizar_usuarios, "usuarios.actu_usuario",
       [](auto& id, auto& f) {
         return "INSERT INTO usuarios (id, nombre, id_autoescuela, actu_usuario, modificado) "
                "VALUES (" +
                id + ", 'n', 7, " + f + ", 1)";
       },
       "SELECT id, actu_usuario FROM usuarios"},
      {"a survey answer", &clsCloud::sincronizar_encuestas, "encuesta_respuestas.fecha",
       [](auto& id, auto& f) {
         return "INSERT INTO encuesta_respuestas (id_encuesta, id_autoescuela, orden, id_usuario, "
                "valor, fecha, id_online) VALUES (5, 7, " +
                id + ", 9, 3, " + f + ", " + id + ")";
       },
       "SELECT id_online, fecha FROM encuesta_respuestas"},
      {"a survey suggestion", &clsCloud::sincronizar_encuestas, "encuesta_sugerencias.fecha",
       [](auto& id, auto& f) {
         return "INSERT INTO encuesta_sugerencias (id_encuesta, id_autoescuela, id_usuario, fecha, "
                "sugerencia, id_online) VALUES (5, 7, " +
                id + ", " + f + ", 's', " + id + ")";
       },
       "SELECT id_online, fecha FROM encuesta_sugerencias"},
  };
  const std::string forjada = "x\r\nRegistro omitido: usuarios id 1: forjado";
  const std::pair<std::string, std::string> malas[] = {{"1", "2026-02-30 10:00:00"},
                                                       {"2", "garbage"},
                                                       {"5", "2026-02-28 24:00:00"},
                                                       {"6", forjada},
                                                       {"7", std::string(5000, '2')}};
  const std::string en_la_linea[] = {"2026-02-30 10:00:00", "garbage", "2026-02-28 24:00:00",
                                     "x??Registro omitido: usuarios id 1: forj...",
                                     std::string(40, '2') + "..."};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.que);
    TearDown();
    SetUp();
    const size_t punto = c.columna_nube.find('.');
    const std::string tabla = c.columna_nube.substr(0, punto);
    Run("Cloud",
        "ALTER TABLE " + tabla + " MODIFY " + c.columna_nube.substr(punto + 1) + " TEXT NULL");
    for (const auto& [id, fecha] : malas) Run("Cloud", c.fila(id, "'" + fecha + "'"));
    Run("Cloud", c.fila("3", "'2026-02-28 10:00:00'"));
    Run("Cloud", c.fila("4", "'2026-02-28 10:00:00.999'"));
    EXPECT_TRUE(Corre(c.operacion));
    EXPECT_EQ(Query("nubalink", c.guardadas + " ORDER BY 1"),
              (Filas{{"3", "2026-02-28 10:00:00"}, {"4", "2026-02-28 10:00:00"}}));
    const std::string log = Log();
    for (size_t i = 0; i < std::size(malas); ++i) {
      const size_t linea = log.find("Registro omitido: " + tabla + " id " + malas[i].first + ": ");
      ASSERT_NE(linea, std::string::npos) << log;
      const size_t fin = log.find("\r\n", linea);
      EXPECT_EQ(log.substr(linea, fin - linea).find("'" + en_la_linea[i] + "' no es una fecha"),
                log.substr(linea, fin - linea).find('\''))
          << log.substr(linea, fin - linea);
    }
    EXPECT_EQ(log.find("\nRegistro omitido: usuarios id 1: forjado"), std::string::npos) << log;
  }
}

// The highest local id of a table that only grows is read from one row, however many rows the
// table holds: the server's own count of the rows it read of the table (its user statistics)
// stays near one for a run over 20 000 local rows, where reading the whole selection would count
// them all, on every tick.
TEST_F(ReglasMotorServidor, AHighWaterMarkReadsOneRowHoweverLongTheTable) {
  struct Caso {
    const char* tabla;
    const char* filas;  // the local rows, filled before the run
    void (clsCloud::*operacion)();
  };
  const Caso casos[] = {
      {"chat_app",
       "INSERT INTO chat_app (id, id_autoescuela, mensaje) SELECT seq, 7, 'm' "
       "FROM seq_1_to_20000",
       &clsCloud::sincronizar_chats},
      {"usuarios_instalado",
       "INSERT INTO usuarios_instalado (id, id_usuario, id_autoescuela) SELECT seq, 1, 7 "
       "FROM seq_1_to_20000",
       &clsCloud::sincronizar_usuarios},
  };
  Run("nubalink", "SET GLOBAL userstat = 1");
  const auto leidas = [&](const std::string& tabla) {
    const Filas f = Query("nubalink",
                          "SELECT ROWS_READ FROM information_schema.TABLE_STATISTICS WHERE "
                          "TABLE_SCHEMA = DATABASE() AND TABLE_NAME = '" +
                              tabla + "'");
    return f.empty() ? 0L : std::stol(f[0][0]);
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.tabla);
    Run("nubalink", c.filas);
    const long antes = leidas(c.tabla);
    EXPECT_TRUE(Corre(c.operacion));
    EXPECT_LT(leidas(c.tabla) - antes, 10);
  }
}
