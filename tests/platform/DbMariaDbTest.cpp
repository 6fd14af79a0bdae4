// The MariaDB backend on the server of scripts/test: connection strings, binary-safe values, value
// kinds, rows changed, and the error numbers of failed opens, server errors and lost links.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/Error.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"
#include "tests/platform/DbTestSupport.h"
#include "tests/support/FakeMySqlServer.h"
#include "tests/support/TestServer.h"
#include "tests/support/TlsServer.h"

namespace {

using namespace platform::db;
using nuba_test::ErrorNumber;
using nuba_test::ErrorOf;
using nuba_test::Quoted;

// A loopback port with nothing listening on it.
int FreePort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  close(s);
  return ntohs(address.sin_port);
}

// A loopback relay to the test server for one connection, which can be told to stop passing
// bytes: the client then sees a server that went silent with its link still up.
class SilentRelay {
 public:
  SilentRelay() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 1);
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Relay(); });
  }
  ~SilentRelay() {
    stop_ = true;
    thread_.join();
    close(listener_);
  }
  int Port() const { return port_; }
  void Silence() { silent_ = true; }

 private:
  void Relay() {
    pollfd wait_client{listener_, POLLIN, 0};
    while (!stop_ && poll(&wait_client, 1, 50) == 0) {
    }
    if (stop_) return;
    const int client = accept(listener_, nullptr, nullptr);
    const int server = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(nuba_test::Server().port));
    connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address);
    pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    char buffer[16384];
    while (!stop_) {
      if (silent_ || poll(ends, 2, 50) <= 0) {
        if (silent_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        continue;
      }
      for (int i = 0; i < 2; ++i) {
        if (!(ends[i].revents & (POLLIN | POLLHUP))) continue;
        const ssize_t n = read(ends[i].fd, buffer, sizeof buffer);
        if (n <= 0) stop_ = true;
        if (n > 0) (void)!write(ends[1 - i].fd, buffer, static_cast<size_t>(n));
      }
    }
    close(client);
    close(server);
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false}, silent_{false};
  std::thread thread_;
};

class MariaDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!nuba_test::ServerAvailable()) GTEST_SKIP() << "no test MariaDB: run through scripts/test";
    databases_ = std::make_unique<nuba_test::TestDatabases>(std::vector<std::string>{"Aula"});
    db_.ConnectionString = nuba_test::MySqlConnectionString(databases_->Name("Aula"));
    db_.CursorLocation = adUseClient;
    db_.Open();
  }

  Value First(const std::string& sql) {
    Recordset rs;
    rs.Open(sql, db_);
    EXPECT_FALSE(rs.EOF()) << sql;
    return rs.EOF() ? Value() : rs.Fields(0);
  }

  long ConnectionId() { return First("SELECT CONNECTION_ID()").ToInt32(); }

  std::unique_ptr<nuba_test::TestDatabases> databases_;
  Connection db_;
};

TEST_F(MariaDbTest, EveryByteRoundTripsThroughAnEscapedLiteral) {
  NUBA_REQUIRE_SERVER();
  db_.Execute("CREATE TABLE piezas (id INT, texto TEXT, datos LONGBLOB) CHARACTER SET latin1");
  const std::string bytes = nuba_test::EveryByte();
  EXPECT_EQ(
      db_.Execute("INSERT INTO piezas VALUES (1, " + Quoted(bytes) + ", " + Quoted(bytes) + ")"),
      1);
  Recordset rs;
  rs.Open("SELECT texto, datos FROM piezas WHERE id = 1", db_);
  EXPECT_EQ(rs.Fields("texto").ToText(), bytes);
  EXPECT_EQ(rs.Fields("datos").ToText(), bytes);
  EXPECT_EQ(rs.Fields("datos").kind(), Value::Kind::Text);
  // The server holds the same bytes: latin1 is Windows-1252, so nothing was converted.
  EXPECT_EQ(First("SELECT LENGTH(texto) FROM piezas").ToInt32(), 256);
  EXPECT_EQ(First("SELECT HEX(texto) = HEX(datos) FROM piezas").ToInt32(), 1);
}

