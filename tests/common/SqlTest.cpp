// The SQL routines on the real MariaDB of scripts/test and on SQLite files standing in for Access.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/ProgramVariant.h"
#include "common/SQL.h"
#include "platform/Error.h"
#include "platform/os/Encoding.h"
#include "tests/support/Scoped.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestServer.h"
#include "tests/support/TlsServer.h"

using namespace nuba_test;
using platform::os::Ansi;

namespace {

// The bytes that the escaping rule must carry: apostrophe, backslash, NUL and the top half.
std::string AwkwardText() {
  std::string s = "O'Brien \\ C:\\datos ";
  s.push_back('\0');
  s += " fin ";
  for (int c = 128; c < 256; ++c) s.push_back(static_cast<char>(c));
  return s;
}

class SqlOnMariaDb : public ::testing::Test {
 protected:
  void SetUp() override {
    NUBA_REQUIRE_SERVER();
    dbs_ = std::make_unique<TestDatabases>(std::vector<std::string>{"Aula"});
    db_ = dbs_->Name("Aula");
    AdminExecute(
        "CREATE TABLE t (id INT PRIMARY KEY, nombre VARCHAR(255) NULL, dato BLOB NULL, "
        "n INT NULL)",
        db_);
    ASSERT_TRUE(ConectaMySQL(conn_, db_, Server().Address(), Server().user, Server().password));
  }
  void TearDown() override {
    if (conn_.State() == platform::db::adStateOpen) conn_.Close();
  }
  long ConnectionId() {
    Recordset rs;
    rs.Open("SELECT CONNECTION_ID() AS id", conn_);
    long id = rs.Fields("id").ToInt32();
    rs.Close();
    return id;
  }

  std::unique_ptr<TestDatabases> dbs_;
  std::string db_;
  Connection conn_;
  ScopedScriptedFrontEnd ui_;
};

}  // namespace

TEST(EscapaMySQL, EscapesOnlyBetweenTheEnclosingCharacters) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"'O'Brien'", "'O\\'Brien'"},
      {"'C:\\datos'", "'C:\\\\datos'"},
      {"''", "''"},
      {"'", "'"},
      {"", ""},
      {"'a\"b\tc'", "'a\"b\tc'"},             // double quotes and controls pass unchanged
      {std::string("'a\0b'", 5), "'a\\0b'"},  // NUL becomes backslash zero
      {"'\xF1\xE9'", "'\xF1\xE9'"},           // non-ASCII letters pass unchanged
      {"\\x\\", "\\x\\"},                     // the first and last characters are never escaped
  };
  for (const auto& c : cases) EXPECT_EQ(EscapaMySQL(c.in), c.out) << c.in;
}

TEST_F(SqlOnMariaDb, ConsultaBuildsItsClausesInOrderAndLeavesBlankOnesOut) {
  AdminExecute("INSERT INTO t (id, nombre) VALUES (1,'a'),(2,'b'),(3,'b')", db_);
  const struct {
    std::string condicion, campos, orden, grupo, texto;
  } cases[] = {
      {"", "", "", "", "SELECT * FROM t"},
      {"   ", " ", "  ", "   ", "SELECT * FROM t"},
      {"id > 1", "", "", "", "SELECT * FROM t WHERE id > 1"},
      {"", "nombre, COUNT(*) c", "nombre DESC", "nombre",
       "SELECT nombre, COUNT(*) c FROM t GROUP BY nombre ORDER BY nombre DESC"},
      {" id > 0", "id", "id", "", "SELECT id FROM t WHERE  id > 0 ORDER BY id"},
  };
  for (const auto& c : cases) {
    Recordset rs;
    EXPECT_TRUE(Consulta(rs, conn_, "t", c.condicion, c.campos, c.orden, c.grupo));
    EXPECT_EQ(rs.Source, c.texto);
    CierraRecordset(rs);
  }
  Recordset rs;
  ASSERT_TRUE(Consulta(rs, conn_, "t", "", "nombre, COUNT(*) c", "nombre DESC", "nombre"));
  EXPECT_EQ(rs.Fields("NOMBRE").ToText(), "b");  // first row, names without regard to case
  EXPECT_EQ(rs.Fields("c").ToInt32(), 2);
  CierraRecordset(rs);
}

