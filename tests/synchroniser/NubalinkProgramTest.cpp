// The real Nubalink program in a program folder of its own: it runs as one instance per folder,
// stops cleanly on SIGTERM releasing its tokens, and ends with a failure status on a
// configuration fault.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "platform/db/Connection.h"
#include "tests/support/Program.h"
#include "tests/support/School.h"

using namespace nuba_test;

namespace {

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
  EXPECT_EQ(second.Wait(), 0);  // ends at once, silently
  EXPECT_EQ(second.Output(), "");
  EXPECT_EQ(StartupLog(), log);  // and touches no log
  EXPECT_TRUE(first.Running());

  for (const char* t : {"token_cloud", "token_chat", "token_usuario"})
    AdminExecute(std::string("UPDATE ") + t + " SET state = 1", school_->Db("Aula"));
  first.Signal(SIGTERM);
  EXPECT_EQ(first.Wait(), 0) << first.Output();
  EXPECT_EQ(Tokens(), (std::vector<std::vector<std::string>>{{"0"}, {"0"}, {"0"}}));
  // The classroom password never reaches the program's output.
  EXPECT_EQ(first.Output().find(school_->Account().Password()), std::string::npos);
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

TEST_F(NubalinkProgram, LogsOnAFullDeviceAreSaidOnceAndTheWorkGoesOn) {
  std::filesystem::create_directories(school_->File("LOGS"));
  // Every start-up line fails to reach the start-up log.
  std::filesystem::create_symlink("/dev/full", school_->File("LOGS/Inicio_Log"));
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
