// The update check run in-process on the manual clock against a school on the test server: the
// token seeding, the "different version" rule, the start of Nubapatch (a real process, the
// stand-in) and the end, a missing updater, and the guard against handing over again and again a
// release that did not install, whose record is never written through a link.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "platform/os/Encoding.h"
#include "platform/os/Files.h"
#include "program_state/Ajustes.h"
#include "program_state/Globales.h"
#include "tests/support/Releases.h"
#include "tests/support/School.h"
#include "tests/support/Scoped.h"
#include "tests/support/TempFolder.h"

using namespace nuba_test;
namespace fs = std::filesystem;
namespace ui = platform::ui;

namespace {

class CompruebaActualizacion : public ::testing::Test {
 protected:
  void SetUp() override {
    NUBA_REQUIRE_SERVER();
    school_ = std::make_unique<School>();
    platform::os::SetProgramFolder(school_->Folder());
    AjustesPrograma() = Ajustes(EsquemaSincronizador());
    AjustesPrograma().Carga(school_->File("Nubalink.ini"));
    Programa = clsPrograma();
    Programa.VersionSincronizador = "1.0.6";
    ConexionAula.Descriptor = clsConexion();
    ConexionAula.Descriptor.BaseDatos = school_->Db("Aula");
    ConexionAula.Descriptor.DireccionIP = School::ServerAddress();
    ConexionAula.Descriptor.usuario = school_->Account().User();
    ConexionAula.Descriptor.Contraseña = school_->Account().Password();
    ConexionAula.Descriptor.Tipo = "MYSQL";
    Cifrado.Clave(school_->settings.at("ClaveEncripta"));
    for (const char* t : {"token_cloud", "token_chat", "token_usuario"})
      Aula(std::string("CREATE TABLE ") + t +
           " (state INT(6) NOT NULL, state_down VARCHAR(255) NOT NULL, time_token BIGINT(20))");
    Aula("INSERT INTO token VALUES (0, " + HexLiteral(Cifrado.Encripta(School::ServerAddress())) +
         ", 0)");
    RegistroCiclo.Abre(school_->File("cloud_log"));
    WriteExecutable(school_->File("Nubapatch"), StandIn("NUBAPATCH"));
    WriteFile(school_->File("Nubalink"), "the installed synchroniser");
  }
  void TearDown() override {
    RegistroCiclo.Cierra();
    platform::os::SetProgramFolder("");
  }
  void Aula(const std::string& sql) { AdminExecute(sql, school_->Db("Aula")); }
  void Versions(const std::string& values) {
    AdminExecute("DELETE FROM CloudVersion", school_->Db("Actualizaciones"));
    AdminExecute("INSERT INTO CloudVersion (Numero, Eliminado) VALUES " + values,
                 school_->Db("Actualizaciones"));
  }
  // Runs the check; true when it handed over (the program ended).
  bool Check() {
    try {
      EXPECT_FALSE(Programa.CompruebaActualizacion());
      return false;
    } catch (const ProgramEnded& e) {
      EXPECT_EQ(e.status, 0);
      return true;
    }
  }
  size_t UpdaterStarts(size_t expected) {
    return StandInRuns(school_->Folder(), expected, expected ? 5000 : 200).size();
  }
  std::string CycleLog() { return ReadFile(school_->File("cloud_log")); }

  ScopedManualClock clock_{ui::LocalTimePoint(2026, 12, 16, 9, 0, 0)};
  ScopedScriptedFrontEnd ui_;
  ScopedEndProgramThrows end_;
  std::unique_ptr<School> school_;
};

}  // namespace

TEST_F(CompruebaActualizacion, AnyOtherVersionInForceHandsOverEvenAnOlderOne) {
  struct Case {
    const char* rows;
    bool hands_over;
  } cases[] = {
      {"('1.0.6', 0)", false},
      {"('1.0.7', 1), ('1.0.6', 0)", false},
      {"('1.0.5', 0)", true},
      {"('1.0.6', 0), ('1.0.7', 0)", true},
  };
  size_t starts = 0;
  for (const auto& c : cases) {
    fs::remove(school_->File("Nubalink.entrega"));
    Versions(c.rows);
    EXPECT_EQ(Check(), c.hands_over) << c.rows;
    if (c.hands_over) ++starts;
    EXPECT_EQ(UpdaterStarts(starts), starts) << c.rows;
  }
  EXPECT_EQ(Programa.ServidorAsignadoRodalvia, School::ServerAddress());
}

