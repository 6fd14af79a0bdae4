// The SQLite stand-in for Access files: the three connection string forms, data source names,
// literals read by the backslash rule, binary-safe texts, Null, value kinds and error numbers.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/Error.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"
#include "platform/os/Encoding.h"
#include "tests/platform/DbTestSupport.h"
#include "tests/support/TempFolder.h"

namespace {

using namespace platform::db;
using nuba_test::ErrorNumber;
using nuba_test::ErrorOf;
using nuba_test::Quoted;

std::string DriverString(const std::string& path) {
  return "Driver={Microsoft Access Driver (*.mdb)};Dbq=" + path + ";Uid=Admin;Pwd=secret;";
}
std::string ProviderString(const std::string& path) {
  return "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path + ";User Id=admin;Password=;";
}

// A fresh database file (an empty file is an empty SQLite database) and a connection open on it.
class SqliteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = folder_.File("school.mdb");
    nuba_test::WriteFile(path_, "");
    db_.ConnectionString = DriverString(path_);
    db_.Open();
  }

  // The value of the first field of the first row of `sql`.
  Value First(const std::string& sql) {
    Recordset rs;
    rs.Open(sql, db_);
    EXPECT_FALSE(rs.EOF()) << sql;
    Value v = rs.EOF() ? Value() : rs.Fields(0);
    rs.Close();
    return v;
  }

  nuba_test::TempFolder folder_;
  std::string path_;
  Connection db_;
};

TEST_F(SqliteTest, TheThreeAccessFormsOpenTheSameFile) {
  db_.Execute("CREATE TABLE alumnos (id INTEGER, nombre TEXT)");
  db_.Execute("INSERT INTO alumnos (id, nombre) VALUES (1, 'Ana')");

  RegisterDataSource("NubaTestDsn", "Microsoft Access Driver (*.mdb)", "DBQ=" + path_);
  const std::string forms[] = {DriverString(path_), ProviderString(path_),
                               "PWD= secret;DSN=NubaTestDsn", "PWD= ;DSN=nubatestdsn"};
  for (const auto& form : forms) {
    Connection c;
    c.ConnectionString = form;
    c.Open();
    EXPECT_EQ(c.State(), adStateOpen) << form;
    Recordset rs;
    rs.Open("SELECT nombre FROM alumnos WHERE id = 1", c);
    ASSERT_FALSE(rs.EOF()) << form;
    EXPECT_EQ(rs.Fields("nombre").ToText(), "Ana") << form;
    rs.Close();
    c.Close();
    EXPECT_EQ(c.State(), adStateClosed);
  }
}

TEST_F(SqliteTest, RegisteringADataSourceAgainRewritesIt) {
  const std::string other = folder_.File("other.mdb");
  nuba_test::WriteFile(other, "");
  {
    Connection c;
    c.ConnectionString = DriverString(other);
    c.Open();
    c.Execute("CREATE TABLE marca (cual TEXT)");
    c.Execute("INSERT INTO marca VALUES ('other')");
  }
  db_.Execute("CREATE TABLE marca (cual TEXT)");
  db_.Execute("INSERT INTO marca VALUES ('first')");

  auto which = [] {
    Connection c;
    c.ConnectionString = "PWD= x;DSN=NubaRewritten";
    c.Open();
    Recordset rs;
    rs.Open("SELECT cual FROM marca", c);
    return rs.Fields("cual").ToText();
  };
  RegisterDataSource("NubaRewritten", "Microsoft Access Driver (*.mdb)", "DBQ=" + path_);
  EXPECT_EQ(which(), "first");
  RegisterDataSource("NubaRewritten", "Microsoft Access Driver (*.mdb)", "DBQ=" + other);
  EXPECT_EQ(which(), "other");
}

