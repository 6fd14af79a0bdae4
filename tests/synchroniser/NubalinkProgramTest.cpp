// The real Nubalink program in a program folder of its own: it runs as one instance per folder
// (a second one says so and ends), stops cleanly on SIGTERM releasing its tokens, ends with a
// failure status on a configuration fault, and writes no log or lock through a link.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "platform/db/Connection.h"
#include "tests/support/Loopback.h"
#include "tests/support/Program.h"
#include "tests/support/School.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TempFolder.h"

using namespace nuba_test;

namespace {

// The line that ends the logs of a program stopped by SIGTERM, in the logs' Windows-1252.
const std::string kStopLine =
    "Nubalink se detiene: la se\xF1"
    "al SIGTERM\r\n";

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

class NubalinkProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    NUBA_REQUIRE_SERVER();
    school_ = std::make_unique<School>();
    school_->SeedSynchroniser();
    program_ = InstallProgram(NUBA_NUBALINK, school_->Folder(), "Nubalink");
  }
  std::string StartupLog() { return ReadFile(school_->File("LOGS/Inicio_Log")); }
  bool Started() { return StartupLog().find("Ref 3: ") != std::string::npos; }
  std::vector<std::vector<std::string>> Tokens() {
    std::vector<std::vector<std::string>> states;
    for (const char* t : {"token_cloud", "token_chat", "token_usuario"})
      for (auto& row : AdminQuery(std::string("SELECT state FROM ") + t, school_->Db("Aula")))
        states.push_back(row);
    return states;
  }

  std::unique_ptr<School> school_;
  std::string program_;
};

}  // namespace

TEST_F(NubalinkProgram, RunsAsOneInstanceAndStopsOnSigtermReleasingItsTokens) {
  RunningProgram first(program_);
  // Start-up ends with the token tables seeded; the first activation follows at once.
  ASSERT_TRUE(WaitFor([&] { return Started() && Tokens().size() == 3; })) << first.Output();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const std::string log = StartupLog();

  RunningProgram second(program_);
  EXPECT_EQ(second.Wait(), 0);  // ends at once, saying so in one line that names the lock
  EXPECT_EQ(second.Output(), "Nubalink ya está en marcha en esta carpeta (bloqueo " +
                                 school_->File(".Nubalink.lock") + "); esta instancia termina\n");
  EXPECT_EQ(StartupLog(), log);  // and touches no log
  EXPECT_TRUE(first.Running());

  for (const char* t : {"token_cloud", "token_chat", "token_usuario"})
    AdminExecute(std::string("UPDATE ") + t + " SET state = 1", school_->Db("Aula"));
  first.Signal(SIGTERM);
  EXPECT_EQ(first.Wait(), 0) << first.Output();
  EXPECT_EQ(Tokens(), (std::vector<std::vector<std::string>>{{"0"}, {"0"}, {"0"}}));
  // The classroom password never reaches the program's output.
  EXPECT_EQ(first.Output().find(school_->Account().Password()), std::string::npos);
  // The cycle log's last line says that the program stopped and why (Windows-1252).
  EXPECT_TRUE(EndsWith(ReadFile(school_->File("LOGS/cloud_log")), kStopLine))
      << ReadFile(school_->File("LOGS/cloud_log"));
}