TEST_F(SqlOnMariaDb, ConsultaWithoutRowsIsFalseAndLeavesTheRecordsetOpen) {
  Recordset rs;
  EXPECT_FALSE(Consulta(rs, conn_, "t", "id = 99"));
  EXPECT_EQ(rs.State(), platform::db::adStateOpen);
  EXPECT_TRUE(rs.EOF());
  CierraRecordset(rs);
  EXPECT_EQ(rs.State(), platform::db::adStateClosed);
  CierraRecordset(rs);  // the synchroniser's build leaves a closed recordset alone
}

TEST_F(SqlOnMariaDb, ConsultaErrorsGoToTheCaller) {
  Recordset rs;
  try {
    Consulta(rs, conn_, "no_such_table");
    FAIL() << "no error";
  } catch (const platform::Error& e) {
    EXPECT_EQ(e.Number(), 1146);
    EXPECT_NE(e.Description().find("no_such_table"), std::string::npos);
  }
}

TEST_F(SqlOnMariaDb, UpdaterBuildRaisesWhenClosingAClosedRecordset) {
  SetProgramVariant(ProgramVariant::Updater);
  Recordset rs;
  EXPECT_THROW(CierraRecordset(rs), platform::Error);
  SetProgramVariant(ProgramVariant::Synchroniser);
}

TEST_F(SqlOnMariaDb, InsertaEscapesTextValuesAndPassesTheRestUnchanged) {
  EXPECT_TRUE(Inserta("t", {"id", "n", "nombre"}, {"5", "NULL", "'a'b'"}, conn_));
  EXPECT_TRUE(Inserta("t", {"id"}, {"6"}, conn_));
  auto rows = AdminQuery("SELECT id, n, nombre FROM t ORDER BY id", db_);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"5", "\\N", "a'b"}));
  EXPECT_EQ(rows[1], (std::vector<std::string>{"6", "\\N", "\\N"}));
  EXPECT_TRUE(ui_.front.messages.empty());
}

TEST_F(SqlOnMariaDb, AwkwardBytesArriveUnchanged) {
  const std::string text = AwkwardText();
  ASSERT_TRUE(
      Inserta("t", {"id", "nombre", "dato"}, {"1", "'" + text + "'", "'" + text + "'"}, conn_));
  Recordset rs;
  ASSERT_TRUE(Consulta(rs, conn_, "t", "id = 1"));
  EXPECT_EQ(rs.Fields("nombre").ToText(), text);
  EXPECT_EQ(rs.Fields("dato").ToText(), text);
  CierraRecordset(rs);
  // The same value, escaped, also works as a condition: it finds the row and changes nothing else.
  EXPECT_EQ(ValorCampo(conn_, "t", "id", "nombre = " + EscapaMySQL("'" + text + "'")), "1");
}

TEST_F(SqlOnMariaDb, InsertaShowsItsNoticeAfterTheInsert) {
  EXPECT_TRUE(Inserta("t", {"id"}, {"1"}, conn_, "Guardado"));
  ASSERT_EQ(ui_.front.messages.size(), 1u);
  EXPECT_EQ(ui_.front.messages[0].text, "Guardado");
  EXPECT_EQ(ui_.front.messages[0].Icon(), 0);
}

TEST_F(SqlOnMariaDb, InsertaFailsQuietlyOnOtherErrors) {
  EXPECT_TRUE(Inserta("t", {"id"}, {"1"}, conn_, ""));
  EXPECT_FALSE(Inserta("t", {"id"}, {"1"}, conn_, "Guardado"));  // duplicate key
  EXPECT_FALSE(Inserta("t", {"id", "n"}, {"2"}, conn_));         // a column without a value
  EXPECT_FALSE(Inserta("nope", {"id"}, {"2"}, conn_));
  EXPECT_TRUE(ui_.front.messages.empty());
}