TEST_F(SqliteTest, QuotedValuesAreTakenWholeAndABrokenOrRepeatedStringOpensNothing) {
  db_.Execute("CREATE TABLE marca (cual TEXT)");
  db_.Execute("INSERT INTO marca VALUES ('first')");
  // A file whose path holds everything that ends a plain value or a quoted one.
  const std::string odd = folder_.File(" a;b}c{d=e} .mdb");
  nuba_test::WriteFile(odd, "");
  {
    Connection c;
    c.ConnectionString = DriverString(QuoteConnectionValue(odd));
    c.Open();
    c.Execute("CREATE TABLE marca (cual TEXT)");
    c.Execute("INSERT INTO marca VALUES ('odd')");
  }
  RegisterDataSource("NubaQuoted", "Microsoft Access Driver (*.mdb)",
                     "DBQ=" + QuoteConnectionValue(odd));
  const struct {
    std::string cadena;
    const char* cual;  // the file it opens; nullptr: it opens nothing
  } casos[] = {
      {"Driver={Microsoft Access Driver (*.mdb)};Dbq=" + QuoteConnectionValue(odd) +
           ";Uid=Admin;Pwd=" + QuoteConnectionValue("x;y}z") + ";",
       "odd"},
      {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source = " + QuoteConnectionValue(odd) +
           " ;User Id=admin;Password={};",
       "odd"},
      {"PWD= {};DSN={NubaQuoted}", "odd"},
      {DriverString(path_), "first"},  // the plain form, as the Parts write it
      // A key given twice, whichever copy would have held.
      {DriverString(path_) + "Dbq=" + QuoteConnectionValue(odd) + ";", nullptr},
      {"Provider=Microsoft.Jet.OLEDB.4.0;DATA SOURCE=" + path_ + ";data source=" + odd, nullptr},
      {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source={" + path_, nullptr},  // no closing brace
      {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source={" + path_ + "}x;", nullptr},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.cadena);
    Connection c;
    c.ConnectionString = caso.cadena;
    const platform::Error e = ErrorOf([&] { c.Open(); });
    if (!caso.cual) {
      EXPECT_EQ(e.Number(), platform::kErrProviderFailure);
      EXPECT_EQ(c.State(), adStateClosed);
      continue;
    }
    ASSERT_EQ(e.Number(), 0) << e.Description();
    Recordset rs;
    rs.Open("SELECT cual FROM marca", c);
    EXPECT_EQ(rs.Fields("cual").ToText(), caso.cual);
  }
}

TEST_F(SqliteTest, AnUnknownDataSourceOrMissingFileFails) {
  Connection c;
  c.ConnectionString = "PWD= x;DSN=NubaNeverRegistered";
  EXPECT_EQ(ErrorNumber([&] { c.Open(); }), platform::kErrProviderFailure);
  EXPECT_EQ(c.State(), adStateClosed);

  const std::string missing = folder_.File("missing.mdb");
  for (const auto& form : {DriverString(missing), ProviderString(missing)}) {
    Connection m;
    m.ConnectionString = form;
    platform::Error e = ErrorOf([&] { m.Open(); });
    EXPECT_EQ(e.Number(), platform::kErrProviderFailure) << form;
    EXPECT_NE(e.Description().find("missing.mdb"), std::string::npos) << e.Description();
    EXPECT_EQ(m.State(), adStateClosed);
  }
  EXPECT_FALSE(std::filesystem::exists(missing)) << "Open must not create the file";

  RegisterDataSource("NubaMissingFile", "Microsoft Access Driver (*.mdb)", "DBQ=" + missing);
  c.ConnectionString = "PWD= x;DSN=NubaMissingFile";
  EXPECT_EQ(ErrorNumber([&] { c.Open(); }), platform::kErrProviderFailure);

  const std::string junk = folder_.File("junk.mdb");
  nuba_test::WriteFile(junk, std::string(4096, 'x'));
  c.ConnectionString = DriverString(junk);
  EXPECT_EQ(ErrorNumber([&] { c.Open(); }), platform::kErrProviderFailure);
}

TEST_F(SqliteTest, EveryByteRoundTripsThroughAnEscapedLiteral) {
  db_.Execute("CREATE TABLE piezas (id INTEGER, datos TEXT)");
  const std::string bytes = nuba_test::EveryByte();
  EXPECT_EQ(db_.Execute("INSERT INTO piezas (id, datos) VALUES (1, " + Quoted(bytes) + ")"), 1);
  Value v = First("SELECT datos FROM piezas WHERE id = 1");
  EXPECT_EQ(v.kind(), Value::Kind::Text);
  EXPECT_EQ(v.ToText(), bytes);
  EXPECT_EQ(First("SELECT COUNT(*) FROM piezas WHERE datos = " + Quoted(bytes)).ToInt32(), 1);
}

TEST_F(SqliteTest, TextsAreStoredAsUtf8) {
  db_.Execute("CREATE TABLE t (c TEXT)");
  db_.Execute("INSERT INTO t VALUES (" + Quoted(platform::os::Ansi("año €")) + ")");
  EXPECT_EQ(First("SELECT hex(c) FROM t").ToText(), "61C3B16F20E282AC");
  EXPECT_EQ(First("SELECT c FROM t").ToText(), platform::os::Ansi("año €"));
}

struct LiteralCase {
  const char* name;
  std::string literal;  // as written in the statement
  std::string stored;   // the text that must arrive
};

TEST_F(SqliteTest, LiteralsAreReadByTheBackslashRule) {
  db_.Execute("CREATE TABLE t (id INTEGER, c TEXT)");
  const LiteralCase cases[] = {
      {"apostrophe", Quoted("O'Brien"), "O'Brien"},
      {"backslash", Quoted("C:\\datos"), "C:\\datos"},
      {"NUL", Quoted(std::string("a\0b", 3)), std::string("a\0b", 3)},
      {"doubled apostrophe", "'it''s'", "it's"},
      {"two apostrophes", Quoted("''"), "''"},
      {"lone apostrophe", Quoted("'"), "'"},
      {"empty", "''", ""},
      {"other escape", "'\\q'", "q"},
      {"newline escape", "'a\\nb'", "a\nb"},
      {"double quote", "'say \"hi\"'", "say \"hi\""},
      {"question mark", "'why?'", "why?"},
      {"injection", Quoted("x' OR '1'='1"), "x' OR '1'='1"},
      {"comment inside", Quoted("a -- b /* c"), "a -- b /* c"},
  };
  int id = 0;
  for (const auto& c : cases) {
    ++id;
    EXPECT_EQ(
        db_.Execute("INSERT INTO t (id, c) VALUES (" + std::to_string(id) + ", " + c.literal + ")"),
        1)
        << c.name;
    EXPECT_EQ(First("SELECT c FROM t WHERE id = " + std::to_string(id)).ToText(), c.stored)
        << c.name;
  }
  // An escaped value that looks like a condition is only a value: it matches no row.
  EXPECT_EQ(First("SELECT COUNT(*) FROM t WHERE c = " + Quoted("nothing' OR '1'='1")).ToInt32(), 0);
  EXPECT_EQ(db_.Execute("DELETE FROM t WHERE c = " + Quoted("x' OR '1'='1")), 1);
  EXPECT_EQ(First("SELECT COUNT(*) FROM t").ToInt32(), static_cast<int>(std::size(cases)) - 1);
}

TEST_F(SqliteTest, QuotedIdentifiersAreLeftAlone) {
  db_.Execute("CREATE TABLE `tabla rara` (\"it's\" TEXT, `o'k` TEXT, [x'y] TEXT)");
  db_.Execute("INSERT INTO `tabla rara` (\"it's\", `o'k`, [x'y]) VALUES ('a', 'b', 'c')");
  Recordset rs;
  rs.Open("SELECT \"it's\", `o'k`, [x'y], 'lit' AS `al'ias` FROM `tabla rara`", db_);
  ASSERT_EQ(rs.FieldCount(), 4);
  EXPECT_EQ(rs.FieldName(0), "it's");
  EXPECT_EQ(rs.Fields("it's").ToText(), "a");
  EXPECT_EQ(rs.Fields("O'K").ToText(), "b");
  EXPECT_EQ(rs.Fields(2).ToText(), "c");
  EXPECT_EQ(rs.Fields("al'ias").ToText(), "lit");
}

TEST_F(SqliteTest, NullIsKeptApartFromTheEmptyText) {
  db_.Execute("CREATE TABLE t (id INTEGER, c TEXT)");
  db_.Execute("INSERT INTO t VALUES (1, NULL)");
  db_.Execute("INSERT INTO t VALUES (2, '')");
  EXPECT_TRUE(First("SELECT c FROM t WHERE id = 1").IsNull());
  Value empty = First("SELECT c FROM t WHERE id = 2");
  EXPECT_FALSE(empty.IsNull());
  EXPECT_EQ(empty.kind(), Value::Kind::Text);
  EXPECT_EQ(empty.ToText(), "");
}

TEST_F(SqliteTest, ValueKindsFollowStorageClasses) {
  db_.Execute("CREATE TABLE t (i INTEGER, r REAL, s TEXT, b BLOB, n TEXT)");
  db_.Execute("INSERT INTO t VALUES (42, 2.5, 'x', X'00FF41', NULL)");
  Recordset rs;
  rs.Open("SELECT * FROM t", db_);
  EXPECT_EQ(rs.Fields("i").kind(), Value::Kind::Integer);
  EXPECT_EQ(rs.Fields("i").ToInt32(), 42);
  EXPECT_EQ(rs.Fields("r").kind(), Value::Kind::Decimal);
  EXPECT_EQ(rs.Fields("r").ToText(), "2.5");
  EXPECT_EQ(rs.Fields("s").kind(), Value::Kind::Text);
  EXPECT_EQ(rs.Fields("b").kind(), Value::Kind::Text);
  EXPECT_EQ(rs.Fields("b").ToText(), std::string("\0\xFF"
                                                 "A",
                                                 3));
  EXPECT_TRUE(rs.Fields("n").IsNull());
  // A number written as a literal reaches a numeric column as a number (column affinity).
  db_.Execute("INSERT INTO t (i) VALUES ('7')");
  EXPECT_EQ(First("SELECT COUNT(*) FROM t WHERE i = '7'").ToInt32(), 1);
}

TEST_F(SqliteTest, AddColumnWorksOnceAndFailsWhenTheColumnExists) {
  db_.Execute("CREATE TABLE t (id INTEGER)");
  db_.Execute("ALTER TABLE t ADD COLUMN nota TEXT(100)");
  db_.Execute("ALTER TABLE t ADD COLUMN estado TEXT(10) DEFAULT 'it\\'s'");
  db_.Execute("INSERT INTO t (id) VALUES (1)");
  EXPECT_EQ(First("SELECT estado FROM t").ToText(), "it's");
  platform::Error e = ErrorOf([&] { db_.Execute("ALTER TABLE t ADD COLUMN nota TEXT(100)"); });
  EXPECT_EQ(e.Number(), platform::kErrCommandFailed);
  EXPECT_NE(e.Description().find("nota"), std::string::npos) << e.Description();
}

TEST_F(SqliteTest, ErrorsCarryNumbersAndSqliteMessages) {
  platform::Error missing = ErrorOf([&] { db_.Execute("SELECT * FROM no_such_table"); });
  EXPECT_EQ(missing.Number(), platform::kErrCommandFailed);
  EXPECT_NE(missing.Description().find("no_such_table"), std::string::npos);
  EXPECT_EQ(ErrorNumber([&] { db_.Execute("SELEC 1"); }), platform::kErrCommandFailed);
  EXPECT_EQ(ErrorNumber([&] { db_.Execute("SELECT 1; SELECT 2"); }), platform::kErrCommandFailed);
  db_.Execute("CREATE TABLE k (id INTEGER PRIMARY KEY)");
  db_.Execute("INSERT INTO k VALUES (1)");
  EXPECT_EQ(ErrorNumber([&] { db_.Execute("INSERT INTO k VALUES (1)"); }), -2147217873);
  // The connection is still usable after a failed statement.
  EXPECT_EQ(First("SELECT COUNT(*) FROM k").ToInt32(), 1);
}

TEST_F(SqliteTest, OpenAndClosedStatesRaise3704And3705) {
  EXPECT_EQ(ErrorNumber([&] { db_.Open(); }), platform::kErrObjectOpen);
  db_.Close();
  EXPECT_EQ(db_.State(), adStateClosed);
  EXPECT_EQ(ErrorNumber([&] { db_.Execute("SELECT 1"); }), platform::kErrObjectClosed);
  EXPECT_EQ(ErrorNumber([&] { db_.Close(); }), platform::kErrObjectClosed);
  Recordset rs;
  EXPECT_EQ(ErrorNumber([&] { rs.Open("SELECT 1", db_); }), platform::kErrObjectClosed);
  EXPECT_EQ(rs.State(), adStateClosed);
  db_.Open();  // a closed connection opens again
  EXPECT_EQ(db_.State(), adStateOpen);
}

TEST_F(SqliteTest, ExecuteGivesTheRowsChanged) {
  db_.Execute("CREATE TABLE t (id INTEGER, c TEXT)");
  EXPECT_EQ(db_.Execute("INSERT INTO t VALUES (1, 'a')"), 1);
  EXPECT_EQ(db_.Execute("INSERT INTO t VALUES (2, 'a')"), 1);
  EXPECT_EQ(db_.Execute("UPDATE t SET c = 'b' WHERE c = 'a'"), 2);
  EXPECT_EQ(db_.Execute("SELECT * FROM t"), 0);
  EXPECT_EQ(db_.Execute("CREATE TABLE u (id INTEGER)"), 0);
  EXPECT_EQ(db_.Execute("DELETE FROM t"), 2);
}

TEST_F(SqliteTest, APathInWindows1252NamesAUtf8File) {
  const std::string ansi_path = folder_.Path() + "/" + platform::os::Ansi("año.mdb");
  nuba_test::WriteFile(folder_.File("año.mdb"), "");
  Connection c;
  c.ConnectionString = ProviderString(ansi_path);
  c.Open();
  c.Execute("CREATE TABLE t (id INTEGER)");
  EXPECT_GT(std::filesystem::file_size(folder_.File("año.mdb")), 0u);
}

}  // namespace