TEST_F(CompruebaActualizacion, AMissingUpdaterIsLoggedAndTheSynchroniserGoesOn) {
  fs::remove(school_->File("Nubapatch"));
  Versions("('1.0.7', 0)");
  EXPECT_FALSE(Check());
  EXPECT_NE(CycleLog().find("No se puede iniciar " + school_->File("Nubapatch")),
            std::string::npos);
}

TEST_F(CompruebaActualizacion, AReleaseThatDidNotInstallIsNotHandedOverAgainForAnHour) {
  Versions("('1.0.7', 0)");
  EXPECT_TRUE(Check());
  // The updater came back with the same executable installed (the release did not install, or
  // someone put the former file back): no second hand-over, and what is known, blaming nothing.
  WriteFile(school_->File("Nubalink"), "the new version, put back by hand later");
  WriteFile(school_->File("Nubalink"), "the installed synchroniser");
  clock_.clock.Advance(std::chrono::seconds(20));
  EXPECT_FALSE(Check());  // 21 s after the hand-over: the check waits 1 s first
  EXPECT_NE(CycleLog().find(platform::os::Ansi(
                "No se inicia Nubapatch para la versión 1.0.7: el programa instalado es el mismo "
                "que antes de la entrega a Nubapatch de hace 21 s; se vuelve a intentar una hora "
                "después de ella")),
            std::string::npos)
      << CycleLog();
  // Another version published, a changed executable, or an hour later: handed over again.
  Versions("('1.0.8', 0)");
  EXPECT_TRUE(Check());
  WriteFile(school_->File("Nubalink"), "a rebuilt synchroniser that still says 1.0.6");
  EXPECT_TRUE(Check());
  EXPECT_FALSE(Check());
  clock_.clock.Advance(std::chrono::seconds(3600));
  EXPECT_TRUE(Check());
  EXPECT_EQ(UpdaterStarts(4), 4u);
}

TEST_F(CompruebaActualizacion, EmptyTokenTablesAreSeededFromTheClassroomRow) {
  Aula("DELETE FROM token");
  Aula("INSERT INTO token VALUES (0, 'it''s a \\\\ path', 0)");
  Aula("INSERT INTO token_chat VALUES (1, 'kept', 5)");
  Versions("('1.0.7', 0)");
  EXPECT_FALSE(Check());  // the deciphered text is no server: no check, nothing logged
  for (const char* t : {"token_cloud", "token_usuario"})
    EXPECT_EQ(AdminQuery(std::string("SELECT * FROM ") + t, school_->Db("Aula")),
              (std::vector<std::vector<std::string>>{{"0", "it's a \\ path", "0"}}))
        << t;
  EXPECT_EQ(AdminQuery("SELECT COUNT(*) FROM token_chat", school_->Db("Aula"))[0][0], "2");
  EXPECT_EQ(CycleLog(), "");
}

TEST_F(CompruebaActualizacion, EmptyChatAndUserTablesAreSeededBesideASeededCloudOne) {
  Aula("INSERT INTO token_cloud VALUES (1, 'c', 5)");
  Aula("INSERT INTO token_usuario VALUES (1, 'u', 6)");
  Versions("('1.0.6', 0)");
  EXPECT_FALSE(Check());
  const auto semilla = AdminQuery("SELECT * FROM token", school_->Db("Aula"));
  const std::vector<std::vector<std::string>> esperadas[] = {
      {{"1", "c", "5"}}, {{"0", semilla[0][1], "0"}}, {{"1", "u", "6"}}};
  const char* tablas[] = {"token_cloud", "token_chat", "token_usuario"};
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(AdminQuery(std::string("SELECT * FROM ") + tablas[i], school_->Db("Aula")),
              esperadas[i])
        << tablas[i];
}

TEST_F(CompruebaActualizacion, AnEmptyUpdateServerSkipsTheCheckWithALine) {
  Aula("DELETE FROM token");
  Aula("INSERT INTO token VALUES (0, '', 0)");
  Versions("('1.0.7', 0)");
  EXPECT_FALSE(Check());
  EXPECT_EQ(CycleLog(), platform::os::Ansi("No se comprueba la actualización: no hay servidor de "
                                           "actualizaciones\r\n"));
  EXPECT_EQ(UpdaterStarts(0), 0u);
}

