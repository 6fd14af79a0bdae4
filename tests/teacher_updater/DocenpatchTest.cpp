// Docenpatch's window run in-process on the manual clock, with real files and the teacher program
// it starts being a real process (the stand-in): a checked new copy moved in, every refused copy
// left where it is with the former program started, the ten progress steps, the folder with no
// program at all, a later copy that arrives while one is installed, and a download folder, key or
// settings file that others could change.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <utility>

#include "common/ProgramVariant.h"
#include "platform/os/Encoding.h"
#include "platform/os/Files.h"
#include "platform/ui/FrontEnd.h"
#include "teacher_updater/Actualizacion.h"
#include "tests/support/LookAlikes.h"
#include "tests/support/Releases.h"
#include "tests/support/Scoped.h"
#include "tests/updater/UpdaterFixture.h"

using namespace nuba_test;
using platform::os::Ansi;
namespace fs = std::filesystem;
namespace ui = platform::ui;

namespace {

// Run once at the next disk sync of the copy that Docenpatch prepares beside the installed program
// (the first step after the check of the new copy), then cleared.
std::function<void()> al_sincronizar_preparada;

// Whether the open descriptor `fd` is a file written beside "Docentix Profesor.nuevo".
bool EsPreparada(int fd) {
  std::error_code ec;
  const std::string name =
      fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec).filename().string();
  return name.rfind(".Docentix Profesor.nuevo.", 0) == 0;
}

}  // namespace

// Disk syncs pass through this, defined in this program in place of the C library's, so that a
// test can act at the moment Docenpatch writes the copy it checked.
extern "C" int fsync(int fd) {
  using Real = int (*)(int);
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "fsync"));
  if (al_sincronizar_preparada && EsPreparada(fd)) std::exchange(al_sincronizar_preparada, {})();
  return real(fd);
}

namespace {

class Docenpatch : public UpdaterWindowTest {
 protected:
  Docenpatch() : UpdaterWindowTest("DOCENPATCH_SETTINGS") {}
  void SetUp() override {
    UpdaterWindowTest::SetUp();
    WriteFile(File("Docenpatch.ini"), "ClavePublicaEditor = " + keys_.PublicKey() + "\n");
    WriteExecutable(File("Docentix Profesor"), former_);
    fs::create_directory(File("Download"));
  }
  // Runs the updater's window from load to its end, with its settings read afresh; the exit
  // status.
  int Run() {
    AjustesActualizadorProfesor() = Ajustes(EsquemaActualizadorProfesor());
    return ShowUntilEnd<Actualizacion>();
  }

  ReleaseKeys keys_;
  const std::string former_ = StandIn("ANTERIOR");
};

}  // namespace