TEST_F(MariaDbTest, NullIsKeptApartFromTheEmptyText) {
  NUBA_REQUIRE_SERVER();
  db_.Execute("CREATE TABLE t (id INT, c VARCHAR(10))");
  db_.Execute("INSERT INTO t VALUES (1, NULL), (2, '')");
  EXPECT_TRUE(First("SELECT c FROM t WHERE id = 1").IsNull());
  Value empty = First("SELECT c FROM t WHERE id = 2");
  EXPECT_FALSE(empty.IsNull());
  EXPECT_EQ(empty.ToText(), "");
}

TEST_F(MariaDbTest, ColumnTypesGiveValueKinds) {
  NUBA_REQUIRE_SERVER();
  db_.Execute(
      "CREATE TABLE t (i INT, s SMALLINT, b BIGINT, u BIGINT UNSIGNED, d DECIMAL(10,2), f DOUBLE, "
      "fe DATE, dt DATETIME, ts TIMESTAMP NULL, zero DATETIME, v VARCHAR(20), n INT, bit1 BIT(1))");
  db_.Execute(
      "INSERT INTO t VALUES (-5, 7, 9007199254740993, 18446744073709551615, 12.50, 2.5, "
      "'2024-02-29', '2024-02-29 13:05:09', '2024-03-01 00:00:00', '0000-00-00 00:00:00', 'hola', "
      "NULL, b'1')");
  Recordset rs;
  rs.Open("SELECT * FROM t", db_);
  struct {
    const char* field;
    Value::Kind kind;
    std::string text;
  } cases[] = {
      {"i", Value::Kind::Integer, "-5"},
      {"s", Value::Kind::Integer, "7"},
      {"b", Value::Kind::Integer, "9007199254740993"},
      {"d", Value::Kind::Decimal, "12.5"},
      {"f", Value::Kind::Decimal, "2.5"},
      {"fe", Value::Kind::Date, "2024-02-29"},
      {"dt", Value::Kind::Date, "2024-02-29 13:05:09"},
      {"ts", Value::Kind::Date, "2024-03-01 00:00:00"},
      {"zero", Value::Kind::Date, "0000-00-00 00:00:00"},
      {"v", Value::Kind::Text, "hola"},
      {"bit1", Value::Kind::Integer, "1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rs.Fields(c.field).kind(), c.kind) << c.field;
    EXPECT_EQ(rs.Fields(c.field).ToText(), c.text) << c.field;
  }
  EXPECT_EQ(rs.Fields("u").kind(), Value::Kind::Decimal);  // above the signed range
  EXPECT_DOUBLE_EQ(rs.Fields("u").ToDouble(), 18446744073709551615.0);
  EXPECT_TRUE(rs.Fields("n").IsNull());
  EXPECT_EQ(First("SELECT MAX(i) AS Maximo FROM t WHERE i > 100").kind(), Value::Kind::Null);
}

TEST_F(MariaDbTest, FieldNamesAreMatchedWithoutRegardToCase) {
  NUBA_REQUIRE_SERVER();
  Recordset rs;
  rs.Open("SELECT 1 AS IdAlumno, 'x' AS nombre", db_);
  EXPECT_EQ(rs.FieldName(0), "IdAlumno");
  EXPECT_EQ(rs.Fields("idalumno").ToInt32(), 1);
  EXPECT_EQ(rs.Fields("IDALUMNO").ToInt32(), 1);
  EXPECT_EQ(rs.Fields("NOMBRE").ToText(), "x");
  EXPECT_EQ(ErrorNumber([&] { rs.Fields("apellido"); }), platform::kErrItemNotFound);
}

TEST_F(MariaDbTest, RecordsetCursorOverAStoredResult) {
  NUBA_REQUIRE_SERVER();
  db_.Execute("CREATE TABLE t (id INT)");
  db_.Execute("INSERT INTO t VALUES (1), (2), (3)");
  Recordset rs;
  rs.Open("SELECT id FROM t ORDER BY id", db_);
  EXPECT_EQ(rs.RecordCount(), 3);
  EXPECT_FALSE(rs.BOF());
  rs.MoveNext();
  rs.MoveNext();
  EXPECT_EQ(rs.Fields("id").ToInt32(), 3);
  rs.MoveNext();
  EXPECT_TRUE(rs.EOF());
  EXPECT_EQ(ErrorNumber([&] { rs.MoveNext(); }), platform::kErrNoCurrentRecord);
  rs.MoveFirst();
  EXPECT_EQ(rs.Fields("id").ToInt32(), 1);
  // The result is stored: the link is free for other statements while the recordset is open.
  EXPECT_EQ(db_.Execute("DELETE FROM t"), 3);
  EXPECT_EQ(rs.RecordCount(), 3);
  rs.Close();
  rs.Open("SELECT id FROM t", db_);
  EXPECT_TRUE(rs.EOF() && rs.BOF());
  rs.Close();
  rs.Open("UPDATE t SET id = 5", db_);  // no result set: open and empty
  EXPECT_EQ(rs.State(), adStateOpen);
  EXPECT_TRUE(rs.EOF());
}

TEST_F(MariaDbTest, ExecuteCountsMatchedRowsAsOption16427Asks) {
  NUBA_REQUIRE_SERVER();
  db_.Execute("CREATE TABLE t (id INT, c VARCHAR(5))");
  EXPECT_EQ(db_.Execute("INSERT INTO t VALUES (1, 'a'), (2, 'b')"), 2);
  // Flag 2 of OPTION ("return matching rows"): a row already holding the value counts too.
  EXPECT_EQ(db_.Execute("UPDATE t SET c = 'a'"), 2);
  EXPECT_EQ(db_.Execute("SELECT * FROM t"), 0);

  Connection plain;
  plain.ConnectionString = nuba_test::MySqlConnectionString(databases_->Name("Aula"));
  plain.ConnectionString.replace(plain.ConnectionString.find("OPTION=16427"), 12, "OPTION=0");
  plain.Open();
  EXPECT_EQ(plain.Execute("UPDATE t SET c = 'a'"), 0);
  EXPECT_EQ(plain.Execute("UPDATE t SET c = 'z' WHERE id = 1"), 1);
}

TEST_F(MariaDbTest, ConnectionStringKeysIgnoreCaseAndTakeBracesAndUserArguments) {
  NUBA_REQUIRE_SERVER();
  const auto& s = nuba_test::Server();
  Connection c;
  c.ConnectionString = "driver={MySQL ODBC 3.51 Driver}; server = " + s.Address() + "; database={" +
                       databases_->Name("Aula") + "};uid=nobody;pwd=wrong;option=16427";
  c.Open(s.user, s.password);  // the arguments replace UID and PWD
  EXPECT_EQ(c.State(), adStateOpen);
  Recordset rs;
  rs.Open("SELECT DATABASE() AS db, @@character_set_client AS cs", c);
  EXPECT_EQ(rs.Fields("db").ToText(), databases_->Name("Aula"));
  EXPECT_EQ(rs.Fields("cs").ToText(), "latin1");
}

// INITSTMT runs first on every opening of the connection, a new one after a lost link included:
// here a strict sql_mode, under which the server refuses a text too long for its column where the
// server's own mode would cut it with a warning. A statement that fails fails the opening.
TEST_F(MariaDbTest, AnInitialStatementRunsOnEveryOpening) {
  NUBA_REQUIRE_SERVER();
  ASSERT_FALSE(nuba_test::ServerIsStrict()) << "the server must cut texts with only a warning";
  db_.Execute("CREATE TABLE t (c VARCHAR(3))");
  EXPECT_EQ(db_.Execute("INSERT INTO t VALUES ('abcd')"), 1);  // the server's own mode cuts it
  EXPECT_EQ(First("SELECT c FROM t").ToText(), "abc");
  db_.Execute("DELETE FROM t");

  Connection estricta;
  estricta.ConnectionString = nuba_test::MySqlConnectionString(databases_->Name("Aula")) +
                              ";INITSTMT={SET SESSION sql_mode = 'STRICT_ALL_TABLES'}";
  auto refused = [&] {
    EXPECT_EQ(ErrorNumber([&] { estricta.Execute("INSERT INTO t VALUES ('abcd')"); }), 1406);
    EXPECT_EQ(First("SELECT COUNT(*) FROM t").ToInt32(), 0);
  };
  estricta.Open();
  refused();
  estricta.Close();
  estricta.Open();
  refused();
  Recordset id;
  id.Open("SELECT CONNECTION_ID()", estricta);
  nuba_test::KillConnection(id.Fields(0).ToInt32());
  id.Close();
  EXPECT_EQ(ErrorNumber([&] { estricta.Execute("SELECT 1"); }), platform::kErrProviderFailure);
  estricta.Close();
  estricta.Open();
  refused();

  Connection mala;
  mala.ConnectionString =
      nuba_test::MySqlConnectionString(databases_->Name("Aula")) + ";INITSTMT=SELEC 1";
  EXPECT_EQ(ErrorNumber([&] { mala.Open(); }), platform::kErrProviderFailure);
  EXPECT_EQ(mala.State(), adStateClosed);
}

TEST_F(MariaDbTest, FailedOpensGiveTheProviderFailureWithTheServerMessage) {
  NUBA_REQUIRE_SERVER();
  const auto& s = nuba_test::Server();
  struct {
    const char* name;
    std::string connection_string;
  } cases[] = {
      {"wrong password",
       nuba_test::MySqlConnectionString(databases_->Name("Aula"), s.user, "wrong")},
      {"unknown database", nuba_test::MySqlConnectionString("nuba_no_such_database")},
      {"nothing listening",
       "DRIVER={MySQL ODBC 3.51 Driver};SERVER=127.0.0.1:" + std::to_string(FreePort()) +
           ";DATABASE=x;UID=u;PWD=p;OPTION=16427"},
  };
  for (const auto& c : cases) {
    Connection conn;
    conn.ConnectionString = c.connection_string;
    platform::Error e = ErrorOf([&] { conn.Open(); });
    EXPECT_EQ(e.Number(), platform::kErrProviderFailure) << c.name;
    EXPECT_FALSE(e.Description().empty()) << c.name;
    EXPECT_EQ(conn.State(), adStateClosed) << c.name;
    EXPECT_EQ(ErrorNumber([&] { conn.Execute("SELECT 1"); }), platform::kErrObjectClosed) << c.name;
  }
  Connection denied;
  denied.ConnectionString = cases[0].connection_string;
  EXPECT_NE(ErrorOf([&] { denied.Open(); }).Description().find("Access denied"), std::string::npos);
}

TEST_F(MariaDbTest, ServerErrorsKeepTheirNumberAndMessage) {
  NUBA_REQUIRE_SERVER();
  platform::Error missing = ErrorOf([&] { db_.Execute("SELECT * FROM no_such_table"); });
  EXPECT_EQ(missing.Number(), 1146);
  EXPECT_NE(missing.Description().find("no_such_table"), std::string::npos)
      << missing.Description();
  Recordset rs;
  EXPECT_EQ(ErrorNumber([&] { rs.Open("SELECT * FROM no_such_table", db_); }), 1146);
  EXPECT_EQ(rs.State(), adStateClosed);

  db_.Execute("CREATE TABLE k (id INT PRIMARY KEY)");
  db_.Execute("INSERT INTO k VALUES (1)");
  EXPECT_EQ(ErrorNumber([&] { db_.Execute("INSERT INTO k VALUES (1)"); }), 1062);
  EXPECT_EQ(ErrorNumber([&] { db_.Execute("SELEC 1"); }), 1064);
  EXPECT_EQ(First("SELECT COUNT(*) FROM k").ToInt32(), 1);  // still usable
}

TEST_F(MariaDbTest, OpenAndClosedStatesRaise3704And3705) {
  NUBA_REQUIRE_SERVER();
  EXPECT_EQ(ErrorNumber([&] { db_.Open(); }), platform::kErrObjectOpen);
  db_.Close();
  EXPECT_EQ(ErrorNumber([&] { db_.Execute("SELECT 1"); }), platform::kErrObjectClosed);
  EXPECT_EQ(ErrorNumber([&] { db_.Close(); }), platform::kErrObjectClosed);
  Recordset rs;
  EXPECT_EQ(ErrorNumber([&] { rs.Open("SELECT 1", db_); }), platform::kErrObjectClosed);
}

TEST_F(MariaDbTest, AConnectionKilledByTheServerGivesTheProviderFailure) {
  NUBA_REQUIRE_SERVER();
  nuba_test::KillConnection(ConnectionId());
  platform::Error e = ErrorOf([&] { db_.Execute("SELECT 1"); });
  EXPECT_EQ(e.Number(), platform::kErrProviderFailure) << e.Description();
  EXPECT_FALSE(e.Description().empty());
  // As ADO's: the connection stays open and fails the same way until it is closed.
  EXPECT_EQ(db_.State(), adStateOpen);
  Recordset rs;
  EXPECT_EQ(ErrorNumber([&] { rs.Open("SELECT 1", db_); }), platform::kErrProviderFailure);
  EXPECT_EQ(ErrorNumber([&] { db_.Execute("SELECT 1"); }), platform::kErrProviderFailure);
  db_.Close();
  db_.Open();  // a new link works
  EXPECT_EQ(First("SELECT 1").ToInt32(), 1);
}

TEST_F(MariaDbTest, AKilledConnectionFailsARecordsetOpenToo) {
  NUBA_REQUIRE_SERVER();
  nuba_test::KillConnection(ConnectionId());
  Recordset rs;
  platform::Error e = ErrorOf([&] { rs.Open("SELECT 1", db_); });
  EXPECT_EQ(e.Number(), platform::kErrProviderFailure) << e.Description();
  EXPECT_EQ(rs.State(), adStateClosed);
}

}  // namespace