TEST_F(CompruebaActualizacion, OnlyAStartedUpdaterIsRecordedAsAHandOver) {
  Versions("('1.0.7', 0)");
  // The updater is missing: nothing is recorded, so putting it back lets the next start hand over.
  fs::remove(school_->File("Nubapatch"));
  EXPECT_FALSE(Check());
  EXPECT_FALSE(fs::exists(school_->File("Nubalink.entrega")));
  WriteExecutable(school_->File("Nubapatch"), StandIn("NUBAPATCH"));
  clock_.clock.Advance(std::chrono::seconds(60));
  EXPECT_TRUE(Check());
  EXPECT_EQ(UpdaterStarts(1), 1u);
}

TEST_F(CompruebaActualizacion, AHandOverThatCannotBeRecordedDoesNotHappen) {
  Versions("('1.0.7', 0)");
  fs::create_directory(school_->File("Nubalink.entrega"));
  EXPECT_FALSE(Check());
  EXPECT_EQ(UpdaterStarts(0), 0u);
  EXPECT_NE(CycleLog().find(platform::os::Ansi("No se inicia Nubapatch para la versión 1.0.7: no "
                                               "se puede escribir ") +
                            school_->File("Nubalink.entrega")),
            std::string::npos)
      << CycleLog();
}

// The record of a hand-over is written as every other file is, new and renamed into place: a link
// under its name (to a file of root's, or dangling) is replaced and never written through, and a
// FIFO there neither holds the check up nor is written into.
TEST_F(CompruebaActualizacion, TheHandOverRecordIsNeverWrittenThroughWhatIsUnderItsName) {
  TempFolder elsewhere;
  const std::string ajeno = elsewhere.File("ajeno");
  const std::string registro = school_->File("Nubalink.entrega");
  const struct {
    const char* caso;
    std::function<void()> pon;
  } casos[] = {
      {"a link to a file of root's", [&] { fs::create_symlink(ajeno, registro); }},
      {"a dangling link", [&] { fs::create_symlink(elsewhere.File("creado"), registro); }},
      {"a FIFO", [&] { ASSERT_EQ(mkfifo(registro.c_str(), 0644), 0); }},
  };
  Versions("('1.0.7', 0)");
  size_t arranques = 0;
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.caso);
    fs::remove(registro);
    WriteFile(ajeno, "root's own\n");
    ASSERT_EQ(chmod(ajeno.c_str(), 0644), 0);
    caso.pon();
    EXPECT_TRUE(Check());
    EXPECT_EQ(UpdaterStarts(++arranques), arranques);
    struct stat st {};
    ASSERT_EQ(lstat(registro.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(ReadFile(registro).rfind("1.0.7\n1.0.6\n", 0), 0u) << ReadFile(registro);
    ASSERT_EQ(stat(ajeno.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(ReadFile(ajeno), "root's own\n");
    EXPECT_FALSE(fs::exists(elsewhere.File("creado")));
    clock_.clock.Advance(std::chrono::seconds(3600));  // the next hand-over is not held back
  }
}

// A hand-over record of another user's is none of the program's: it cannot hold a hand-over back
// (whoever put it there could stop every update), and the next record is a new file of the
// program's user.
TEST_F(CompruebaActualizacion, AnotherUsersHandOverRecordHoldsNothingBack) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  constexpr uid_t kNobody = 65534;
  const std::string registro = school_->File("Nubalink.entrega");
  Versions("('1.0.7', 0)");
  EXPECT_TRUE(Check());
  EXPECT_EQ(UpdaterStarts(1), 1u);
  // The record that held the same hand-over back for an hour, as another user's file.
  ASSERT_EQ(chown(registro.c_str(), kNobody, kNobody), 0);
  clock_.clock.Advance(std::chrono::seconds(20));
  EXPECT_TRUE(Check());
  EXPECT_EQ(UpdaterStarts(2), 2u);
  struct stat st {};
  ASSERT_EQ(lstat(registro.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, geteuid());
}

// The offered version is the update database's text: shown printable in the line that says why
// it is not handed over again, so it writes no line of its own.
TEST_F(CompruebaActualizacion, TheOfferedVersionWritesNoLineOfItsOwn) {
  Versions("('1.0.7\\r\\nRef 9: FORGED', 0)");
  EXPECT_TRUE(Check());
  clock_.clock.Advance(std::chrono::seconds(20));
  EXPECT_FALSE(Check());
  EXPECT_NE(CycleLog().find(platform::os::Ansi("No se inicia Nubapatch para la versión 1.0.7??Ref "
                                               "9: FORGED: la actualización de hace ")),
            std::string::npos)
      << CycleLog();
  EXPECT_EQ(CycleLog().find("\nRef 9"), std::string::npos) << CycleLog();
}