TEST_F(Docenpatch, ACheckedNewCopyIsMovedInAfterTenProgressStepsItIsStarted) {
  const std::string release = Signed(StandIn("NUEVO"), "Docentix Profesor", keys_);
  WriteFile(File("Download/Docentix Profesor"), release);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(ReadFile(File("Docentix Profesor")), release);
  EXPECT_EQ(ReadFile(File("Docentix Profesor.bak")), former_);
  EXPECT_FALSE(Exists("Download/Docentix Profesor"));
  EXPECT_TRUE(fs::is_directory(File("Download")));  // the folder itself stays
  EXPECT_EQ(Marks(), std::vector<std::string>{"NUEVO"});
  EXPECT_TRUE(ui_.front.messages.empty());

  std::vector<int> values;
  for (const auto& p : ui_.front.progress) {
    values.push_back(p.value);
    EXPECT_EQ(p.max, 10);
    EXPECT_EQ(p.label, "Estado de la descarga actual");
  }
  EXPECT_EQ(values, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(Elapsed(), 10);
}

// The school's downloader puts a later signed copy into "Download" while Docenpatch installs the
// copy it checked: that copy was neither checked nor installed, so it stays, and the next run
// checks and installs it. The downloader may put it there as a new file or write it over the
// checked one.
TEST_F(Docenpatch, ACopyThatArrivesWhileOneIsInstalledStaysForTheNextRun) {
  const std::string first = Signed(StandIn("NUEVO"), "Docentix Profesor", keys_);
  const std::string later = Signed(StandIn("POSTERIOR"), "Docentix Profesor", keys_);
  const struct {
    const char* what;
    std::function<void()> arrive;
  } cases[] = {
      {"renamed into the folder",
       [&] {
         WriteFile(File("Download/.parcial"), later);
         fs::rename(File("Download/.parcial"), File("Download/Docentix Profesor"));
       }},
      {"written over the checked copy",
       [&] { WriteFile(File("Download/Docentix Profesor"), later); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteExecutable(File("Docentix Profesor"), former_);
    fs::remove(File("Docentix Profesor.bak"));
    fs::remove(File("ejecuciones"));
    WriteFile(File("Download/Docentix Profesor"), first);
    bool arrived = false;
    al_sincronizar_preparada = [&] {
      c.arrive();
      arrived = true;
    };
    EXPECT_EQ(Run(), 0);
    al_sincronizar_preparada = {};
    ASSERT_TRUE(arrived);
    EXPECT_EQ(ReadFile(File("Docentix Profesor")), first);
    EXPECT_EQ(ReadFile(File("Download/Docentix Profesor")), later);
    EXPECT_EQ(Marks(), std::vector<std::string>{"NUEVO"});

    fs::remove(File("ejecuciones"));
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(ReadFile(File("Docentix Profesor")), later);
    EXPECT_EQ(ReadFile(File("Docentix Profesor.bak")), first);
    EXPECT_FALSE(Exists("Download/Docentix Profesor"));
    EXPECT_EQ(Marks(), std::vector<std::string>{"POSTERIOR"});
    EXPECT_TRUE(ui_.front.messages.empty());
  }
}

TEST_F(Docenpatch, WithoutAValidNewCopyTheFormerProgramIsStartedAgain) {
  const std::string payload = StandIn("NUEVO");
  struct Case {
    const char* what;
    std::function<void()> place;  // what is put into Download
    bool left_in_download;
  } cases[] = {
      {"no new copy", [] {}, false},
      {"unsigned", [&] { WriteFile(File("Download/Docentix Profesor"), payload); }, true},
      {"signed for the synchroniser",
       [&] { WriteFile(File("Download/Docentix Profesor"), Signed(payload, "Nubalink", keys_)); },
       true},
      {"a signed script, not an ELF",
       [&] {
         WriteFile(
             File("Download/Docentix Profesor"),
             Signed("#!/bin/sh\necho MARK=SCRIPT >> ejecuciones\n", "Docentix Profesor", keys_));
       },
       true},
      {"a link to a signed copy elsewhere",
       [&] {
         WriteFile(File("elsewhere"), Signed(payload, "Docentix Profesor", keys_));
         ASSERT_EQ(symlink(File("elsewhere").c_str(), File("Download/Docentix Profesor").c_str()),
                   0);
       },
       true},
      {"a terabyte, larger than any release",
       [&] {
         const int fd =
             open(File("Download/Docentix Profesor").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0755);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(ftruncate(fd, 1ll << 40), 0);  // sparse: no disk is used
         close(fd);
       },
       true},
  };
  for (const auto& c : cases) {
    fs::remove(File("ejecuciones"));
    fs::remove(File("Download/Docentix Profesor"));
    WriteFile(File("Docentix Profesor.bak"), "an older copy");
    c.place();
    EXPECT_EQ(Run(), 0) << c.what;
    EXPECT_EQ(ReadFile(File("Docentix Profesor")), former_) << c.what;
    EXPECT_FALSE(Exists("Docentix Profesor.bak")) << c.what;
    EXPECT_EQ(Exists("Download/Docentix Profesor"), c.left_in_download) << c.what;
    EXPECT_EQ(Marks(), std::vector<std::string>{"ANTERIOR"}) << c.what;
  }
}

TEST_F(Docenpatch, AFormerCopyAloneIsPutBack) {
  fs::rename(File("Docentix Profesor"), File("Docentix Profesor.bak"));
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(ReadFile(File("Docentix Profesor")), former_);
  EXPECT_EQ(Marks(), std::vector<std::string>{"ANTERIOR"});
}

TEST_F(Docenpatch, WithNoProgramAtAllItSaysSoAndStartsNothing) {
  fs::remove(File("Docentix Profesor"));
  WriteFile(File("Download/Docentix Profesor"), StandIn("NUEVO"));  // unsigned: refused
  EXPECT_NE(Run(), 0);
  ASSERT_FALSE(ui_.front.messages.empty());
  EXPECT_EQ(ui_.front.messages.back().Icon(), ui::vbCritical);
  EXPECT_NE(ui_.front.messages.back().text.find(Ansi("No hay ningún programa del profesor")),
            std::string::npos);
  EXPECT_FALSE(Exists("Docentix Profesor"));
  EXPECT_TRUE(Marks(1, 300).empty());
}

// Faults before anything was moved: the critical message, the installed program started as it
// is, nothing swapped, and a settings file that others can read only said on standard error.
TEST_F(Docenpatch, ASetUpFaultStartsTheInstalledProgramAsItIs) {
  const std::string release = Signed(StandIn("NUEVO"), "Docentix Profesor", keys_);
  struct Case {
    const char* what;
    std::function<void()> fault;
    const char* told;
  } cases[] = {
      {"a lock that cannot be created", [&] { fs::create_directory(File(".Docenpatch.lock")); },
       "otra actualización en marcha"},
      {"settings that cannot be read", [&] { fs::remove(File("Docenpatch.ini")); },
       "No se pueden leer los ajustes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(File("Docenpatch.ini"), "ClavePublicaEditor = " + keys_.PublicKey() + "\n");
    fs::remove_all(File(".Docenpatch.lock"));
    fs::remove(File("ejecuciones"));
    WriteFile(File("Download/Docentix Profesor"), release);
    ui_.front.messages.clear();
    c.fault();
    EXPECT_NE(Run(), 0);
    ASSERT_EQ(ui_.front.messages.size(), 1u);
    EXPECT_EQ(ui_.front.messages[0].Icon(), ui::vbCritical);
    EXPECT_NE(ui_.front.messages[0].text.find(Ansi(c.told)), std::string::npos);
    EXPECT_EQ(ReadFile(File("Docentix Profesor")), former_);
    EXPECT_EQ(ReadFile(File("Download/Docentix Profesor")), release);
    EXPECT_EQ(Marks(), std::vector<std::string>{"ANTERIOR"});
  }
}

TEST_F(Docenpatch, WhatKilledRunsLeftBesideThePreparedCopyAndTheBackupGoes) {
  // Beside each, a killed run's leftover, and a person's files that are none.
  std::vector<std::string> restos;
  for (const char* destino : {"Docentix Profesor.nuevo", "Docentix Profesor.bak"}) {
    restos.push_back(PlantLeftover(File(destino)));
    PlantLookAlikes(File(destino));
  }
  WriteFile(File("Docentix Profesor.notas"), "ajeno");
  const std::string release = Signed(StandIn("NUEVO"), "Docentix Profesor", keys_);
  WriteFile(File("Download/Docentix Profesor"), release);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Marks(), std::vector<std::string>{"NUEVO"});
  for (const auto& resto : restos) EXPECT_FALSE(fs::exists(resto)) << resto;
  EXPECT_EQ(ReadFile(File("Docentix Profesor.notas")), "ajeno");
  std::string por_que;
  for (const char* destino : {"Docentix Profesor.nuevo", "Docentix Profesor.bak"})
    EXPECT_TRUE(LookAlikesKept(File(destino), por_que)) << "gone or changed:" << por_que;
}

TEST_F(Docenpatch, ASettingsFileThatOthersCanReadIsSaidAndTheUpdateGoesOn) {
  const std::string release = Signed(StandIn("NUEVO"), "Docentix Profesor", keys_);
  WriteFile(File("Download/Docentix Profesor"), release);
  fs::permissions(File("Docenpatch.ini"), fs::perms::owner_read | fs::perms::owner_write |
                                              fs::perms::group_read | fs::perms::others_read);
  testing::internal::CaptureStderr();
  const int status = Run();
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 0);
  EXPECT_NE(said.find("otros usuarios pueden leer el archivo de ajustes " + File("Docenpatch.ini")),
            std::string::npos)
      << said;
  EXPECT_EQ(ReadFile(File("Docentix Profesor")), release);
  EXPECT_EQ(Marks(), std::vector<std::string>{"NUEVO"});
}

TEST_F(Docenpatch, ThePublisherKeyIsFoundFromTheProgramFolderUnderItsOwnName) {
  const std::string release = Signed(StandIn("NUEVO"), "Docentix Profesor", keys_);
  struct Case {
    const char* what;
    std::string file;     // where the key is put, under the program folder
    std::string setting;  // ClavePublicaEditor as written in the settings file
  } cases[] = {
      {"relative", "claves/editor.pem", "claves/editor.pem"},
      {"letters of Windows-1252", "año/editor.pem", File("año/editor.pem")},
      {"letters beyond Windows-1252, relative", "ключи/editor.pem", "ключи/editor.pem"},
  };
  for (const auto& c : cases) {
    fs::create_directories(fs::path(File(c.file)).parent_path());
    fs::copy_file(keys_.PublicKey(), File(c.file), fs::copy_options::overwrite_existing);
    WriteFile(File("Docenpatch.ini"), "ClavePublicaEditor = " + c.setting + "\n");
    WriteExecutable(File("Docentix Profesor"), former_);
    WriteFile(File("Download/Docentix Profesor"), release);
    fs::remove(File("ejecuciones"));
    // The working folder is not the program folder: the test runs elsewhere.
    ASSERT_NE(fs::current_path(), fs::path(folder_.Path()));
    EXPECT_EQ(Run(), 0) << c.what;
    EXPECT_EQ(ReadFile(File("Docentix Profesor")), release) << c.what;
    EXPECT_EQ(Marks(), std::vector<std::string>{"NUEVO"}) << c.what;
  }
}

TEST_F(Docenpatch, ACopyThatIsTheInstalledProgramAlreadyChangesNothing) {
  // An earlier run installed this copy but could not remove it from "Download".
  const std::string release = Signed(StandIn("NUEVO"), "Docentix Profesor", keys_);
  WriteExecutable(File("Docentix Profesor"), release);
  WriteFile(File("Docentix Profesor.bak"), former_);
  WriteFile(File("Download/Docentix Profesor"), release);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(ReadFile(File("Docentix Profesor")), release);
  EXPECT_EQ(ReadFile(File("Docentix Profesor.bak")), former_);  // the former program is kept
  EXPECT_FALSE(Exists("Download/Docentix Profesor"));
  EXPECT_EQ(Marks(), std::vector<std::string>{"NUEVO"});
  EXPECT_TRUE(ui_.front.messages.empty());
}

// "Download" is held open and never followed: a link in its place (to another folder that holds a
// signed copy, to a file of root's, dangling) or a FIFO there installs nothing and removes
// nothing, and says why; the former program is started.
TEST_F(Docenpatch, ADownloadThatIsNoFolderOfItsOwnIsRefusedAndNothingGoesThroughIt) {
  TempFolder elsewhere;
  const std::string release = Signed(StandIn("NUEVO"), "Docentix Profesor", keys_);
  const std::string otra = elsewhere.File("otra");
  const std::string ajeno = elsewhere.File("ajeno");
  const struct {
    const char* what;
    std::function<void()> place;  // what is put in place of Download
    const char* said;
  } cases[] = {
      {"a link to another folder with a signed copy",
       [&] { fs::create_directory_symlink(otra, File("Download")); }, "es un enlace simb\xF3lico"},
      {"a link to a file of root's", [&] { fs::create_symlink(ajeno, File("Download")); },
       "es un enlace simb\xF3lico"},
      {"a dangling link", [&] { fs::create_symlink(elsewhere.File("creado"), File("Download")); },
       "es un enlace simb\xF3lico"},
      {"a FIFO", [&] { ASSERT_EQ(mkfifo(File("Download").c_str(), 0644), 0); },
       "no es una carpeta"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(File("Download"));
    fs::remove_all(otra);
    fs::remove(File("ejecuciones"));
    fs::create_directory(otra);
    WriteFile(otra + "/Docentix Profesor", release);
    WriteFile(ajeno, "root's own\n");
    ASSERT_EQ(chmod(ajeno.c_str(), 0644), 0);
    ui_.front.messages.clear();
    c.place();
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(ReadFile(File("Docentix Profesor")), former_);
    EXPECT_EQ(Marks(), std::vector<std::string>{"ANTERIOR"});
    EXPECT_EQ(ReadFile(otra + "/Docentix Profesor"), release);  // neither installed nor removed
    EXPECT_EQ(ReadFile(ajeno), "root's own\n");
    EXPECT_FALSE(fs::exists(elsewhere.File("creado")));
    EXPECT_TRUE(fs::exists(fs::symlink_status(File("Download"))));  // left as it is
    ASSERT_FALSE(ui_.front.messages.empty());
    const std::string said = ui_.front.messages[0].text;
    EXPECT_NE(said.find(Ansi("No se instala nada de la carpeta de descargas: ") + File("Download")),
              std::string::npos)
        << said;
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
  }
}

// A publisher key or a settings file that someone other than root and the program's user could
// change installs nothing, with a message naming it; the former program is started.
TEST_F(Docenpatch, AKeyOrSettingsFileThatOthersCanChangeInstallsNothing) {
  const std::string release = Signed(StandIn("NUEVO"), "Docentix Profesor", keys_);
  const std::string clave = File("claves/editor.pem");
  const struct {
    const char* what;
    std::function<void()> spoil;
    std::string said;
  } cases[] = {
      {"a key of mode 0666", [&] { chmod(clave.c_str(), 0666); },
       Ansi("no es válida y no se instala: no se usa la clave del editor ") + clave},
      {"a key in a folder of mode 0777", [&] { chmod(File("claves").c_str(), 0777); },
       Ansi("no es válida y no se instala: no se usa la clave del editor ") + clave},
      {"settings of mode 0666", [&] { chmod(File("Docenpatch.ini").c_str(), 0666); },
       "No se pueden leer los ajustes: No se usa el archivo de ajustes " + File("Docenpatch.ini")},
      {"settings in a folder of mode 0777",
       [&] {
         fs::create_directory(File("abierta"));
         chmod(File("abierta").c_str(), 0777);
         fs::copy_file(File("Docenpatch.ini"), File("abierta/Docenpatch.ini"));
         setenv("DOCENPATCH_SETTINGS", File("abierta/Docenpatch.ini").c_str(), 1);
       },
       "No se pueden leer los ajustes: No se usa el archivo de ajustes " +
           File("abierta/Docenpatch.ini")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(File("claves"));
    fs::remove_all(File("abierta"));
    fs::remove(File("ejecuciones"));
    unsetenv("DOCENPATCH_SETTINGS");
    fs::create_directory(File("claves"));
    fs::copy_file(keys_.PublicKey(), clave);
    chmod(clave.c_str(), 0644);
    WriteFile(File("Docenpatch.ini"), "ClavePublicaEditor = " + clave + "\n");
    chmod(File("Docenpatch.ini").c_str(), 0600);
    WriteFile(File("Download/Docentix Profesor"), release);
    ui_.front.messages.clear();
    c.spoil();
    Run();
    unsetenv("DOCENPATCH_SETTINGS");
    EXPECT_EQ(ReadFile(File("Docentix Profesor")), former_);
    EXPECT_EQ(ReadFile(File("Download/Docentix Profesor")), release);
    EXPECT_EQ(Marks(), std::vector<std::string>{"ANTERIOR"});
    ASSERT_FALSE(ui_.front.messages.empty());
    EXPECT_NE(ui_.front.messages[0].text.find(c.said), std::string::npos)
        << ui_.front.messages[0].text;
  }
}

// A program folder that others could change is refused wherever the settings live, with the
// critical message naming it: nothing is installed or started from it.
TEST_F(Docenpatch, AProgramFolderThatOthersCanChangeIsRefusedAndNothingStarted) {
  const std::string release = Signed(StandIn("NUEVO"), "Docentix Profesor", keys_);
  WriteFile(File("Download/Docentix Profesor"), release);
  ExpectUnsafeProgramFolderRefused(
      "Docenpatch.ini", [&] { return Run(); },
      [&] {
        EXPECT_EQ(ReadFile(File("Docentix Profesor")), former_);
        EXPECT_EQ(ReadFile(File("Download/Docentix Profesor")), release);
        EXPECT_TRUE(Marks(1, 300).empty());
      });
}
