// The updaters' connection policy: a failed opening asks the user, Yes retries in a loop, No ends
// the program; where nobody can answer, the question is logged and answered Yes after a pause.
#include <gtest/gtest.h>

#include <chrono>

#include "common/clsConexion.h"
#include "platform/Error.h"
#include "platform/db/Connection.h"
#include "platform/os/Encoding.h"
#include "platform/ui/EventLoop.h"
#include "tests/support/Scoped.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestServer.h"
#include "updater/ReintentoInteractivo.h"

using namespace nuba_test;
namespace ui = platform::ui;

namespace {

class ReintentoInteractivoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NUBA_REQUIRE_SERVER();
    dbs_ = std::make_unique<TestDatabases>(std::vector<std::string>{"Act"});
    account_ = std::make_unique<TestAccount>(UniqueUser("act"), "clave",
                                             std::vector<std::string>{dbs_->Name("Act")});
    descriptor_.BaseDatos = dbs_->Name("Act");
    descriptor_.DireccionIP = Server().Address();
    descriptor_.usuario = account_->User();
    descriptor_.Contraseña = account_->Password();
    descriptor_.Tipo = "MYSQL";
    clsConexion::FijaPolitica(ReintentoInteractivo);
    ui::SetAppTitle("Nubapatch");
  }
  void TearDown() override {
    clsConexion::FijaPolitica(nullptr);
    ui::SetAppTitle("");
  }
  void BreakAccount() {
    AdminExecute("ALTER USER '" + account_->User() + "'@'127.0.0.1' IDENTIFIED BY 'otra'");
  }
  void HealAccount() {
    AdminExecute("ALTER USER '" + account_->User() + "'@'127.0.0.1' IDENTIFIED BY '" +
                 account_->Password() + "'");
  }

  ScopedManualClock clock_{ui::LocalTimePoint(2026, 12, 16, 9, 0, 0)};
  ScopedScriptedFrontEnd ui_;
  ScopedEndProgramThrows end_;
  std::unique_ptr<TestDatabases> dbs_;
  std::unique_ptr<TestAccount> account_;
  clsConexion descriptor_;
  platform::db::Connection conexion_;
};

const std::string kPregunta = platform::os::Ansi(
    "He perdido la conexión con la base de datos, ¿quiere que intente conectar de nuevo?");

}  // namespace

TEST_F(ReintentoInteractivoTest, AnOpeningThatWorksAsksNothing) {
  descriptor_.AbreConexion(conexion_);
  EXPECT_EQ(conexion_.State(), platform::db::adStateOpen);
  EXPECT_TRUE(ui_.front.messages.empty());
}

TEST_F(ReintentoInteractivoTest, EachYesMakesOneNewAttemptUntilTheServerComesBack) {
  // The server stays down for ten Yes in a row and comes back while the eleventh question shows.
  struct HealsOnEleventh : ui::ScriptedFrontEnd {
    std::function<void()> heal;
    int ShowMessage(const ui::MessageBoxRequest& r) override {
      int answer = ScriptedFrontEnd::ShowMessage(r);
      if (messages.size() == 11) heal();
      return answer;
    }
  } front;
  front.heal = [this] { HealAccount(); };
  ui::SetFrontEnd(&front);
  BreakAccount();
  descriptor_.AbreConexion(conexion_);
  ui::SetFrontEnd(&ui_.front);
  EXPECT_EQ(conexion_.State(), platform::db::adStateOpen);
  ASSERT_EQ(front.messages.size(), 11u);
  for (const auto& m : front.messages) {
    EXPECT_EQ(m.text, kPregunta);
    EXPECT_EQ(m.Buttons(), ui::vbYesNo);
    EXPECT_EQ(m.Icon(), ui::vbCritical);
    EXPECT_EQ(m.title, "Nubapatch");
  }
}

TEST_F(ReintentoInteractivoTest, NoEndsTheProgramAtOnce) {
  BreakAccount();
  ui_.front.answers = {ui::vbYes, ui::vbNo};
  try {
    descriptor_.AbreConexion(conexion_);
    ADD_FAILURE() << "returned after No";
  } catch (const ProgramEnded& e) {
    EXPECT_NE(e.status, 0);
  }
  EXPECT_EQ(ui_.front.messages.size(), 2u);
  EXPECT_EQ(conexion_.State(), platform::db::adStateClosed);
}