// A server that start-up cannot reach keeps the start-up log's line, and standard error gives the
// server's own reason beside it: a wrong password is not a server that is down. A stop while
// start-up waits is the last line of both logs.
TEST_F(NubalinkProgram, AServerNotReachedAtStartUpIsNamedWithItsReasonAndAStopIsLogged) {
  int port = 0;
  close(ListenOnLoopback(1, port));  // a port where nothing listens
  const std::string down = "127.0.0.1:" + std::to_string(port);
  const std::string address = School::ServerAddress();
  const std::string refused = "Access denied for user '" + school_->Account().User() + "'";
  const std::string unreachable = "Can't connect to";
  struct Case {
    const char* what;
    std::map<std::string, std::string> settings;  // changed for the case
    std::string classroom;                        // TipoServidor.Ruta
    std::string line;                             // the start-up log's line and standard error's
    std::string reason;
  };
  const Case cases[] = {
      {"wrong classroom password",
       {{"Contraseña", "otra"}},
       address,
       "Ref 2: NO he conectado a aula " + address,
       refused},
      {"classroom server down", {}, down, "Ref 2: NO he conectado a aula " + down, unreachable},
      {"wrong central password",
       {{"ContraseñaCentral", "otra"}},
       address,
       "Ref 4: NO tengo internet 7",
       refused},
      {"central server down",
       {{"ServidorCentral", down}},
       address,
       "Ref 4: NO tengo internet 7",
       unreachable},
  };
  const auto original = school_->settings;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    school_->settings = original;
    for (const auto& [key, value] : c.settings) school_->settings[key] = value;
    school_->WriteSettings();
    school_->WriteAccessDatabase(1, c.classroom);
    RunningProgram program(program_);
    ASSERT_TRUE(WaitFor([&] { return program.Output().find(c.reason) != std::string::npos; }))
        << program.Output();
    EXPECT_NE(StartupLog().find(c.line + "\r\n"), std::string::npos) << StartupLog();
    const std::string said = program.Output();
    const size_t at = said.find(c.line);
    ASSERT_NE(at, std::string::npos) << said;
    EXPECT_NE(said.find(c.reason, at), std::string::npos) << said;
    EXPECT_EQ(said.find("otra"), std::string::npos) << said;  // no password is shown
    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(), 0) << program.Output();
    EXPECT_TRUE(EndsWith(StartupLog(), kStopLine)) << StartupLog();
    EXPECT_TRUE(EndsWith(ReadFile(school_->File("LOGS/cloud_log")), kStopLine));
  }
}

TEST_F(NubalinkProgram, AConfigurationFaultEndsWithAFailureStatusAndAMessage) {
  school_->WriteAccessDatabase(0, School::ServerAddress());
  RunningProgram program(program_);
  EXPECT_EQ(program.Wait(), 1);
  EXPECT_NE(program.Output().find("Ejecute primero el archivo de configuración"), std::string::npos)
      << program.Output();
}

TEST_F(NubalinkProgram, ReadsTheSettingsFileNamedByTheEnvironment) {
  std::filesystem::rename(school_->File("Nubalink.ini"), school_->File("otro.ini"));
  setenv("NUBALINK_SETTINGS", school_->File("otro.ini").c_str(), 1);
  RunningProgram program(program_);
  unsetenv("NUBALINK_SETTINGS");
  EXPECT_TRUE(WaitFor([&] { return Started(); })) << program.Output();
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(), 0);
}

// A program folder that others could change is refused with the critical message naming it, also
// when the settings file lives elsewhere: escuela.mdb is read from it and Nubapatch started.
TEST_F(NubalinkProgram, AProgramFolderThatOthersCanChangeIsRefused) {
  TempFolder elsewhere;
  std::filesystem::copy_file(school_->File("Nubalink.ini"), elsewhere.File("Nubalink.ini"));
  chmod(elsewhere.File("Nubalink.ini").c_str(), 0600);
  setenv("NUBALINK_SETTINGS", elsewhere.File("Nubalink.ini").c_str(), 1);
  for (const mode_t modo : {0777, 0775}) {
    SCOPED_TRACE(modo);
    ASSERT_EQ(chmod(school_->Folder().c_str(), modo), 0);
    RunningProgram program(program_);
    EXPECT_EQ(program.Wait(), 1) << program.Output();
    EXPECT_NE(program.Output().find("La carpeta del programa " + school_->Folder() + " no se usa"),
              std::string::npos)
        << program.Output();
    EXPECT_FALSE(Started());
  }
  unsetenv("NUBALINK_SETTINGS");
  ASSERT_EQ(chmod(school_->Folder().c_str(), 0700), 0);
}

