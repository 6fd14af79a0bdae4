// Nubapatch's window run in-process on the manual clock, against the update database on the test
// server and real files, with the synchroniser it starts being a real process (the stand-in): the
// rebuild, check, swap and start; every refused release; the faults that leave the installed
// synchroniser in place and running.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "common/ProgramVariant.h"
#include "common/clsConexion.h"
#include "platform/os/Encoding.h"
#include "platform/os/Files.h"
#include "platform/os/SingleInstance.h"
#include "platform/trust/ExecutableCheck.h"
#include "platform/ui/EventLoop.h"
#include "platform/ui/FrontEnd.h"
#include "tests/support/LookAlikes.h"
#include "tests/support/Scoped.h"
#include "tests/updater/UpdaterFixture.h"
#include "updater/Actualizacion.h"
#include "updater/ReintentoInteractivo.h"

using namespace nuba_test;
using namespace std::chrono;
using platform::os::Ansi;
namespace fs = std::filesystem;
namespace ui = platform::ui;

namespace {

class Nubapatch : public UpdaterWindowTest {
 protected:
  Nubapatch() : UpdaterWindowTest("NUBAPATCH_SETTINGS") {}
  void SetUp() override {
    NUBA_REQUIRE_SERVER();
    up_ = std::make_unique<UpdaterFolder>(folder_);
    UpdaterWindowTest::SetUp();
    clsConexion::FijaPolitica(ReintentoInteractivo);
    ui::SetAppTitle("Nubapatch");
  }
  void TearDown() override {
    UpdaterWindowTest::TearDown();
    clsConexion::FijaPolitica(nullptr);
    ui::SetAppTitle("");
  }

  // Runs the updater's window from load to its end, with its settings read afresh; the exit
  // status.
  int Run() {
    AjustesActualizador() = Ajustes(EsquemaActualizador());
    return ShowUntilEnd<Actualizacion>();
  }
  // The installed synchroniser is still the former one, with no copy and no download left over,
  // and it was started.
  void ExpectFormerKeptAndStarted(const std::string& what) {
    EXPECT_EQ(ReadFile(File("Nubalink")), up_->installed) << what;
    EXPECT_FALSE(Exists("Nubalink.bak")) << what;
    EXPECT_FALSE(Exists("Nubalink2")) << what;
    EXPECT_EQ(Marks(), std::vector<std::string>{"ANTERIOR"}) << what;
  }
  std::string Messages() const {
    std::string all;
    for (const auto& m : ui_.front.messages) all += m.text + "\n";
    return all;
  }

  std::unique_ptr<UpdaterFolder> up_;
};

}  // namespace