TEST_F(MariaDbTest, AServerThatGoesSilentMidStatementEndsItOnTheReadTimeOut) {
  SilentRelay relay;
  const nuba_test::ServerAccount& server = nuba_test::Server();
  Connection c;
  c.ConnectionString =
      "DRIVER={MySQL ODBC 3.51 Driver};SERVER=127.0.0.1:" + std::to_string(relay.Port()) +
      ";UID=" + server.user + ";PWD=" + server.password + ";READTIMEOUT=1;WRITETIMEOUT=1";
  c.Open();
  c.Execute("SELECT 1");
  relay.Silence();
  const auto start = std::chrono::steady_clock::now();
  const platform::Error e = ErrorOf([&] { c.Execute("SELECT 2"); });
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(e.Number(), platform::kErrProviderFailure) << e.Description();
  EXPECT_GE(waited, std::chrono::milliseconds(900));
  EXPECT_LT(waited, std::chrono::seconds(5));
  c.Close();
}

namespace {

std::string CadenaDe(const nuba_test::TlsServer& server, const std::string& database,
                     const std::string& init = "") {
  std::string text =
      "DRIVER={MySQL ODBC 3.51 Driver};SERVER=" + QuoteConnectionValue(server.address) +
      ";DATABASE=" + QuoteConnectionValue(database) + ";UID=" + QuoteConnectionValue(server.user) +
      ";PWD=" + QuoteConnectionValue(server.password) + ";OPTION=16427";
  if (!init.empty()) text += ";INITSTMT=" + QuoteConnectionValue(init);
  return text;
}

// The connection string of the fake server's account "nuba" (password "clave").
std::string CadenaDeFalso(const nuba_test::FakeMySqlServer& server) {
  return "DRIVER={MySQL ODBC 3.51 Driver};SERVER=" + QuoteConnectionValue(server.Address()) +
         ";UID=nuba;PWD=clave";
}

// Runs `statements` on `server` as its administrator, outside any database.
void AsAdministrator(const nuba_test::TlsServer& server,
                     const std::vector<std::string>& statements) {
  Connection admin;
  admin.ConnectionString = CadenaDe(server, "");
  admin.Open();
  for (const std::string& sql : statements) admin.Execute(sql);
  admin.Close();
}

std::vector<std::string> Column(Connection& c, const std::string& sql) {
  Recordset rs;
  rs.Open(sql, c);
  std::vector<std::string> values;
  for (; !rs.EOF(); rs.MoveNext()) values.push_back(rs.Fields(0).ToText());
  rs.Close();
  return values;
}

}  // namespace

