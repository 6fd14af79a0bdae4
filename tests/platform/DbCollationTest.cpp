// Text comparison on both backends: the same statements select the same rows, in the same order,
// from MariaDB (latin1_swedish_ci) and from the SQLite stand-in; case, accents, trailing blanks,
// and LIKE with "_", "%" and their backslash escapes.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"
#include "platform/os/Encoding.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestServer.h"

namespace {

using namespace platform::db;
using platform::os::Ansi;

class Collation : public ::testing::Test {
 protected:
  void SetUp() override {
    NUBA_REQUIRE_SERVER();
    databases_ = std::make_unique<nuba_test::TestDatabases>(std::vector<std::string>{"Aula"});
    mariadb_.ConnectionString = nuba_test::MySqlConnectionString(databases_->Name("Aula"));
    mariadb_.Open();
    const std::string path = folder_.File("school.mdb");
    nuba_test::WriteFile(path, "");
    sqlite_.ConnectionString = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path + ";";
    sqlite_.Open();
    for (Connection* db : {&mariadb_, &sqlite_}) {
      db->Execute("CREATE TABLE t (id INTEGER, c VARCHAR(20))");
      db->Execute(
          Ansi("INSERT INTO t VALUES (1, 'Peña'), (2, 'PENA'), (3, 'abc'), (4, 'ABD'), "
               "(5, 'a_b'), (6, 'a%b'), (7, 'axb'), (8, 'Ábc ')"));
      // A column added later compares the same way.
      db->Execute("ALTER TABLE t ADD COLUMN d VARCHAR(20)");
      db->Execute("UPDATE t SET d = c");
    }
  }

  // The ids that `sql` selects, in its order: "1,2".
  static std::string Ids(Connection& db, const std::string& sql) {
    Recordset rs;
    rs.Open(sql, db, adOpenStatic);
    std::string ids;
    for (; !rs.EOF(); rs.MoveNext()) ids += (ids.empty() ? "" : ",") + rs.Fields(0).ToText();
    rs.Close();
    return ids;
  }

  nuba_test::TempFolder folder_;
  std::unique_ptr<nuba_test::TestDatabases> databases_;
  Connection mariadb_;
  Connection sqlite_;
};

}  // namespace

TEST_F(Collation, TextsCompareAlikeOnBothBackends) {
  struct Caso {
    std::string sql;  // WHERE and ORDER BY of a SELECT id FROM t
    std::string ids;
  };
  const Caso casos[] = {
      {"WHERE c = 'ABC' ORDER BY id", "3,8"},  // case, an accent and trailing blanks ignored
      {Ansi("WHERE c = 'peña' ORDER BY id"), "1,2"},
      {"WHERE c < 'ABC' ORDER BY id", "6"},
      {"WHERE c IN ('ABD', 'AXB') ORDER BY id", "4,7"},
      {"WHERE 'abd' = c ORDER BY id", "4"},
      {"WHERE c LIKE 'A_B' ORDER BY id", "5,6,7"},
      {"WHERE c LIKE 'a\\_b' ORDER BY id", "5"},  // \_ is the character itself
      {"WHERE c LIKE 'a\\%b' ORDER BY id", "6"},
      {"WHERE c LIKE 'a|%b' ESCAPE '|' ORDER BY id", "6"},
      {"WHERE c LIKE 'AB%' ORDER BY id", "3,4,8"},
      {"WHERE c LIKE 'abc' ORDER BY id", "3"},  // LIKE keeps trailing blanks
      {"WHERE c NOT LIKE '%b%' ORDER BY id", "1,2"},
      {"WHERE c LIKE 'PE_A' ORDER BY id", "1,2"},
      {"ORDER BY c, id", "6,3,8,4,7,5,1,2"},
      {"ORDER BY d DESC, id", "1,2,5,7,4,3,8,6"},
      {"WHERE d = 'abc' ORDER BY id", "3,8"},
  };
  for (const Caso& caso : casos) {
    const std::string sql = "SELECT id FROM t " + caso.sql;
    EXPECT_EQ(Ids(mariadb_, sql), caso.ids) << "MariaDB: " << sql;
    EXPECT_EQ(Ids(sqlite_, sql), caso.ids) << "SQLite: " << sql;
  }
  // GROUP BY puts the texts that compare equal together.
  const std::string grupos = "SELECT COUNT(*) FROM t GROUP BY c ORDER BY MIN(id)";
  EXPECT_EQ(Ids(mariadb_, grupos), "2,2,1,1,1,1");
  EXPECT_EQ(Ids(sqlite_, grupos), Ids(mariadb_, grupos));
}