TEST_F(Nubapatch, ASignedReleaseIsRebuiltCheckedSwappedInAndStarted) {
  const std::string release = Signed(StandIn("NUEVO"), "Nubalink", up_->keys);
  up_->Publish(release, {5, 2, 9});
  WriteFile(File("Nubalink2"), "left by an interrupted run, longer than nothing");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(ReadFile(File("Nubalink")), release);
  EXPECT_EQ(ReadFile(File("Nubalink.bak")), up_->installed);
  EXPECT_FALSE(Exists("Nubalink2"));
  struct stat st;
  ASSERT_EQ(stat(File("Nubalink").c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  EXPECT_EQ(Marks(), std::vector<std::string>{"NUEVO"});
  EXPECT_EQ(Elapsed(), 3);  // the 2-second wait before and the 1-second wait after
  EXPECT_TRUE(ui_.front.messages.empty()) << Messages();

  // The bar shows the pieces written plus one, capped at their number, under the new label.
  std::vector<int> values;
  for (const auto& p : ui_.front.progress) {
    values.push_back(p.value);
    EXPECT_EQ(p.max, 3);
    EXPECT_EQ(p.caption, "Actualizaciones");
    EXPECT_EQ(p.label, Ansi("Descargando la nueva versión de Rodalvia Campus Cloud"));
  }
  EXPECT_EQ(values, (std::vector<int>{1, 2, 3}));
}

TEST_F(Nubapatch, WithOnePieceTheBarStaysAtOneOfOne) {
  up_->Publish(Signed(StandIn("NUEVO"), "Nubalink", up_->keys), {4});
  EXPECT_EQ(Run(), 0);
  ASSERT_FALSE(ui_.front.progress.empty());
  for (const auto& p : ui_.front.progress) {
    EXPECT_EQ(p.max, 1);
    EXPECT_EQ(p.value, 1);
  }
  EXPECT_EQ(Marks(), std::vector<std::string>{"NUEVO"});
}

// A table that gives more than any release holds (256 MiB) is refused during the rebuild, before
// all of it is on the disk; the installed synchroniser stays and is started.
TEST_F(Nubapatch, ATableLargerThanAnyReleaseIsRefusedBeforeItIsAllWritten) {
  constexpr long kPiezaMiB = 1;
  const long piezas = static_cast<long>(platform::trust::kMaxReleaseSize >> 20) / kPiezaMiB + 1;
  // Made by the server itself: 257 pieces of 1 MiB, one past the bound.
  AdminExecute("INSERT INTO CloudArchivo (IdOrden, Cadena) SELECT seq, REPEAT('x', " +
                   std::to_string(kPiezaMiB << 20) + ") FROM seq_1_to_" + std::to_string(piezas),
               up_->Db());
  EXPECT_EQ(Run(), 0);
  ExpectFormerKeptAndStarted("too large");
  EXPECT_NE(Messages().find(Ansi("No se ha podido descargar la nueva versión: ")),
            std::string::npos)
      << Messages();
  EXPECT_NE(Messages().find("pasa de " + std::to_string(platform::trust::kMaxReleaseSize) +
                            " bytes: no se reconstruye"),
            std::string::npos)
      << Messages();
}

TEST_F(Nubapatch, ARefusedReleaseIsDeletedAndTheInstalledSynchroniserStartedInstead) {
  const std::string payload = StandIn("NUEVO");
  const std::string good = Signed(payload, "Nubalink", up_->keys);
  std::string changed = good;
  changed[2000] = static_cast<char>(changed[2000] ^ 0x20);
  struct Case {
    const char* what;
    std::function<void()> publish;
  } cases[] = {
      {"unsigned", [&] { up_->Publish(payload); }},
      {"signed with another key",
       [&] { up_->Publish(Signed(payload, "Nubalink", up_->other_keys)); }},
      {"signed for the teacher program",
       [&] { up_->Publish(Signed(payload, "Docentix Profesor", up_->keys)); }},
      {"truncated: the last piece missing",
       [&] {
         up_->Publish(good, {1, 2, 3});
         AdminExecute("DELETE FROM CloudArchivo WHERE IdOrden = 3", up_->Db());
       }},
      {"one byte changed", [&] { up_->Publish(changed); }},
      {"a signed script, not an ELF",
       [&] {
         up_->Publish(Signed("#!/bin/sh\necho MARK=SCRIPT >> ejecuciones\n", "Nubalink", up_->keys),
                      {1});
       }},
      {"no publisher key configured",
       [&] {
         up_->settings["ClavePublicaEditor"] = "";
         up_->WriteSettings();
         up_->Publish(good);
       }},
  };
  for (const auto& c : cases) {
    fs::remove(File("ejecuciones"));
    ui_.front.messages.clear();
    c.publish();
    EXPECT_EQ(Run(), 0) << c.what;
    ExpectFormerKeptAndStarted(c.what);
    EXPECT_NE(Messages().find(Ansi("no es válida")), std::string::npos) << c.what;
    up_->settings["ClavePublicaEditor"] = up_->keys.PublicKey();
    up_->WriteSettings();
  }
}

TEST_F(Nubapatch, AStaleNubalink2IsNeverInstalledWhateverTheTableHolds) {
  // A fully valid release left by an earlier run, and an empty table: it is deleted, not used.
  WriteExecutable(File("Nubalink2"), Signed(StandIn("VIEJO"), "Nubalink", up_->keys));
  WriteFile(File("Nubalink.bak"), "an older copy");
  EXPECT_EQ(Run(), 0);
  ExpectFormerKeptAndStarted("empty table");
  EXPECT_TRUE(ui_.front.messages.empty()) << Messages();
}

TEST_F(Nubapatch, WhatKilledRunsLeftBesideTheDownloadAndTheCopyGoesAndNothingElse) {
  // Half-written temporaries of killed runs (no process holds them any more), and files that are
  // none of them: a person's backups and copies, names of the form temporaries once had.
  std::vector<std::string> restos;
  for (const char* destino : {"Nubalink2", "Nubalink.bak"}) {
    restos.push_back(PlantLeftover(File(destino)));
    PlantLookAlikes(File(destino));
  }
  const std::vector<std::string> ajenos = {"Nubalink2.notas", "Nubalink.q9W8e7", "otro.a1B2c3"};
  for (const auto& nombre : ajenos) WriteFile(File(nombre), "ajeno");
  const std::string release = Signed(StandIn("NUEVO"), "Nubalink", up_->keys);
  up_->Publish(release);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Marks(), std::vector<std::string>{"NUEVO"});
  for (const auto& resto : restos) EXPECT_FALSE(fs::exists(resto)) << resto;
  for (const auto& nombre : ajenos) EXPECT_EQ(ReadFile(File(nombre)), "ajeno") << nombre;
  std::string por_que;
  for (const char* destino : {"Nubalink2", "Nubalink.bak"})
    EXPECT_TRUE(LookAlikesKept(File(destino), por_que)) << "gone or changed:" << por_que;
}

TEST_F(Nubapatch, ANullPieceEndsTheDownloadWithAMessageAndKeepsTheInstalledSynchroniser) {
  up_->Publish(Signed(StandIn("NUEVO"), "Nubalink", up_->keys), {1, 2, 3});
  AdminExecute("UPDATE CloudArchivo SET Cadena = NULL WHERE IdOrden = 2", up_->Db());
  EXPECT_EQ(Run(), 0);
  ExpectFormerKeptAndStarted("null piece");
  EXPECT_NE(Messages().find(Ansi("No se ha podido descargar")), std::string::npos);
}

TEST_F(Nubapatch, NoToTheConnectionQuestionEndsWithNothingMovedOrStarted) {
  up_->settings["ContraseñaActualizaciones"] = "wrong";
  up_->WriteSettings();
  up_->Publish(Signed(StandIn("NUEVO"), "Nubalink", up_->keys));
  WriteFile(File("Nubalink.bak"), "an older copy");
  ui_.front.answers = {ui::vbNo};
  EXPECT_NE(Run(), 0);
  ASSERT_EQ(ui_.front.messages.size(), 1u);
  EXPECT_EQ(ui_.front.messages[0].Buttons(), ui::vbYesNo);
  EXPECT_EQ(ReadFile(File("Nubalink")), up_->installed);
  EXPECT_EQ(ReadFile(File("Nubalink.bak")), "an older copy");
  EXPECT_TRUE(Marks(1, 300).empty());
}

TEST_F(Nubapatch, AMissingSettingIsCriticalButTheInstalledSynchroniserIsStartedAgain) {
  up_->settings.erase("ServidorActualizaciones");
  up_->WriteSettings();
  EXPECT_NE(Run(), 0);
  ASSERT_EQ(ui_.front.messages.size(), 1u);
  EXPECT_EQ(ui_.front.messages[0].Icon(), ui::vbCritical);
  EXPECT_NE(ui_.front.messages[0].text.find("ServidorActualizaciones"), std::string::npos);
  ExpectFormerKeptAndStarted("missing setting");
}

TEST_F(Nubapatch, WithNoSynchroniserAtAllItSaysSoAndStartsNothing) {
  fs::remove(File("Nubalink"));
  EXPECT_NE(Run(), 0);
  EXPECT_NE(Messages().find(Ansi("No hay ningún sincronizador")), std::string::npos);
  EXPECT_TRUE(Marks(1, 300).empty());
}

TEST_F(Nubapatch, ASecondInstanceEndsAtOnceSilently) {
  platform::os::SingleInstance first(folder_.Path(), "Nubapatch");
  ASSERT_TRUE(first.Acquired());
  up_->Publish(Signed(StandIn("NUEVO"), "Nubalink", up_->keys));
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Elapsed(), 0);
  EXPECT_TRUE(ui_.front.messages.empty());
  EXPECT_TRUE(ui_.front.progress.empty());
  EXPECT_EQ(ReadFile(File("Nubalink")), up_->installed);
  EXPECT_TRUE(Marks(1, 300).empty());
}