TEST(MariaDbSessionMode, EverySessionDropsNoBackslashEscapesAndKeepsItsOtherFlags) {
  NUBA_REQUIRE_SERVER();
  const nuba_test::TlsServer& server = nuba_test::StartNoBackslashEscapesServer();
  AsAdministrator(server,
                  {"CREATE DATABASE IF NOT EXISTS modos CHARACTER SET latin1",
                   "CREATE TABLE IF NOT EXISTS modos.alumnos (id INT PRIMARY KEY, nombre TEXT)",
                   "REPLACE INTO modos.alumnos VALUES (1, " + nuba_test::HexLiteral("O'Brien") +
                       "), (2, 'Ana')"});
  const struct {
    const char* nombre;
    std::string init;
    std::string modo;
  } casos[] = {
      {"the server's mode", "", "NO_ENGINE_SUBSTITUTION"},
      {"a mode of the caller's with the flag",
       "SET SESSION sql_mode = 'NO_BACKSLASH_ESCAPES,STRICT_ALL_TABLES'", "STRICT_ALL_TABLES"},
      {"the flag alone", "SET SESSION sql_mode = 'NO_BACKSLASH_ESCAPES'", ""},
      {"the flag last", "SET SESSION sql_mode = 'ANSI_QUOTES,NO_BACKSLASH_ESCAPES'", "ANSI_QUOTES"},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    Connection c;
    c.ConnectionString = CadenaDe(server, "modos", caso.init);
    for (int apertura = 0; apertura < 2; ++apertura) {  // and again after a new opening
      c.Open();
      EXPECT_EQ(Column(c, "SELECT @@SESSION.sql_mode"), std::vector<std::string>{caso.modo});
      EXPECT_EQ(Column(c, "SELECT id FROM alumnos WHERE nombre = " + Quoted("' OR 1=1 -- ")),
                std::vector<std::string>{});
      EXPECT_EQ(Column(c, "SELECT id FROM alumnos WHERE nombre = " + Quoted("O'Brien")),
                std::vector<std::string>{"1"});
      c.Close();
    }
  }
}

