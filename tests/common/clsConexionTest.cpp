// The connection descriptor and the unattended retry of Access openings, on real servers and
// files, with the manual clock standing in for the 30-second waits.
#include <gtest/gtest.h>

#include <chrono>

#include "common/SQL.h"
#include "common/clsConexion.h"
#include "platform/Error.h"
#include "platform/ui/EventLoop.h"
#include "tests/support/Scoped.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestServer.h"

using namespace nuba_test;
using namespace std::chrono;
namespace ui = platform::ui;

namespace {

long ConnectionId(Connection& c) {
  Recordset rs;
  rs.Open("SELECT CONNECTION_ID() AS id", c);
  const long id = rs.Fields("id").ToInt32();
  rs.Close();
  return id;
}

clsConexion MySqlDescriptor(const std::string& database) {
  clsConexion d;
  d.BaseDatos = database;
  d.DireccionIP = Server().Address();
  d.usuario = Server().user;
  d.Contraseña = Server().password;
  d.Tipo = "MYSQL";
  return d;
}

clsConexion AccessDescriptor(const std::string& path, const std::string& password) {
  clsConexion d;
  d.BaseDatos = path;
  d.Contraseña = password;
  d.Tipo = "ACCESS";
  return d;
}

}  // namespace

TEST(clsConexion, BuildsTheConnectionStringOfItsKind) {
  clsConexion d;
  d.BaseDatos = "Aula";
  d.DireccionIP = "10.0.0.5";
  d.usuario = "u";
  d.Contraseña = "p";
  const struct {
    std::string tipo, contraseña, ca, cadena;
  } cases[] = {
      {"MYSQL", "p", "",
       "DRIVER={MySQL ODBC 3.51 Driver};SERVER={10.0.0.5};DATABASE={Aula};UID={u};PWD={p};"
       "OPTION=16427"},
      // A certificate authority makes the server show a certificate of it.
      {"MYSQL", "p", "/etc/ca;1.pem",
       "DRIVER={MySQL ODBC 3.51 Driver};SERVER={10.0.0.5};DATABASE={Aula};UID={u};PWD={p};"
       "OPTION=16427;SSLCA={/etc/ca;1.pem}"},
      // Every value quoted, a "}" inside doubled: no value can end its piece.
      {"MYSQL", "p};DATABASE={x", "",
       "DRIVER={MySQL ODBC 3.51 Driver};SERVER={10.0.0.5};DATABASE={Aula};UID={u};"
       "PWD={p}};DATABASE={x};OPTION=16427"},
      {"ACCESS", "p", "", "Driver={Microsoft Access Driver (*.mdb)};Dbq={Aula};Uid=Admin;Pwd={p};"},
      {"ACCESS", "", "",
       "Provider=Microsoft.Jet.OLEDB.4.0;Data Source={Aula};User Id=admin;Password={};"},
      {"mysql", "p", "", ""},
  };
  for (const auto& c : cases) {
    d.Tipo = c.tipo;
    d.Contraseña = c.contraseña;
    d.CertificadosCA = c.ca;
    EXPECT_EQ(d.CadenaConexion(), c.cadena) << c.tipo;
  }
}

TEST(clsConexion, AnUnknownKindOpensNothingAndLeavesTheConnectionAsItWas) {
  NUBA_REQUIRE_SERVER();
  clsConexion d = MySqlDescriptor("");
  Connection c;
  for (const char* tipo : {"mysql", "", "Access"}) {
    d.Tipo = tipo;
    d.AbreConexion(c);
    EXPECT_EQ(c.State(), platform::db::adStateClosed) << tipo;
  }
  d.Tipo = "MYSQL";
  d.AbreConexion(c);
  const long id = ConnectionId(c);
  d.Tipo = "mysql";
  d.AbreConexion(c);  // an open connection stays open and is not reopened
  EXPECT_EQ(ConnectionId(c), id);
}

