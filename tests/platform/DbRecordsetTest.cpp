// Recordset's static cursor: EOF and BOF, MoveFirst and MoveNext, RecordCount, field lookup by
// name and index, and its own open and closed states. Run on an SQLite file; the cursor is the
// same for both backends.
#include <gtest/gtest.h>

#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"
#include "platform/os/Encoding.h"
#include "tests/platform/DbTestSupport.h"
#include "tests/support/TempFolder.h"

namespace {

using namespace platform::db;
using nuba_test::ErrorNumber;

class RecordsetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    nuba_test::WriteFile(folder_.File("r.mdb"), "");
    db_.ConnectionString = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + folder_.File("r.mdb") +
                           ";User Id=admin;Password=;";
    db_.Open();
    db_.Execute("CREATE TABLE profesores (Id INTEGER, Nombre TEXT)");
    for (int i = 1; i <= 3; ++i)
      db_.Execute("INSERT INTO profesores VALUES (" + std::to_string(i) + ", 'P" +
                  std::to_string(i) + "')");
  }

  nuba_test::TempFolder folder_;
  Connection db_;
};

TEST_F(RecordsetTest, WalksTheRowsAndComesBackWithMoveFirst) {
  Recordset rs;
  rs.Open("SELECT * FROM profesores ORDER BY Id", db_, adOpenStatic);
  EXPECT_EQ(rs.State(), adStateOpen);
  EXPECT_EQ(rs.RecordCount(), 3);
  EXPECT_FALSE(rs.BOF());
  EXPECT_FALSE(rs.EOF());
  std::vector<int> ids;
  while (!rs.EOF()) {
    ids.push_back(rs.Fields("Id").ToInt32());
    rs.MoveNext();
  }
  EXPECT_EQ(ids, (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(rs.EOF());
  EXPECT_FALSE(rs.BOF());
  EXPECT_EQ(ErrorNumber([&] { rs.MoveNext(); }), platform::kErrNoCurrentRecord);
  EXPECT_EQ(ErrorNumber([&] { rs.Fields("Id"); }), platform::kErrNoCurrentRecord);
  rs.MoveFirst();
  EXPECT_FALSE(rs.EOF());
  EXPECT_EQ(rs.Fields(1).ToText(), "P1");
  EXPECT_EQ(rs.RecordCount(), 3);
}

TEST_F(RecordsetTest, AnEmptyResultIsAtBothEnds) {
  Recordset rs;
  rs.Open("SELECT * FROM profesores WHERE Id > 10", db_);
  EXPECT_TRUE(rs.EOF());
  EXPECT_TRUE(rs.BOF());
  EXPECT_EQ(rs.RecordCount(), 0);
  EXPECT_EQ(rs.FieldCount(), 2);
  EXPECT_EQ(ErrorNumber([&] { rs.MoveFirst(); }), platform::kErrNoCurrentRecord);
  EXPECT_EQ(ErrorNumber([&] { rs.Fields(0); }), platform::kErrNoCurrentRecord);
}

TEST_F(RecordsetTest, FieldsAreFoundWithoutRegardToCase) {
  Recordset rs;
  rs.Open("SELECT Id, Nombre FROM profesores WHERE Id = 2", db_);
  EXPECT_EQ(rs.FieldName(0), "Id");
  for (const char* name : {"Id", "ID", "id", "iD"}) EXPECT_EQ(rs.Fields(name).ToInt32(), 2) << name;
  EXPECT_EQ(rs.Fields("NOMBRE").ToText(), "P2");
  EXPECT_EQ(ErrorNumber([&] { rs.Fields("Apellido"); }), platform::kErrItemNotFound);
  EXPECT_EQ(ErrorNumber([&] { rs.Fields(2); }), platform::kErrItemNotFound);
  EXPECT_EQ(ErrorNumber([&] { rs.Fields(-1); }), platform::kErrItemNotFound);
  EXPECT_EQ(ErrorNumber([&] { rs.FieldName(5); }), platform::kErrItemNotFound);
}

TEST_F(RecordsetTest, FieldNamesFoldWindows1252Letters) {
  Recordset rs;
  rs.Open("SELECT Nombre AS " + platform::os::Ansi("Contraseña") + " FROM profesores", db_);
  EXPECT_EQ(rs.Fields(platform::os::Ansi("CONTRASEÑA")).ToText(), "P1");
}

TEST_F(RecordsetTest, OpenAndCloseStates) {
  Recordset rs;
  EXPECT_EQ(rs.State(), adStateClosed);
  EXPECT_EQ(ErrorNumber([&] { rs.Close(); }), platform::kErrObjectClosed);
  EXPECT_EQ(ErrorNumber([&] { rs.EOF(); }), platform::kErrObjectClosed);
  EXPECT_EQ(ErrorNumber([&] { rs.RecordCount(); }), platform::kErrObjectClosed);
  EXPECT_EQ(ErrorNumber([&] { rs.Fields("Id"); }), platform::kErrObjectClosed);
  rs.Source = "SELECT * FROM profesores";
  rs.Open("", db_);  // the Source property when no statement is given
  EXPECT_EQ(rs.RecordCount(), 3);
  EXPECT_EQ(ErrorNumber([&] { rs.Open("SELECT 1", db_); }), platform::kErrObjectOpen);
  rs.Close();
  EXPECT_EQ(rs.State(), adStateClosed);
  rs.Open("SELECT 1 AS uno", db_);  // a closed recordset opens again
  EXPECT_EQ(rs.Fields("uno").ToInt32(), 1);
}

TEST_F(RecordsetTest, AStatementWithoutRowsRunsAndLeavesAnOpenEmptyRecordset) {
  Recordset rs;
  rs.Open("UPDATE profesores SET Nombre = 'X' WHERE Id = 1", db_);
  EXPECT_EQ(rs.State(), adStateOpen);
  EXPECT_TRUE(rs.EOF());
  EXPECT_TRUE(rs.BOF());
  EXPECT_EQ(rs.FieldCount(), 0);
  rs.Close();
  rs.Open("SELECT Nombre FROM profesores WHERE Id = 1", db_);
  EXPECT_EQ(rs.Fields(0).ToText(), "X");
}

TEST_F(RecordsetTest, AFailedOpenLeavesTheRecordsetClosed) {
  Recordset rs;
  EXPECT_NE(ErrorNumber([&] { rs.Open("SELECT * FROM nada", db_); }), 0);
  EXPECT_EQ(rs.State(), adStateClosed);
}

}  // namespace