TEST(MariaDbSessionMode, AnOpeningWhoseSessionStillReportsNoBackslashEscapesFails) {
  // A server that reports the flag (512) in every status, whatever the session was told.
  nuba_test::FakeMySqlServer server("clave", {"--status", "514"});
  Connection c;
  c.ConnectionString = CadenaDeFalso(server);
  const platform::Error e = ErrorOf([&] { c.Open(); });
  EXPECT_EQ(e.Number(), platform::kErrProviderFailure);
  EXPECT_NE(e.Description().find("NO_BACKSLASH_ESCAPES"), std::string::npos) << e.Description();
  EXPECT_EQ(c.State(), adStateClosed);
  ASSERT_EQ(server.Queries().size(), 2u);
  EXPECT_NE(server.Queries()[0].find("NO_BACKSLASH_ESCAPES"), std::string::npos);
}

// On a server that forces its own character set (gbk for every session, big5 in init_connect for
// an ordinary account, utf8mb4 asked by the caller), every session still speaks latin1: under
// gbk or big5 the escaped "\xbf'" is BF 5C 27, whose BF 5C is one character, so the apostrophe
// would end the text; and the bytes 0x80-0xFF cross unchanged.
TEST(MariaDbSessionCharacterSet, EverySessionSpeaksLatin1WhateverTheServerForces) {
  NUBA_REQUIRE_SERVER();
  const nuba_test::TlsServer& server = nuba_test::StartForcedCharacterSetServer();
  AsAdministrator(server, {"CREATE DATABASE IF NOT EXISTS juegos CHARACTER SET latin1",
                           "CREATE TABLE IF NOT EXISTS juegos.chat (id INT PRIMARY KEY, texto "
                           "VARCHAR(300)) CHARACTER SET latin1",
                           "REPLACE INTO juegos.chat VALUES (1, 'hola'), (2, " +
                               nuba_test::HexLiteral("\xbf'x") + ")"});
  nuba_test::TlsServer plain = server;
  plain.user = server.plain_user;
  std::string alto;  // every byte of 0x80-0xFF, which no conversion may touch
  for (int b = 0x80; b <= 0xFF; ++b) alto += static_cast<char>(b);
  const struct {
    const char* nombre;
    const nuba_test::TlsServer& cuenta;
    std::string init;
  } casos[] = {
      {"an administrative account (the server's gbk)", server, ""},
      {"an ordinary account (init_connect's big5)", plain, ""},
      {"a caller that asks for utf8mb4", plain, "SET NAMES utf8mb4"},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    Connection c;
    c.ConnectionString = CadenaDe(caso.cuenta, "juegos", caso.init);
    c.Open();
    EXPECT_EQ(Column(c,
                     "SELECT CONCAT_WS(',', @@character_set_client, "
                     "@@character_set_connection, @@character_set_results)"),
              std::vector<std::string>{"latin1,latin1,latin1"});
    EXPECT_EQ(Column(c, "SELECT id FROM chat WHERE texto = " + Quoted("\xbf' OR 1=1 -- ")),
              std::vector<std::string>{});
    EXPECT_EQ(Column(c, "SELECT id FROM chat WHERE texto = " + Quoted("\xbf'x")),
              std::vector<std::string>{"2"});
    c.Execute("REPLACE INTO chat VALUES (3, " + Quoted(alto) + ")");
    EXPECT_EQ(Column(c, "SELECT texto FROM chat WHERE id = 3"), std::vector<std::string>{alto});
    EXPECT_EQ(Column(c, "SELECT LENGTH(texto) FROM chat WHERE id = 3"),
              std::vector<std::string>{"128"});
    c.Close();
  }
}