TEST_F(ReintentoInteractivoTest, AnUnknownKindOpensNothingAndAsksNothing) {
  descriptor_.Tipo = "";
  descriptor_.AbreConexion(conexion_);
  EXPECT_EQ(conexion_.State(), platform::db::adStateClosed);
  EXPECT_TRUE(ui_.front.messages.empty());
}

TEST_F(ReintentoInteractivoTest, AccessSetsAClientCursorOnlyWithAPassword) {
  TempFolder folder;
  descriptor_.Tipo = "ACCESS";
  descriptor_.BaseDatos = folder.File("escuela.mdb");
  WriteFile(descriptor_.BaseDatos, "");
  for (const char* password : {"secreto", ""}) {
    descriptor_.Contraseña = password;
    platform::db::Connection c;
    const int before = c.CursorLocation;
    descriptor_.AbreConexion(c);
    EXPECT_EQ(c.State(), platform::db::adStateOpen);
    EXPECT_EQ(c.CursorLocation, *password ? platform::db::adUseClient : before) << password;
  }
  EXPECT_TRUE(ui_.front.messages.empty());
}

// Where nobody can answer, the first failure says what could not be reached, once; the question
// is answered Yes after the pause, and a server back by then is opened.
TEST_F(ReintentoInteractivoTest, UnattendedTheFirstLineNamesTheServerAndTheQuestionIsAnsweredYes) {
  BreakAccount();
  ui::UnattendedFrontEnd unattended(std::chrono::seconds(30));
  ui::SetFrontEnd(&unattended);
  const auto start = clock_.clock.Now();
  ui::Timer heal("heal", 25000, [this] { HealAccount(); });
  heal.SetEnabled(true);
  testing::internal::CaptureStderr();
  descriptor_.AbreConexion(conexion_);
  const std::string log = testing::internal::GetCapturedStderr();
  ui::SetFrontEnd(&ui_.front);
  EXPECT_EQ(conexion_.State(), platform::db::adStateOpen);
  // One question at 0 s; the attempt after its pause finds the server.
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(clock_.clock.Now() - start).count(),
            30);
  const std::string named = "No se puede conectar con la base de datos " + descriptor_.BaseDatos +
                            " del servidor " + descriptor_.DireccionIP + ": ";
  const size_t at = log.find(named);
  ASSERT_NE(at, std::string::npos) << log;
  EXPECT_NE(log.find("Access denied", at), std::string::npos) << log;  // the server's reason
  EXPECT_LT(at, log.find("He perdido")) << log;                        // before the question
  EXPECT_EQ(log.find(named, at + 1), std::string::npos) << log;        // said once
  EXPECT_EQ(log.find("He perdido", log.find("He perdido") + 1), std::string::npos) << log;
}

// An unattended updater must not hold the school without a synchroniser for long: the last error
// goes to the caller within a minute.
TEST_F(ReintentoInteractivoTest, UnattendedTheLastErrorGoesToTheCallerWithinAMinute) {
  BreakAccount();
  ui::UnattendedFrontEnd unattended(std::chrono::seconds(30));
  ui::SetFrontEnd(&unattended);
  const auto start = clock_.clock.Now();
  testing::internal::CaptureStderr();
  EXPECT_THROW(descriptor_.AbreConexion(conexion_), platform::Error);
  testing::internal::GetCapturedStderr();
  ui::SetFrontEnd(&ui_.front);
  const auto waited = clock_.clock.Now() - start;
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(waited), kReintentoDesatendido);
  EXPECT_LE(waited, std::chrono::minutes(1));
  EXPECT_EQ(conexion_.State(), platform::db::adStateClosed);
}

TEST_F(ReintentoInteractivoTest, APersonIsAskedForAsLongAsItTakes) {
  // Each answer comes a minute after the question; the server is back after the fifteenth.
  struct SlowPerson : ui::ScriptedFrontEnd {
    std::function<void()> heal;
    ui::ManualClock* clock = nullptr;
    int ShowMessage(const ui::MessageBoxRequest& r) override {
      clock->Advance(std::chrono::minutes(1));
      if (messages.size() == 14) heal();
      return ScriptedFrontEnd::ShowMessage(r);
    }
  } person;
  person.heal = [this] { HealAccount(); };
  person.clock = &clock_.clock;
  ui::SetFrontEnd(&person);
  BreakAccount();
  descriptor_.AbreConexion(conexion_);
  ui::SetFrontEnd(&ui_.front);
  EXPECT_EQ(conexion_.State(), platform::db::adStateOpen);
  EXPECT_EQ(person.messages.size(), 15u);
}
