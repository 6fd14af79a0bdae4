// The fixtures of the updaters' tests. UpdaterWindowTest runs an updater's window in-process on
// the manual clock, in a program folder of its own. UpdaterFolder is a program folder for the
// synchroniser's updater: the update database on the test server with an account for it,
// Nubapatch.ini, the publisher's key pair, and an installed stand-in synchroniser marked
// "ANTERIOR". Releases are published as chunk rows of CloudArchivo.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/ProgramVariant.h"
#include "platform/os/Files.h"
#include "tests/support/Releases.h"
#include "tests/support/Scoped.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestServer.h"

namespace nuba_test {

// An updater's window test: the temporary folder is the program folder, the program runs as the
// updater variant with no settings file named by the environment, on a manual clock, with a
// scripted front-end and an EndProgram that throws.
class UpdaterWindowTest : public ::testing::Test {
 protected:
  // `settings_variable`: the environment variable that could name another settings file.
  explicit UpdaterWindowTest(const char* settings_variable)
      : settings_variable_(settings_variable) {}

  void SetUp() override {
    platform::os::SetProgramFolder(folder_.Path());
    unsetenv(settings_variable_);
    SetProgramVariant(ProgramVariant::Updater);
  }
  void TearDown() override {
    platform::os::SetProgramFolder("");
    SetProgramVariant(ProgramVariant::Synchroniser);
  }

  // Shows a new window of kind `Form` from its load to the end of the program; the exit status.
  template <class Form>
  int ShowUntilEnd() {
    start_ = clock_.clock.Now();
    Form form;
    try {
      form.Show();
    } catch (const ProgramEnded& e) {
      return e.status;
    }
    ADD_FAILURE() << "the updater did not end";
    return -1;
  }

  std::string File(const std::string& name) const { return folder_.File(name); }
  bool Exists(const std::string& name) const {
    return std::filesystem::exists(std::filesystem::symlink_status(File(name)));
  }
  // Seconds on the manual clock since the window was shown.
  long Elapsed() const {
    return std::chrono::duration_cast<std::chrono::seconds>(clock_.clock.Now() - start_).count();
  }
  // The marks of the stand-in programs started from the folder.
  std::vector<std::string> Marks(size_t expected = 1, int timeout_ms = 5000) {
    std::vector<std::string> marks;
    for (const auto& run : StandInRuns(folder_.Path(), expected, timeout_ms))
      marks.push_back(run.mark);
    return marks;
  }

  // Runs the updater by `run` from a program folder that others could change (of mode 0777, then
  // 0775), its settings file `settings` (a file name in the folder) read from a folder of its
  // own: the updater must end with one critical message naming the folder, and `unchanged` then
  // checks that nothing was installed or started. The folder gets its mode back afterwards.
  void ExpectUnsafeProgramFolderRefused(const std::string& settings,
                                        const std::function<int()>& run,
                                        const std::function<void()>& unchanged) {
    TempFolder elsewhere;
    std::filesystem::copy_file(File(settings), elsewhere.File(settings));
    std::filesystem::permissions(elsewhere.File(settings), std::filesystem::perms(0600));
    const auto mode = std::filesystem::status(folder_.Path()).permissions();
    for (const auto unsafe : {std::filesystem::perms(0777), std::filesystem::perms(0775)}) {
      SCOPED_TRACE(static_cast<int>(unsafe));
      std::filesystem::permissions(folder_.Path(), unsafe);
      setenv(settings_variable_, elsewhere.File(settings).c_str(), 1);
      ui_.front.messages.clear();
      EXPECT_NE(run(), 0);
      unsetenv(settings_variable_);
      ASSERT_EQ(ui_.front.messages.size(), 1u);
      EXPECT_EQ(ui_.front.messages[0].Icon(), platform::ui::vbCritical);
      EXPECT_NE(ui_.front.messages[0].text.find("La carpeta del programa " + folder_.Path() +
                                                " no se usa"),
                std::string::npos)
          << ui_.front.messages[0].text;
      unchanged();
    }
    std::filesystem::permissions(folder_.Path(), mode);
  }

  TempFolder folder_;
  ScopedManualClock clock_{platform::ui::LocalTimePoint(2026, 12, 16, 9, 0, 0)};
  platform::ui::TimePoint start_;
  ScopedScriptedFrontEnd ui_;
  ScopedEndProgramThrows end_;

 private:
  const char* settings_variable_;
};

class UpdaterFolder {
 public:
  explicit UpdaterFolder(TempFolder& folder) : folder_(folder) {
    dbs_ = std::make_unique<TestDatabases>(std::vector<std::string>{"Actualizaciones"});
    LoadSchema(SchemaPath("actualizaciones"), Db());
    account_ = std::make_unique<TestAccount>(UniqueUser("act"), "clave act",
                                             std::vector<std::string>{Db()});
    settings = {{"ServidorActualizaciones", Server().Address()},
                {"BaseDatosActualizaciones", Db()},
                {"UsuarioActualizaciones", account_->User()},
                {"ContraseñaActualizaciones", account_->Password()},
                {"ClavePublicaEditor", keys.PublicKey()}};
    WriteSettings();
    WriteExecutable(File("Nubalink"), installed);
  }

  const std::string& Db() const { return dbs_->Name("Actualizaciones"); }
  std::string File(const std::string& name) const { return folder_.File(name); }
  void WriteSettings() const {
    std::string text;
    for (const auto& [k, v] : settings) text += k + " = " + v + "\n";
    WriteFile(File("Nubapatch.ini"), text);
  }

  // Publishes `bytes` as pieces under the ordering values `orders` (any order; not contiguous):
  // the smallest value gets the first piece. The rows are inserted last piece first, so that the
  // table's own row order is not the file's.
  void Publish(const std::string& bytes, std::vector<int> orders = {30, 5, 12}) {
    AdminExecute("DELETE FROM CloudArchivo", Db());
    std::sort(orders.begin(), orders.end());
    const size_t n = orders.size(), size = (bytes.size() + n - 1) / n;
    for (size_t i = n; i-- > 0;) {
      const std::string piece = i * size < bytes.size() ? bytes.substr(i * size, size) : "";
      AdminExecute("INSERT INTO CloudArchivo VALUES (" + std::to_string(orders[i]) + ", " +
                       HexLiteral(piece) + ")",
                   Db());
    }
  }

  ReleaseKeys keys;
  ReleaseKeys other_keys;
  const std::string installed = StandIn("ANTERIOR");
  std::map<std::string, std::string> settings;  // UTF-8

 private:
  TempFolder& folder_;
  std::unique_ptr<TestDatabases> dbs_;
  std::unique_ptr<TestAccount> account_;
};

}  // namespace nuba_test
