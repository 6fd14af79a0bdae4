// The real Nubalink against the test server and the cloud sandbox: after a few ticks the changed
// school row is in the cloud and in the online cloud database, texts unchanged, and the tokens are
// free; cloud faults while it runs leave the row unsent until a tick gets through.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/os/Encoding.h"
#include "tests/support/CloudSandbox.h"
#include "tests/support/HostileFtpServer.h"
#include "tests/support/Program.h"
#include "tests/support/School.h"

using namespace nuba_test;
using platform::os::Ansi;
using Filas = std::vector<std::vector<std::string>>;

namespace {

class NubalinkCloud : public ::testing::Test {
 protected:
  void SetUp() override {
    NUBA_REQUIRE_SERVER();
    school_ = std::make_unique<School>();
    sandbox_ = CloudFor(*school_);
    school_->SeedSynchroniser();
    for (const char* db : {"Cloud", "Online"})
      Run(db, "INSERT INTO autoescuelas (id, nombre, sincronizado) VALUES (7, 'viejo', 1)");
    Run("nubalink", Ansi("INSERT INTO autoescuelas (id, nombre, ciudad, fecha_alta, sincronizado) "
                         "VALUES (7, 'O\\'Peña \\\\ Ñandú', 'Ávila', '2021-02-03 04:05:06', 0)"));
    program_ = InstallProgram(NUBA_NUBALINK, school_->Folder(), "Nubalink");
  }

  void Run(const std::string& db, const std::string& sql) { AdminExecute(sql, school_->Db(db)); }
  Filas Query(const std::string& db, const std::string& sql) {
    return AdminQuery(sql, school_->Db(db));
  }
  bool Sent() { return Query("nubalink", "SELECT sincronizado FROM autoescuelas")[0][0] == "1"; }
  std::string CycleLog() { return ReadFile(school_->File("LOGS/cloud_log")); }
  size_t Count(const std::string& text) { return Apariciones(CycleLog(), text); }
  // A teacher card marked for upload with its photo, the photo server at `ftp`.
  void CardWithPhotoFor(const HostileFtpServer& ftp) {
    school_->settings["ServidorFTP"] = ftp.Address();
    school_->WriteSettings();
    Run("nubalink",
        "INSERT INTO profesores_ficha (id, id_autoescuela, foto, foto_bytes, nombre, "
        "fecha_modificado, modificado) VALUES (5, 7, 51, 4, 'Ana', NOW(), 1)");
    Run("nubalink", "INSERT INTO profesores_ficha_foto VALUES (1, 51, 'foto')");
  }
  // SIGTERM ends the program within `most`, its tokens released and the card still marked.
  void EndsOnSigtermWithin(RunningProgram& nubalink, std::chrono::seconds most) {
    const auto start = std::chrono::steady_clock::now();
    nubalink.Signal(SIGTERM);
    EXPECT_EQ(nubalink.Wait(std::chrono::seconds(10)), 0) << nubalink.Output();
    EXPECT_LT(std::chrono::steady_clock::now() - start, most);
    EXPECT_EQ(Tokens(), (Filas{{"0"}, {"0"}, {"0"}}));
    EXPECT_EQ(Query("nubalink", "SELECT modificado FROM profesores_ficha"), (Filas{{"1"}}));
  }
  Filas Tokens() {
    Filas states;
    for (const char* t : {"token_cloud", "token_chat", "token_usuario"})
      for (auto& row : Query("Aula", std::string("SELECT state FROM ") + t)) states.push_back(row);
    return states;
  }

  std::unique_ptr<School> school_;
  std::unique_ptr<CloudSandbox> sandbox_;
  std::string program_;
};

}  // namespace

TEST_F(NubalinkCloud, TheChangedSchoolRowReachesBothCloudCopiesUnchanged) {
  RunningProgram nubalink(program_);
  ASSERT_TRUE(WaitFor([&] { return Sent(); })) << nubalink.Output() << CycleLog();
  ASSERT_TRUE(WaitFor([&] { return Count("Cerrando ciclo\r\n") >= 1; }));
  const Filas esperadas = {{Ansi("O'Peña \\ Ñandú"), Ansi("Ávila"), "2021-02-03 04:05:06"}};
  for (const char* db : {"Cloud", "Online"})
    EXPECT_EQ(Query(db, "SELECT nombre, ciudad, fecha_alta FROM autoescuelas"), esperadas) << db;
  EXPECT_NE(
      CycleLog().find(
          "Iniciando ciclo\r\nSubiendo autoescuelas\r\nSubiendo profesores\r\nCerrando ciclo\r\n"),
      std::string::npos)
      << CycleLog();
  nubalink.Signal(SIGTERM);
  EXPECT_EQ(nubalink.Wait(), 0) << nubalink.Output();
  EXPECT_EQ(Tokens(), (Filas{{"0"}, {"0"}, {"0"}}));
}