TEST_F(SqlOnMariaDb, InsertaOnAClosedConnectionWithoutDataSourceTellsAndFails) {
  conn_.Close();
  EXPECT_FALSE(Inserta("t", {"id"}, {"1"}, conn_));
  ASSERT_EQ(ui_.front.messages.size(), 1u);
  EXPECT_EQ(ui_.front.messages[0].text, "Error,falta la DSN en la llamada a la funcion");
}

TEST_F(SqlOnMariaDb, InsertaAfterALostLinkTellsTheUserAndRunsTheStatementAgain) {
  KillConnection(ConnectionId());
  EXPECT_TRUE(Inserta("t", {"id", "nombre"}, {"7", "'x'"}, conn_));
  ASSERT_EQ(ui_.front.messages.size(), 1u);
  EXPECT_EQ(ui_.front.messages[0].text,
            Ansi("Rodalvia Campus ha perdido la conexión con el servidor, AVISE A SU PROFESOR/A"));
  EXPECT_EQ(ui_.front.messages[0].Icon(), platform::ui::vbCritical);
  EXPECT_EQ(AdminQuery("SELECT COUNT(*) FROM t WHERE id = 7", db_)[0][0], "1");
}

TEST_F(SqlOnMariaDb, InsertaGivesUpWhenTheServerStaysAway) {
  // An account of its own that is dropped after the link is lost, so no reopening can succeed.
  AdminExecute("CREATE USER 'gone'@'127.0.0.1' IDENTIFIED BY 'pw'");
  AdminExecute("GRANT ALL ON `" + db_ + "`.* TO 'gone'@'127.0.0.1'");
  Connection c;
  ASSERT_TRUE(ConectaMySQL(c, db_, Server().Address(), "gone", "pw"));
  Recordset rs;
  rs.Open("SELECT CONNECTION_ID() AS id", c);
  const long id = rs.Fields("id").ToInt32();
  rs.Close();
  AdminExecute("DROP USER 'gone'@'127.0.0.1'");
  KillConnection(id);
  EXPECT_FALSE(Inserta("t", {"id"}, {"8"}, c));
  EXPECT_EQ(ui_.front.messages.size(), 4u);  // the first failure and three retries
  EXPECT_EQ(AdminQuery("SELECT COUNT(*) FROM t", db_)[0][0], "0");
}

TEST_F(SqlOnMariaDb, ActualizaRunsAndShowsItsNoticeWithTheVariantsTitle) {
  AdminExecute("INSERT INTO t (id, n) VALUES (1, 0), (2, 0)", db_);
  platform::ui::SetAppTitle("1.0.6 Nubalink");
  EXPECT_TRUE(Actualiza(conn_, "t", "n = 5", "id = 2", "Hecho"));
  EXPECT_TRUE(Actualiza(conn_, "t", "nombre = 'z'", "  "));  // blank condition: every row
  EXPECT_EQ(AdminQuery("SELECT n, nombre FROM t ORDER BY id", db_),
            (std::vector<std::vector<std::string>>{{"0", "z"}, {"5", "z"}}));
  SetProgramVariant(ProgramVariant::Updater);
  EXPECT_TRUE(Actualiza(conn_, "t", "n = 6", "", "Hecho"));
  SetProgramVariant(ProgramVariant::Synchroniser);
  ASSERT_EQ(ui_.front.messages.size(), 2u);
  EXPECT_EQ(ui_.front.messages[0].title, "1.0.6 Nubalink");
  EXPECT_EQ(ui_.front.messages[1].title, "Rodalvia Campus");
  EXPECT_THROW(Actualiza(conn_, "nope", "n = 1"), platform::Error);
}