TEST_F(NubalinkProgram, AFaultNoStepHandlesEndsWithItsNumberAndText) {
  const struct {
    const char* nombre;
    std::function<void()> prepara;
    std::string mensaje;  // the start of the critical message
  } casos[] = {
      {"LOGS cannot be written", [&] { WriteFile(school_->File("LOGS"), "x"); },
       "No se puede escribir en la carpeta de registros " + school_->File("LOGS")},
      {"the installation table is missing",
       [&] {
         platform::db::Connection access;
         access.ConnectionString =
             "Driver={Microsoft Access Driver (*.mdb)};Dbq=" + school_->File("escuela.mdb");
         access.Open();
         access.Execute("DROP TABLE TipoServidor");
         access.Close();
       },
       "Error "},
      {"Supervisado is neither 0 nor 1",
       [&] {
         school_->settings["Supervisado"] = "si";
         school_->WriteSettings();
       },
       "El ajuste Supervisado debe ser 0 o 1"},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    caso.prepara();
    RunningProgram program(program_);
    EXPECT_EQ(program.Wait(), 1) << program.Output();
    EXPECT_NE(program.Output().find(caso.mensaje), std::string::npos) << program.Output();
    std::filesystem::remove_all(school_->File("LOGS"));
  }
}

TEST_F(NubalinkProgram, LogsOnAFullDiskAreSaidOnceAndTheWorkGoesOn) {
  std::filesystem::create_directories(school_->File("LOGS"));
  SmallDisk disco(school_->File("LOGS"), 64 * 1024);
  NUBA_REQUIRE_SMALL_DISK(disco);
  // Every byte of the logs' disk is taken: every start-up line fails to reach the start-up log.
  {
    std::ofstream relleno(school_->File("LOGS/relleno"), std::ios::binary);
    const std::string bloque(4096, 'x');
    while (relleno.write(bloque.data(), bloque.size())) {
    }
  }
  RunningProgram program(program_);
  // Start-up ends with the token tables seeded (they are created on the way).
  ASSERT_TRUE(WaitFor([&] {
    try {
      return Tokens().size() == 3;
    } catch (const std::exception&) {
      return false;
    }
  })) << program.Output();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(program.Running());
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(), 0) << program.Output();
  const std::string output = program.Output();
  const std::string dicho =
      "No se puede escribir en el registro " + school_->File("LOGS/Inicio_Log");
  const size_t primero = output.find(dicho);
  EXPECT_NE(primero, std::string::npos) << output;
  EXPECT_EQ(output.find(dicho, primero + 1), std::string::npos) << output;  // said once
}