TEST_F(NubalinkCloud, CloudFaultsLeaveTheRowUnsentUntilATickGetsThrough) {
  sandbox_->Stop();
  RunningProgram nubalink(program_);
  // The service is down: the check lets the tick go on, the upload gets no answer, and the
  // first download without its reply ends the tick with the error.
  ASSERT_TRUE(WaitFor([&] {
    return Count("Subiendo autoescuelas\r\n") >= 1 && Count("Error: ") >= 1;
  })) << nubalink.Output();
  EXPECT_FALSE(Sent());
  // It answers with a body that is not Base64: the error ends the tick.
  sandbox_->Start();
  sandbox_->Control("body=not-base64&run=0");
  const size_t errores = Count("Error: ");
  ASSERT_TRUE(WaitFor([&] { return Count("Error: ") > errores; })) << CycleLog();
  EXPECT_FALSE(Sent());
  EXPECT_TRUE(nubalink.Running());
  sandbox_->Control("body=normal&run=1");
  ASSERT_TRUE(WaitFor([&] { return Sent(); })) << CycleLog();
  EXPECT_EQ(Query("Cloud", "SELECT nombre FROM autoescuelas"), (Filas{{Ansi("O'Peña \\ Ñandú")}}));
  nubalink.Signal(SIGTERM);
  EXPECT_EQ(nubalink.Wait(), 0);
  EXPECT_EQ(Tokens(), (Filas{{"0"}, {"0"}, {"0"}}));
}

// A stop cuts a request in progress short: with a service that answers after 10 s (the request's
// time-out is 15 s), SIGTERM still ends the program within a few seconds, its tokens released.
TEST_F(NubalinkCloud, SigtermCutsASlowRequestShortAndReleasesTheTokens) {
  sandbox_->Control("delay_ms=10000");
  RunningProgram nubalink(program_);
  // The start-up creates the token tables.
  ASSERT_TRUE(WaitFor([&] {
    try {
      return Tokens().size() == 3;
    } catch (const std::exception&) {
      return false;
    }
  })) << nubalink.Output();
  // The first tick comes 5 s after the activation and waits on its first request.
  ASSERT_TRUE(WaitFor([&] { return sandbox_->Pending() > 0; }, std::chrono::seconds(60)))
      << nubalink.Output();
  ASSERT_TRUE(nubalink.Running()) << nubalink.Output();
  for (const char* t : {"token_cloud", "token_chat", "token_usuario"})
    Run("Aula", std::string("UPDATE ") + t + " SET state = 1");
  const auto start = std::chrono::steady_clock::now();
  nubalink.Signal(SIGTERM);
  // Well short of the 10 s answer, with room for a loaded machine.
  EXPECT_EQ(nubalink.Wait(std::chrono::seconds(8)), 0) << nubalink.Output();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
  EXPECT_EQ(Tokens(), (Filas{{"0"}, {"0"}, {"0"}}));
}

TEST_F(NubalinkCloud, ASlowServiceStillRunsTheCycles) {
  // Each answer takes longer than the chat timer's interval: every tick's pumps find its own
  // timer due again.
  sandbox_->Control("delay_ms=2500");
  RunningProgram nubalink(program_);
  ASSERT_TRUE(WaitFor([&] { return Sent(); }, std::chrono::seconds(60)))
      << nubalink.Output() << CycleLog();
  EXPECT_NE(CycleLog().find("Iniciando ciclo\r\nSubiendo autoescuelas\r\n"), std::string::npos);
  nubalink.Signal(SIGTERM);
  EXPECT_EQ(nubalink.Wait(std::chrono::seconds(30)), 0) << nubalink.Output();
}