TEST(clsConexion, OpeningAnOpenConnectionClosesAndReopensIt) {
  NUBA_REQUIRE_SERVER();
  clsConexion d = MySqlDescriptor("");
  Connection c;
  d.AbreConexion(c);
  const long first = ConnectionId(c);
  d.AbreConexion(c);
  EXPECT_NE(ConnectionId(c), first);
  EXPECT_EQ(c.CursorLocation, platform::db::adUseClient);
  d.CierraConexion(c);
  EXPECT_EQ(c.State(), platform::db::adStateClosed);
  d.CierraConexion(c);  // closing a closed connection does nothing
}

TEST(clsConexion, MySqlFailureGoesToTheCallerAndLeavesTheCounter) {
  NUBA_REQUIRE_SERVER();
  clsConexion d = MySqlDescriptor("");
  d.Contraseña = "wrong";
  Connection c;
  ContadorIntentosConexion = 4;
  EXPECT_THROW(d.AbreConexion(c), platform::Error);
  EXPECT_EQ(ContadorIntentosConexion, 4);
  d.Contraseña = Server().password;
  d.AbreConexion(c);
  EXPECT_EQ(ContadorIntentosConexion, 0);  // a MySQL success resets the Access counter too
}

TEST(clsConexion, AccessCursorLocationDependsOnThePassword) {
  TempFolder folder;
  WriteFile(folder.File("a.mdb"), "");
  for (const std::string password : {"secreto", ""}) {
    clsConexion d = AccessDescriptor(folder.File("a.mdb"), password);
    Connection c;
    d.AbreConexion(c);
    EXPECT_EQ(c.State(), platform::db::adStateOpen);
    EXPECT_EQ(c.CursorLocation,
              password.empty() ? platform::db::adUseServer : platform::db::adUseClient);
    d.CierraConexion(c);
  }
}

namespace {

// Access openings that fail until a file appears, on the manual clock.
class AccessRetry : public ::testing::Test {
 protected:
  AccessRetry() : clock_(ui::LocalTimePoint(2026, 12, 16, 10, 0, 0)) {}
  void SetUp() override { ContadorIntentosConexion = 0; }

  TempFolder folder_;
  ScopedManualClock clock_;
  ScopedEndProgramThrows end_;
};

}  // namespace

TEST_F(AccessRetry, NineFailuresThenASuccessResetTheCounter) {
  const std::string path = folder_.File("late.mdb");
  const auto start = clock_.clock.Now();
  // The file appears during the ninth wait; timer events keep running while the descriptor waits.
  ui::Timer appear("appear", 9 * 30000 - 5000, [&] { WriteFile(path, ""); });
  appear.SetEnabled(true);
  int counter_seen_before_success = -1;
  ui::Timer watch("watch", 9 * 30000 - 4000,
                  [&] { counter_seen_before_success = ContadorIntentosConexion; });
  watch.SetEnabled(true);

  clsConexion d = AccessDescriptor(path, "");
  Connection c;
  d.AbreConexion(c);
  EXPECT_EQ(c.State(), platform::db::adStateOpen);
  EXPECT_EQ(counter_seen_before_success, 8);
  EXPECT_EQ(ContadorIntentosConexion, 0);
  EXPECT_EQ(duration_cast<seconds>(clock_.clock.Now() - start).count(), 9 * 30);
}

TEST_F(AccessRetry, TheTenthConsecutiveFailureEndsTheProgramAfterItsWait) {
  const auto start = clock_.clock.Now();
  clsConexion d = AccessDescriptor(folder_.File("never.mdb"), "");
  Connection c;
  ContadorIntentosConexion = 3;  // failures of other descriptors count too
  try {
    d.AbreConexion(c);
    FAIL() << "the program went on";
  } catch (const ProgramEnded&) {
  }
  EXPECT_EQ(ContadorIntentosConexion, 10);
  EXPECT_EQ(duration_cast<seconds>(clock_.clock.Now() - start).count(), 7 * 30);
}