TEST_F(SqlOnMariaDb, MaximoCampoIsZeroWhenThereIsNothingToFind) {
  EXPECT_EQ(MaximoCampo(conn_, "t", "id"), 0);
  AdminExecute("INSERT INTO t (id, n) VALUES (3, -4), (9, -2)", db_);
  EXPECT_EQ(MaximoCampo(conn_, "t", "id"), 9);
  EXPECT_EQ(MaximoCampo(conn_, "t", "id", "id < 5"), 3);
  EXPECT_EQ(MaximoCampo(conn_, "t", "id", "id > 100"), 0);
  EXPECT_EQ(MaximoCampo(conn_, "t", "n"), 0);  // negative
  EXPECT_EQ(MaximoCampo(conn_, "nope", "id"), 0);
}

TEST_F(SqlOnMariaDb, ValorCampoIsEmptyForNullAndBlankValues) {
  AdminExecute("INSERT INTO t (id, nombre) VALUES (1, NULL), (2, '   '), (3, ' x ')", db_);
  EXPECT_EQ(ValorCampo(conn_, "t", "nombre", "id = 1"), "");
  EXPECT_EQ(ValorCampo(conn_, "t", "nombre", "id = 2"), "");
  EXPECT_EQ(ValorCampo(conn_, "t", "nombre", "id = 3"), " x ");
  EXPECT_EQ(ValorCampo(conn_, "t", "nombre", "id = 4"), "");
}

TEST_F(SqlOnMariaDb, AnadeColumnaIgnoresAColumnThatExists) {
  AnadeColumna(conn_, "t", "e", "int(3) NOT NULL default '0'");
  AnadeColumna(conn_, "t", "e", "int(3) NOT NULL default '0'");
  AnadeColumna(conn_, "nope", "e", "int");
  EXPECT_EQ(AdminQuery("SELECT COUNT(*) FROM information_schema.columns WHERE table_schema = '" +
                       db_ + "' AND table_name = 't' AND column_name = 'e'")[0][0],
            "1");
}

TEST(ConectaMySQL, ReportsFailureWithoutShowingAnything) {
  NUBA_REQUIRE_SERVER();
  ScopedScriptedFrontEnd ui;
  Connection c;
  EXPECT_FALSE(ConectaMySQL(c, "", Server().Address(), Server().user, "wrong password"));
  EXPECT_FALSE(ConectaMySQL(c, "", "127.0.0.1:1", Server().user, Server().password));
  EXPECT_TRUE(ui.front.messages.empty());
  EXPECT_TRUE(ConectaMySQL(c, "", Server().Address(), Server().user, Server().password));
  EXPECT_EQ(c.CursorLocation, platform::db::adUseClient);
  EXPECT_NE(c.ConnectionString.find(";OPTION=16427"), std::string::npos);
}

TEST(ConectaMySQL, NoValueAddsOrChangesAKeyAndAPasswordOfAnyCharactersLogsIn) {
  NUBA_REQUIRE_SERVER();
  for (const std::string password : {"a;b", "{abre", "cierra}", "dos}}llaves", "{todo}", " delante",
                                     "detras ", "a=b;UID=root", "} ;DATABASE=otra"}) {
    SCOPED_TRACE(password);
    const std::string user = UniqueUser("cadena");
    AdminExecute("CREATE USER '" + user + "'@'127.0.0.1' IDENTIFIED BY " + TextoSQL(password));
    Connection c;
    EXPECT_TRUE(ConectaMySQL(c, "", Server().Address(), user, password));
    if (c.State() == platform::db::adStateOpen) {
      Recordset rs;
      rs.Open("SELECT CURRENT_USER() AS u", c);
      EXPECT_EQ(rs.Fields("u").ToText(), user + "@127.0.0.1");
      rs.Close();
      c.Close();
    }
    AdminExecute("DROP USER '" + user + "'@'127.0.0.1'");
  }

  // A server address read from data (the update server's, from a token row) cannot name another
  // database, nor drop the certificate authority of the settings: such an address opens nothing.
  TestDatabases dbs({"Propia", "Otra"});
  TempFolder folder;
  MakeTlsCertificates(folder.Path());
  const struct {
    const char* nombre;
    std::string servidor, ca;
  } casos[] = {
      {"another database", Server().Address() + ";DATABASE=" + dbs.Name("Otra"), ""},
      {"no authority", Server().Address() + ";SSLCA=", folder.File("ca.pem")},
      {"a braced key", Server().Address() + "};SSLCA={", folder.File("ca.pem")},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    Connection c;
    EXPECT_FALSE(ConectaMySQL(c, dbs.Name("Propia"), caso.servidor, Server().user,
                              Server().password, caso.ca));
    EXPECT_EQ(c.State(), platform::db::adStateClosed);
  }
  // The authority holds: the plain server, which offers no TLS, is refused with it.
  Connection c;
  EXPECT_FALSE(ConectaMySQL(c, dbs.Name("Propia"), Server().Address(), Server().user,
                            Server().password, folder.File("ca.pem")));
}