// A photo server that drips its greeting one byte a second holds no cycle back: while the cloud
// cycle waits on it with a teacher card's photo, the user cycle keeps running, and SIGTERM still
// ends the program within seconds, its tokens released.
TEST_F(NubalinkCloud, AHostilePhotoServerHoldsNoCycleBack) {
  HostileFtpServer ftp("dripping-bytes", 1, 600);
  CardWithPhotoFor(ftp);
  RunningProgram nubalink(program_);
  ASSERT_TRUE(
      WaitFor([&] { return Count("Subiendo profesores\r\n") >= 1; }, std::chrono::seconds(60)))
      << nubalink.Output() << CycleLog();
  const size_t usuarios = Count("Iniciando ciclo usuario\r\n");
  EXPECT_TRUE(WaitFor([&] { return Count("Iniciando ciclo usuario\r\n") >= usuarios + 2; },
                      std::chrono::seconds(40)))
      << CycleLog();
  EXPECT_EQ(Count("Cerrando ciclo\r\n"), 0u) << CycleLog();  // the cloud cycle is on the photo
  ASSERT_TRUE(nubalink.Running()) << nubalink.Output();

  EndsOnSigtermWithin(nubalink, std::chrono::seconds(5));
}

// The cycle log emptied from outside while the program runs, as a logrotate rule with
// copytruncate does: the next lines land at its start, with no hole of NUL bytes before them.
TEST_F(NubalinkCloud, TheCycleLogEmptiedFromOutsideTakesTheNextLinesAtItsStart) {
  RunningProgram nubalink(program_);
  ASSERT_TRUE(WaitFor([&] { return Count("Cerrando ciclo\r\n") >= 1; }))
      << nubalink.Output() << CycleLog();
  std::filesystem::resize_file(school_->File("LOGS/cloud_log"), 0);
  // Whichever line comes next (a cycle may be half-way), it and those after it are whole.
  ASSERT_TRUE(WaitFor([&] { return Count("\r\n") >= 3; })) << nubalink.Output();
  const std::string log = CycleLog();
  EXPECT_EQ(log.find('\0'), std::string::npos) << log.size() << " bytes";
  nubalink.Signal(SIGTERM);
  EXPECT_EQ(nubalink.Wait(), 0) << nubalink.Output();
}

// A photo server that keeps sending yet never ends its reply holds each reply for its whole
// deadline (15 s): a byte of the greeting every 20 ms, or a "226-" line every 2 s after a photo's
// data. The program's events still run every 50 ms meanwhile: the user cycle keeps its pace (one
// every 4 s or so) and SIGTERM ends the program within 2 s, its tokens released.
struct Goteo {
  const char* nombre;
  const char* modo;
  double intervalo_s;
  const char* espera;  // the server's line once the photo's cycle waits on it
};

void PrintTo(const Goteo& g, std::ostream* os) { *os << g.nombre; }

class NubalinkGoteo : public NubalinkCloud, public ::testing::WithParamInterface<Goteo> {};

TEST_P(NubalinkGoteo, AServerThatTricklesHoldsNoCycleBack) {
  const Goteo& g = GetParam();
  HostileFtpServer ftp(g.modo, g.intervalo_s, 600);
  CardWithPhotoFor(ftp);
  RunningProgram nubalink(program_);
  ASSERT_TRUE(WaitFor([&] { return ftp.Log().find(g.espera) != std::string::npos; },
                      std::chrono::seconds(60)))
      << nubalink.Output() << CycleLog() << ftp.Log();
  // Counted from the program's own log lines. The user timer's 5 s and each cycle's own work
  // give 8 or more cycles in 40 s on an idle machine; as a busy machine stretches every cycle,
  // and with it this bound, the 8 cycles get 50 s. Held back by the server (15 s a reply) the
  // program manages 3 in 40 s.
  const size_t usuarios = Count("Iniciando ciclo usuario\r\n");
  EXPECT_TRUE(WaitFor([&] { return Count("Iniciando ciclo usuario\r\n") >= usuarios + 8; },
                      std::chrono::seconds(50)))
      << Count("Iniciando ciclo usuario\r\n") - usuarios << " user cycles in 50 s\n"
      << CycleLog();
  ASSERT_TRUE(nubalink.Running()) << nubalink.Output();

  EndsOnSigtermWithin(nubalink, std::chrono::seconds(2));
}

INSTANTIATE_TEST_SUITE_P(
    Servidores, NubalinkGoteo,
    ::testing::Values(Goteo{"GreetingByteByByte", "dripping-bytes", 0.02, "connection"},
                      Goteo{"StoreReplyLineByLine", "slow-store-reply", 2, "command STOR"}),
    [](const auto& info) { return std::string(info.param.nombre); });