TEST_F(Nubapatch, ALockThatCannotBeCreatedIsCriticalButTheInstalledSynchroniserIsStarted) {
  // Something in the way of the lock file: it cannot be created, as on a full disk.
  fs::create_directory(File(".Nubapatch.lock"));
  up_->Publish(Signed(StandIn("NUEVO"), "Nubalink", up_->keys));
  EXPECT_NE(Run(), 0);
  ASSERT_EQ(ui_.front.messages.size(), 1u);
  EXPECT_EQ(ui_.front.messages[0].Icon(), ui::vbCritical);
  EXPECT_NE(Messages().find(Ansi("otra actualización en marcha")), std::string::npos);
  ExpectFormerKeptAndStarted("no lock");
}

TEST_F(Nubapatch, WhatIsInstalledIsANewFileOfTheCheckedBytesWhateverHeldTheDownloadOpen) {
  // Something opens the download while it is written (beside Nubalink2, under whatever name) and
  // keeps it open: once the file has been checked it could change it. The umask would narrow a
  // file the updater created as it is.
  struct HoldsTheDownload : ui::ScriptedFrontEnd {
    std::string folder;
    int writer = -1;
    void ShowProgress(const ui::ProgressReport& r) override {
      ScriptedFrontEnd::ShowProgress(r);
      for (const std::string& name : FileNames(folder))
        if (writer < 0 && name.find("Nubalink2") != std::string::npos)
          writer = open((folder + "/" + name).c_str(), O_WRONLY | O_CLOEXEC);
    }
  } front;
  front.folder = fs::path(File("Nubalink2")).parent_path().string();
  const mode_t umask_before = umask(077);
  const std::string release = Signed(StandIn("NUEVO"), "Nubalink", up_->keys);
  up_->Publish(release);
  ui::SetFrontEnd(&front);
  const int status = Run();
  ui::SetFrontEnd(&ui_.front);
  umask(umask_before);
  EXPECT_EQ(status, 0);
  ASSERT_GE(front.writer, 0) << "the download was never seen";
  EXPECT_EQ(Marks(), std::vector<std::string>{"NUEVO"});
  const std::string changed(200, 'X');
  EXPECT_EQ(pwrite(front.writer, changed.data(), changed.size(), 0),
            static_cast<ssize_t>(changed.size()));
  close(front.writer);
  EXPECT_EQ(ReadFile(File("Nubalink")), release);
  struct stat st;
  ASSERT_EQ(stat(File("Nubalink").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_EQ(ReadFile(File("Nubalink.bak")), up_->installed);
}

TEST_F(Nubapatch, AFolderInTheWayOfTheDownloadIsToldAndTheInstalledSynchroniserStarted) {
  fs::create_directory(File("Nubalink2"));
  WriteFile(File("Nubalink2/something"), "x");
  up_->Publish(Signed(StandIn("NUEVO"), "Nubalink", up_->keys));
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(ReadFile(File("Nubalink")), up_->installed);
  EXPECT_EQ(Marks(), std::vector<std::string>{"ANTERIOR"});
  EXPECT_NE(Messages().find(Ansi("No se puede borrar ") + File("Nubalink2")), std::string::npos)
      << Messages();
  EXPECT_TRUE(fs::exists(File("Nubalink2/something")));  // nothing of it is deleted
}

TEST_F(Nubapatch, UnattendedItGivesUpTheServerWithinAMinuteAndStartsTheInstalledSynchroniser) {
  // No server listens there: every attempt fails at once.
  up_->settings["ServidorActualizaciones"] = "127.0.0.1:1";
  up_->WriteSettings();
  WriteFile(File("Nubalink.bak"), "an older copy");
  // Twenty minutes on, the updater must long have given up: should it still be asking, the
  // test ends it there.
  ui::Timer still_asking("still asking", 20 * 60 * 1000, [] { throw ProgramEnded{99}; });
  still_asking.SetEnabled(true);
  ui::UnattendedFrontEnd unattended(seconds(30));
  ui::SetFrontEnd(&unattended);
  testing::internal::CaptureStderr();
  const int status = Run();
  const std::string log = testing::internal::GetCapturedStderr();
  ui::SetFrontEnd(&ui_.front);
  EXPECT_NE(status, 0);
  EXPECT_LE(Elapsed(), 60);  // the 2-second wait, one pause and the attempts
  // The first line names what could not be reached; the last says the updater gives up.
  const size_t named = log.find("No se puede conectar con la base de datos " + up_->Db() +
                                " del servidor 127.0.0.1:1: ");
  EXPECT_NE(named, std::string::npos) << log;
  EXPECT_LT(named, log.find("He perdido")) << log;
  EXPECT_NE(log.find("No se puede conectar con el servidor de actualizaciones"), std::string::npos)
      << log;
  EXPECT_EQ(ReadFile(File("Nubalink")), up_->installed);
  EXPECT_EQ(ReadFile(File("Nubalink.bak")), "an older copy");  // nothing moved
  EXPECT_EQ(Marks(), std::vector<std::string>{"ANTERIOR"});
}

// The key and the settings that anyone could write are not trusted: an attacker's key swapped in
// at mode 0666 under another user lets the attacker's release through no more than a settings
// file of mode 0666 is read; the installed synchroniser is started either way.
TEST_F(Nubapatch, AKeyOrSettingsFileThatAnyoneCanWriteLetsNoReleaseThrough) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  constexpr uid_t kNobody = 65534;
  const std::string clave = File("editor.pem");
  const struct {
    const char* what;
    std::function<void()> spoil;
    std::string said;
  } cases[] = {
      {"the attacker's key in place of the publisher's",
       [&] {
         fs::copy_file(up_->other_keys.PublicKey(), clave, fs::copy_options::overwrite_existing);
         ASSERT_EQ(chown(clave.c_str(), kNobody, kNobody), 0);
         ASSERT_EQ(chmod(clave.c_str(), 0666), 0);
       },
       "no se usa la clave del editor " + clave},
      {"settings of mode 0666 that name the attacker's key",
       [&] {
         fs::copy_file(up_->other_keys.PublicKey(), File("otra.pem"),
                       fs::copy_options::overwrite_existing);
         up_->settings["ClavePublicaEditor"] = File("otra.pem");
         up_->WriteSettings();
         ASSERT_EQ(chmod(File("Nubapatch.ini").c_str(), 0666), 0);
       },
       "No se usa el archivo de ajustes " + File("Nubapatch.ini")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(File("ejecuciones"));
    fs::copy_file(up_->keys.PublicKey(), clave, fs::copy_options::overwrite_existing);
    chmod(clave.c_str(), 0644);
    up_->settings["ClavePublicaEditor"] = clave;
    up_->WriteSettings();
    chmod(File("Nubapatch.ini").c_str(), 0600);
    up_->Publish(Signed(StandIn("ATACANTE"), "Nubalink", up_->other_keys));
    ui_.front.messages.clear();
    c.spoil();
    Run();
    ExpectFormerKeptAndStarted(c.what);
    EXPECT_NE(Messages().find(c.said), std::string::npos) << Messages();
  }
}

// A program folder that others could change is refused wherever the settings live, with the
// critical message naming it, and nothing is started from it (whoever could change it could have
// put any Nubalink there).
TEST_F(Nubapatch, AProgramFolderThatOthersCanChangeIsRefusedAndNothingStarted) {
  ExpectUnsafeProgramFolderRefused(
      "Nubapatch.ini", [&] { return Run(); },
      [&] {
        EXPECT_EQ(ReadFile(File("Nubalink")), up_->installed);
        EXPECT_TRUE(Marks(1, 300).empty());
      });
}