namespace {

// An SQLite file standing in for the school's Access database.
class SqlOnAccess : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = folder_.File("escuela.mdb");
    platform::db::Connection init;
    WriteFile(path_, "");
    init.ConnectionString =
        "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path_ + ";User Id=admin;Password=;";
    init.Open();
    init.Execute("CREATE TABLE TipoServidor (Tipo INTEGER, Ruta TEXT(255))");
    init.Close();
  }
  TempFolder folder_;
  std::string path_;
  ScopedScriptedFrontEnd ui_;
};

}  // namespace

TEST_F(SqlOnAccess, ConectaAccessDSNOpensTheFileThroughItsDataSource) {
  Connection c;
  ConectaAccessDSN(c, path_, "Escuel", "");
  EXPECT_EQ(c.ConnectionString, "PWD= {};DSN={Escuel}");
  EXPECT_EQ(c.CursorLocation, platform::db::adUseClient);
  const std::string text = AwkwardText();
  ASSERT_TRUE(Inserta("TipoServidor", {"Tipo", "Ruta"}, {"1", "'" + text + "'"}, c));
  AnadeColumna(c, "TipoServidor", "token", "TEXT(100)");
  AnadeColumna(c, "TipoServidor", "token", "TEXT(100)");
  Recordset rs;
  ASSERT_TRUE(Consulta(rs, c, "TipoServidor"));
  EXPECT_EQ(rs.Fields("Ruta").ToText(), text);
  EXPECT_TRUE(rs.Fields("token").IsNull());
  CierraRecordset(rs);
  EXPECT_EQ(ValorCampo(c, "TipoServidor", "Tipo", "Ruta = " + EscapaMySQL("'" + text + "'")), "1");
  EXPECT_EQ(MaximoCampo(c, "TipoServidor", "Tipo"), 1);
  EXPECT_TRUE(ui_.front.messages.empty());
}

TEST_F(SqlOnAccess, ConectaAccessDSNEndsTheProgramWhenTheFileCannotBeOpened) {
  ScopedEndProgramThrows end;
  platform::ui::SetAppTitle("1.0.6 Nubalink");
  Connection c;
  const std::string missing = folder_.File("missing.mdb");
  try {
    ConectaAccessDSN(c, missing, "Escuel", "");
    FAIL() << "the program went on";
  } catch (const ProgramEnded& e) {
    EXPECT_NE(e.status, 0);
  }
  ASSERT_EQ(ui_.front.messages.size(), 1u);
  EXPECT_EQ(ui_.front.messages[0].text,
            Ansi("No podrá seguir ejecutando su aplicación, ") + missing);
  EXPECT_EQ(ui_.front.messages[0].Icon(), platform::ui::vbCritical);
  EXPECT_EQ(ui_.front.messages[0].title, "1.0.6 Nubalink");
}
