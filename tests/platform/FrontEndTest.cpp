// Message boxes and questions through the front-ends: the scripted one of the tests, the unattended
// one of the daemon (its pause runs on the clock while timers keep firing), the terminal one
// without a terminal, and the program's title.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/os/Encoding.h"
#include "platform/ui/Clock.h"
#include "platform/ui/EventLoop.h"
#include "platform/ui/FrontEnd.h"
#include "tests/support/TempFolder.h"

namespace {

using namespace std::chrono_literals;
using namespace platform::ui;
using platform::os::Ansi;

class FrontEndTest : public ::testing::Test {
 protected:
  void SetUp() override { SetClock(&clock); }
  void TearDown() override {
    SetClock(nullptr);
    SetFrontEnd(nullptr);
  }
  TimePoint start = LocalTimePoint(2026, 12, 14, 12, 0, 0);
  ManualClock clock{start};
};

TEST_F(FrontEndTest, ScriptedRecordsTextIconAndTitleAndAnswersFromItsQueue) {
  ScriptedFrontEnd scripted;
  scripted.answers = {vbNo};
  SetFrontEnd(&scripted);
  std::string question = Ansi("He perdido la conexión, ¿quiere que intente conectar de nuevo?");
  EXPECT_EQ(MsgBox(question, vbYesNo + vbCritical, "Nubapatch"), vbNo);
  EXPECT_EQ(MsgBox(question, vbYesNo + vbCritical, "Nubapatch"), vbYes);  // queue empty
  EXPECT_EQ(MsgBox("Hecho", vbOKOnly + vbInformation, "Nubapatch"), vbOK);
  EXPECT_EQ(MsgBox("Hecho", vbOKCancel, "Nubapatch"), vbOK);
  scripted.default_answer = vbNo;
  EXPECT_EQ(MsgBox(question, vbYesNo, "Nubapatch"), vbNo);

  ASSERT_EQ(scripted.messages.size(), 5u);
  const MessageBoxRequest& first = scripted.messages[0];
  EXPECT_EQ(first.text, question);
  EXPECT_EQ(first.title, "Nubapatch");
  EXPECT_EQ(first.Icon(), vbCritical);
  EXPECT_EQ(first.Buttons(), vbYesNo);
  EXPECT_EQ(scripted.messages[2].Icon(), vbInformation);
  EXPECT_EQ(scripted.messages[2].Buttons(), vbOKOnly);
}

TEST_F(FrontEndTest, MsgBoxWithoutTitleCarriesTheProgramTitle) {
  ScriptedFrontEnd scripted;
  SetFrontEnd(&scripted);
  EXPECT_FALSE(AppTitle().empty());  // the executable's name until set
  SetAppTitle("1.0.6 Nubalink");
  MsgBox(Ansi("Ejecute primero el archivo de configuración"), vbCritical);
  MsgBox("x", vbOKOnly, "Otro");
  ASSERT_EQ(scripted.messages.size(), 2u);
  EXPECT_EQ(scripted.messages[0].title, "1.0.6 Nubalink");
  EXPECT_EQ(scripted.messages[1].title, "Otro");
}

TEST_F(FrontEndTest, UnattendedAnswersYesAfterItsPauseWhileTimersRun) {
  int ticks = 0;
  Timer heartbeat("heartbeat", 3000, [&] { ++ticks; });
  heartbeat.SetEnabled(true);
  UnattendedFrontEnd unattended(30s);
  SetFrontEnd(&unattended);
  testing::internal::CaptureStderr();
  int answer = MsgBox(Ansi("¿Intentar de nuevo?"), vbYesNo + vbCritical, "Nubapatch");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(answer, vbYes);
  EXPECT_EQ(clock.Now() - start, 30s);
  EXPECT_EQ(ticks, 10);
  EXPECT_NE(err.find("[Crítico] Nubapatch: ¿Intentar de nuevo?"), std::string::npos) << err;
}

TEST_F(FrontEndTest, UnattendedAnswersAnOkBoxAtOnceAndLogsProgress) {
  UnattendedFrontEnd unattended(30s);
  SetFrontEnd(&unattended);
  testing::internal::CaptureStderr();
  EXPECT_EQ(MsgBox(Ansi("Configuración\r\nincompleta"), vbCritical, "Nubalink"), vbOK);
  unattended.ShowProgress({"Actualizaciones", "Descargando", 0, 10, 4});
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(clock.Now(), start);
  EXPECT_NE(err.find("[Crítico] Nubalink: Configuración incompleta\n"), std::string::npos) << err;
  EXPECT_NE(err.find("Actualizaciones: Descargando 4/10\n"), std::string::npos) << err;
}

TEST_F(FrontEndTest, TerminalShowsTheTextInUtf8WithIconAndTitle) {
  TerminalFrontEnd terminal;
  SetFrontEnd(&terminal);
  testing::internal::CaptureStderr();
  EXPECT_EQ(MsgBox(Ansi("Sin conexión: 5 €"), vbExclamation, "Nubalink"), vbOK);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[Aviso] Nubalink: Sin conexión: 5 €\n");
}

// In a child with no controlling terminal, standard input on /dev/null and standard error on a
// file: the question is handled unattended and progress is logged once per change.
TEST_F(FrontEndTest, TerminalWithoutATerminalBehavesUnattended) {
  nuba_test::TempFolder folder;
  std::string log = folder.File("stderr");
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setsid();
    int in = open("/dev/null", O_RDONLY);
    int err = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(err, 2);
    int ticks = 0;
    Timer t("t", 1000, [&] { ++ticks; });
    t.SetEnabled(true);
    TerminalFrontEnd terminal(5s);
    int answer = terminal.ShowMessage({Ansi("¿Seguir?"), vbYesNo + vbQuestion, "Nubapatch"});
    terminal.ShowProgress({"Actualizaciones", "Estado", 0, 10, 1});
    terminal.ShowProgress({"Actualizaciones", "Estado", 0, 10, 1});  // no change: no line
    terminal.ShowProgress({"Actualizaciones", "Estado", 0, 10, 2});
    bool ok = answer == vbYes && clock.Now() - start == 5s && ticks == 5;
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  std::string err = nuba_test::ReadFile(log);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << err;
  EXPECT_NE(err.find("[Pregunta] Nubapatch: ¿Seguir?"), std::string::npos) << err;
  EXPECT_NE(err.find("Actualizaciones: Estado 1/10\nActualizaciones: Estado 2/10\n"),
            std::string::npos)
      << err;
}

}  // namespace