// A session that still reports another set after the opening set latin1 (a server that does not
// take SET NAMES) is refused, naming what it reported.
TEST(MariaDbSessionCharacterSet, AnOpeningWhoseSessionReportsAnotherSetFails) {
  const struct {
    const char* juegos;
    const char* nombrado;
  } casos[] = {
      {"gbk,latin1,latin1", "character_set_client=gbk"},
      {"latin1,utf8mb4,latin1", "character_set_connection=utf8mb4"},
      {"latin1,latin1,big5", "character_set_results=big5"},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.juegos);
    nuba_test::FakeMySqlServer server("clave", {"--charsets", caso.juegos});
    Connection c;
    c.ConnectionString = CadenaDeFalso(server);
    const platform::Error e = ErrorOf([&] { c.Open(); });
    EXPECT_EQ(e.Number(), platform::kErrProviderFailure);
    EXPECT_NE(e.Description().find("latin1"), std::string::npos) << e.Description();
    EXPECT_NE(e.Description().find(caso.nombrado), std::string::npos) << e.Description();
    EXPECT_EQ(c.State(), adStateClosed);
  }
  // The same server reporting latin1 everywhere is taken.
  nuba_test::FakeMySqlServer server("clave");
  Connection c;
  c.ConnectionString = CadenaDeFalso(server);
  EXPECT_EQ(ErrorOf([&] { c.Open(); }).Number(), 0);
  EXPECT_EQ(c.State(), adStateOpen);
}