// Run as root with a LOGS that a local user can write, that user's own files under the logs'
// names, kept open, take none of root's lines: the logs are new files of the program's user. A
// lock of that user's stops the program with a message naming it, and stays as it was.
TEST_F(NubalinkProgram, AnotherUsersFilesUnderTheLogsAndLockNamesAreNotWrittenTo) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  constexpr uid_t kNobody = 65534;
  const std::string logs = school_->File("LOGS");
  std::filesystem::create_directories(logs);
  ASSERT_EQ(chmod(logs.c_str(), 01777), 0);
  // Each planted file, made as nobody's, with the descriptor its owner keeps.
  const auto planta = [&](const std::string& ruta) {
    WriteFile(ruta, "");
    EXPECT_EQ(chown(ruta.c_str(), kNobody, kNobody), 0);
    EXPECT_EQ(chmod(ruta.c_str(), 0666), 0);
    return open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
  };
  std::vector<int> guardados;
  for (const char* log : {"/Inicio_Log", "/cloud_log"}) guardados.push_back(planta(logs + log));
  {
    RunningProgram program(program_);
    ASSERT_TRUE(WaitFor([&] { return Started(); })) << program.Output();
    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(), 0) << program.Output();
  }
  for (const char* log : {"/Inicio_Log", "/cloud_log"}) {
    struct stat st {};
    ASSERT_EQ(lstat((logs + log).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, geteuid()) << log;
    EXPECT_EQ(st.st_mode & 07777, 0600u) << log;
  }
  EXPECT_NE(StartupLog().find("Ref 1: He conectado a aula"), std::string::npos);
  for (const int fd : guardados) {
    char byte;
    EXPECT_EQ(read(fd, &byte, 1), 0);  // no line reached what the other user kept open
    close(fd);
  }

  const std::string cerrojo = school_->File(".Nubalink.lock");
  std::filesystem::remove(cerrojo);
  const int del_otro = planta(cerrojo);
  RunningProgram program(program_);
  EXPECT_NE(program.Wait(), 0) << program.Output();
  EXPECT_NE(program.Output().find(cerrojo), std::string::npos) << program.Output();
  struct stat st {};
  ASSERT_EQ(stat(cerrojo.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kNobody);
  close(del_otro);
}

// Nothing the program creates or empties under a fixed name is written through what someone put
// there: a log that is a link is replaced by a new file and said; a log that is a FIFO, a LOGS
// that is a link, and a lock that is a link, a FIFO or a folder stop the program with a message
// naming it. In every case what the link leads to stays as it was.
TEST_F(NubalinkProgram, NoLogOrLockIsWrittenThroughWhatIsUnderItsName) {
  TempFolder elsewhere;
  const std::string ajeno = elsewhere.File("ajeno");  // a file of root's that others may read
  const std::string creado = elsewhere.File("creado");
  const std::string otra = elsewhere.File("otra");
  const std::string logs = school_->File("LOGS");
  const std::string cerrojo = school_->File(".Nubalink.lock");
  const struct {
    const char* caso;
    std::function<void()> pon;
    bool arranca;
    std::string dicho;  // in the program's output
  } casos[] = {
      {"cloud_log a link to a file of root's",
       [&] { std::filesystem::create_symlink(ajeno, logs + "/cloud_log"); }, true,
       "El registro " + logs + "/cloud_log no era un archivo propio"},
      {"Inicio_Log a dangling link",
       [&] { std::filesystem::create_symlink(creado, logs + "/Inicio_Log"); }, true,
       "El registro " + logs + "/Inicio_Log no era un archivo propio"},
      {"Inicio_Log a FIFO", [&] { ASSERT_EQ(mkfifo((logs + "/Inicio_Log").c_str(), 0600), 0); },
       false, "No se puede escribir en la carpeta de registros " + logs},
      {"LOGS a link to another folder",
       [&] {
         std::filesystem::remove(logs);
         std::filesystem::create_symlink(otra, logs);
       },
       false, logs + " es un enlace simbólico"},
      {"the lock a link to a file of root's",
       [&] { std::filesystem::create_symlink(ajeno, cerrojo); }, false,
       cerrojo + ": es un enlace simbólico"},
      {"the lock a dangling link", [&] { std::filesystem::create_symlink(creado, cerrojo); }, false,
       cerrojo + ": es un enlace simbólico"},
      {"the lock a FIFO", [&] { ASSERT_EQ(mkfifo(cerrojo.c_str(), 0600), 0); }, false,
       cerrojo + ": no es un archivo normal"},
      {"the lock a folder", [&] { std::filesystem::create_directory(cerrojo); }, false,
       cerrojo + ": no es un archivo normal"},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.caso);
    std::filesystem::remove_all(logs);
    std::filesystem::remove_all(cerrojo);
    std::filesystem::remove_all(otra);
    std::filesystem::create_directory(logs);
    std::filesystem::create_directory(otra);
    WriteFile(ajeno, "root's own\n");
    ASSERT_EQ(chmod(ajeno.c_str(), 0644), 0);
    caso.pon();

    RunningProgram program(program_);
    if (caso.arranca) {
      ASSERT_TRUE(WaitFor([&] { return Started(); })) << program.Output();
      program.Signal(SIGTERM);
      EXPECT_EQ(program.Wait(), 0) << program.Output();
      for (const char* log : {"/cloud_log", "/Inicio_Log"}) {
        struct stat st {};
        ASSERT_EQ(lstat((logs + log).c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << log;
      }
    } else {
      EXPECT_NE(program.Wait(), 0) << program.Output();
    }
    EXPECT_NE(program.Output().find(caso.dicho), std::string::npos) << program.Output();
    struct stat st {};
    ASSERT_EQ(stat(ajeno.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(ReadFile(ajeno), "root's own\n");
    EXPECT_FALSE(std::filesystem::exists(creado));
    EXPECT_TRUE(std::filesystem::is_empty(otra));
  }
}
