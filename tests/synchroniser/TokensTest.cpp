// The database tokens on the real server: staleness, midnight, the heartbeat timers, and the take
// that only one computer can win, raced by several processes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "common/SQL.h"
#include "platform/Error.h"
#include "platform/os/StopSignal.h"
#include "platform/ui/EventLoop.h"
#include "program_state/Globales.h"
#include "program_state/Parada.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestServer.h"

using namespace nuba_test;

namespace {

// A classroom database with the three token tables, one row each, reached through the program's
// classroom connection pair by an account whose server clock reads near a chosen time of day.
class Tokens : public ::testing::Test {
 protected:
  void SetUp() override {
    NUBA_REQUIRE_SERVER();
    dbs_ = std::make_unique<TestDatabases>(std::vector<std::string>{"Aula"});
    account_ = std::make_unique<TestAccount>(UniqueUser("tok"), "pw",
                                             std::vector<std::string>{dbs_->Name("Aula")});
    for (const char* t : {"token_cloud", "token_chat", "token_usuario"}) {
      AdminExecute(std::string("CREATE TABLE ") + t +
                       " (state int(6) NOT NULL, state_down varchar(255) NOT NULL, "
                       "time_token bigint(20))",
                   Db());
      AdminExecute(std::string("INSERT INTO ") + t + " VALUES (0, 'x', 0)", Db());
    }
    ConexionAula.Descriptor.BaseDatos = Db();
    ConexionAula.Descriptor.DireccionIP = Server().Address();
    ConexionAula.Descriptor.usuario = account_->User();
    ConexionAula.Descriptor.Contraseña = account_->Password();
    ConexionAula.Descriptor.Tipo = "MYSQL";
    Programa.AsignaTemporizadores(&cloud_, &chat_, &usuario_);
  }
  void TearDown() override { Programa.AsignaTemporizadores(nullptr, nullptr, nullptr); }

  const std::string& Db() const { return dbs_->Name("Aula"); }
  // Puts this account's server clock near `seconds_of_day` and returns the exact time read.
  int ClockAt(int seconds_of_day) {
    account_->SetClockOffset(ClockOffsetFor(seconds_of_day));
    return ServerSecondsOfDay(*account_);
  }
  std::vector<std::string> Row(const std::string& table) {
    return AdminQuery("SELECT state, time_token FROM " + table, Db())[0];
  }
  void Set(const std::string& table, const std::string& state, const std::string& time) {
    AdminExecute("UPDATE " + table + " SET state = " + state + ", time_token = " + time, Db());
  }

  std::unique_ptr<TestDatabases> dbs_;
  std::unique_ptr<TestAccount> account_;
  platform::ui::Timer cloud_{"TiempoTokenCloud", 3000, [] {}};
  platform::ui::Timer chat_{"TiempoTokenChat", 3000, [] {}};
  platform::ui::Timer usuario_{"TiempoTokenUsuario", 3000, [] {}};
};

}  // namespace

TEST_F(Tokens, WritesTakeAndReleaseWithTheServersTimeAndSwitchTheHeartbeat) {
  const int t = ClockAt(12 * 3600);
  Programa.token_cloud(1);
  auto row = Row("token_cloud");
  EXPECT_EQ(row[0], "1");
  EXPECT_NEAR(std::stoi(row[1]), t, 5);
  EXPECT_TRUE(cloud_.Enabled());
  Programa.token_usuario(1);  // the user kind opens a connection of its own
  EXPECT_EQ(Row("token_usuario")[0], "1");
  EXPECT_TRUE(usuario_.Enabled());
  Programa.token_cloud(0);
  EXPECT_EQ(Row("token_cloud")[0], "0");
  EXPECT_FALSE(cloud_.Enabled());
  EXPECT_EQ(ConexionAula.Conexion.State(), platform::db::adStateClosed);
}

TEST_F(Tokens, HeartbeatRefreshesTheTimeAndLeavesTheState) {
  ClockAt(12 * 3600);
  for (auto [table, beat] : {std::pair{"token_cloud", &clsPrograma::TokenMarcarTiempoCloud},
                             std::pair{"token_chat", &clsPrograma::TokenMarcarTiempoChat},
                             std::pair{"token_usuario", &clsPrograma::TokenMarcarTiempoUsuario}}) {
    Set(table, "7", "5");
    (Programa.*beat)();
    const auto row = Row(table);
    EXPECT_EQ(row[0], "7") << table;
    EXPECT_GT(std::stoi(row[1]), 5) << table;
  }
}

// The hook that long loops call between records: each token held here whose heartbeat is due
// gets the server's time, as its timer would give it, while no timer event runs (the loop pumps
// no messages); a token this computer does not hold is left alone. A stop request raises Parada.
TEST_F(Tokens, BetweenRecordsTheHeldTokensWhoseHeartbeatIsDueAreRefreshedWithoutPumping) {
  platform::ui::ManualClock reloj(platform::ui::LocalTimePoint(2026, 12, 14, 12, 0, 0));
  platform::ui::SetClock(&reloj);
  const int t = ClockAt(12 * 3600);
  Programa.token_chat(1);
  Set("token_chat", "1", "5");
  Set("token_cloud", "1", "5");  // held by another computer: this one's timer is off
  int eventos = 0;
  platform::ui::Timer otro("otro", 1000, [&] { ++eventos; });
  otro.SetEnabled(true);

  reloj.Advance(std::chrono::milliseconds(2900));
  Programa.EntreRegistros();
  EXPECT_EQ(Row("token_chat")[1], "5");  // not due yet
  reloj.Advance(std::chrono::milliseconds(100));
  Programa.EntreRegistros();
  EXPECT_NEAR(std::stoi(Row("token_chat")[1]), t, 5);
  EXPECT_EQ(Row("token_chat")[0], "1");
  EXPECT_EQ(Row("token_cloud")[1], "5");
  EXPECT_EQ(eventos, 0);  // the due timer did not run inside the loop

  platform::os::SetStopRequested(true);
  EXPECT_THROW(Programa.EntreRegistros(), Parada);
  platform::os::SetStopRequested(false);
  Programa.token_chat(0);
  platform::ui::SetClock(nullptr);
}

// A heartbeat between records that cannot reach the classroom server counts as one: the next
// attempt comes an interval later, not at the next record, so a lost server costs one attempt per
// interval.
TEST_F(Tokens, AHeartbeatBetweenRecordsThatCannotReachTheServerWaitsAnIntervalToTryAgain) {
  platform::ui::ManualClock reloj(platform::ui::LocalTimePoint(2026, 12, 14, 12, 0, 0));
  platform::ui::SetClock(&reloj);
  const int t = ClockAt(12 * 3600);
  Programa.token_chat(1);
  Set("token_chat", "1", "5");

  ConexionAula.Descriptor.DireccionIP = "127.0.0.1:1";  // nothing listens there
  reloj.Advance(std::chrono::milliseconds(3000));
  EXPECT_NO_THROW(Programa.EntreRegistros());
  ConexionAula.Descriptor.DireccionIP = Server().Address();  // the server is back
  reloj.Advance(std::chrono::milliseconds(100));
  Programa.EntreRegistros();
  EXPECT_EQ(Row("token_chat")[1], "5");  // the failed attempt was this interval's
  reloj.Advance(std::chrono::milliseconds(2900));
  Programa.EntreRegistros();
  EXPECT_NEAR(std::stoi(Row("token_chat")[1]), t, 5);

  Programa.token_chat(0);
  platform::ui::SetClock(nullptr);
}

TEST_F(Tokens, AHeartbeatIsStaleAt300Seconds) {
  const int t = ClockAt(12 * 3600);
  Set("token_cloud", "1", std::to_string(t - 290));  // some seconds pass before the read
  EXPECT_EQ(Programa.ConsultaTokenCloud(), 1);
  EXPECT_EQ(Row("token_cloud")[0], "1");
  Set("token_cloud", "1", std::to_string(t - 300));
  cloud_.SetEnabled(true);
  EXPECT_EQ(Programa.ConsultaTokenCloud(), 0);
  EXPECT_EQ(Row("token_cloud")[0], "0");  // released by the reader
  EXPECT_FALSE(cloud_.Enabled());
}

// Between the read that finds the heartbeat stale and the release, another computer takes the
// token (its take waits uncommitted until the release is under way): the release must leave the
// new holder's row as it is.
TEST_F(Tokens, AStaleReleaseLeavesATokenTakenSinceTheRead) {
  const int t = ClockAt(12 * 3600);
  Set("token_cloud", "1", std::to_string(t - 400));
  platform::db::Connection otro;
  otro.ConnectionString = MySqlConnectionString(Db());
  otro.Open();
  otro.Execute("START TRANSACTION");
  otro.Execute("UPDATE token_cloud SET state = 1, time_token = " + std::to_string(t));
  // The reader's release waits for the other computer's row lock; once the release is running,
  // the take is committed, and the release then meets the new heartbeat.
  std::thread toma([&] {
    const auto hasta = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < hasta &&
           AdminQuery("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE USER = '" +
                      account_->User() +
                      "' AND INFO LIKE 'UPDATE token_cloud SET state = 0%'")[0][0] == "0")
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    otro.Execute("COMMIT");
  });
  int16_t estado = -1;
  try {
    estado = Programa.ConsultaTokenCloud();
  } catch (const platform::Error& e) {
    ADD_FAILURE() << e.Description();
  }
  toma.join();
  otro.Close();
  EXPECT_EQ(estado, 0);
  EXPECT_EQ(Row("token_cloud"), (std::vector<std::string>{"1", std::to_string(t)}));
}

TEST_F(Tokens, ReadsReturnOtherStatesAsTheyAre) {
  ClockAt(12 * 3600);
  Set("token_chat", "2", "NULL");
  EXPECT_EQ(Programa.ConsultaTokenChat(), 2);
  AdminExecute("DELETE FROM token_usuario", Db());
  EXPECT_EQ(Programa.ConsultaTokenUsuario(), 0);  // an empty table reads as free
}

TEST_F(Tokens, ANullHeartbeatCountsFromMidnight) {
  ClockAt(2 * 60);
  Set("token_cloud", "1", "NULL");
  EXPECT_EQ(Programa.ConsultaTokenCloud(), 1);
  ClockAt(10 * 60);
  EXPECT_EQ(Programa.ConsultaTokenCloud(), 0);
}

TEST_F(Tokens, AReadAfterMidnightRewritesAHeartbeatThatLiesAhead) {
  const int t = ClockAt(60);  // 00:01:00
  Set("token_cloud", "1", std::to_string(23 * 3600 + 59 * 60));
  EXPECT_EQ(Programa.ConsultaTokenCloud(), 1);
  const auto row = Row("token_cloud");
  EXPECT_EQ(row[0], "1");
  EXPECT_NEAR(std::stoi(row[1]), t, 5);
}

TEST_F(Tokens, AReleaseStopsThisComputersHeartbeatWhoeverHeldTheToken) {
  ClockAt(12 * 3600);
  Set("token_chat", "1", "100");
  chat_.SetEnabled(true);
  Programa.token_chat(0);
  EXPECT_FALSE(chat_.Enabled());
  EXPECT_EQ(Row("token_chat")[0], "0");
}

TEST_F(Tokens, OnlyAFreeTokenCanBeTaken) {
  ClockAt(12 * 3600);
  EXPECT_TRUE(Programa.TomaTokenCloud());
  EXPECT_TRUE(cloud_.Enabled());
  cloud_.SetEnabled(false);
  EXPECT_FALSE(Programa.TomaTokenCloud());  // held (by this computer or another)
  EXPECT_FALSE(cloud_.Enabled());
  Set("token_cloud", "2", "0");
  EXPECT_TRUE(Programa.TomaTokenCloud());
}

TEST_F(Tokens, AFailedReleaseStillStopsTheHeartbeat) {
  ClockAt(12 * 3600);
  const struct {
    const char* nombre;
    void (*libera)();
    platform::ui::Timer* latido;
  } casos[] = {
      {"cloud", [] { Programa.token_cloud(0); }, &cloud_},
      {"user, own connection", [] { Programa.token_usuario(0); }, &usuario_},
  };
  // The classroom server is gone: nothing can be written, and the heartbeat must not keep a
  // token fresh that this computer no longer runs a cycle under.
  ConexionAula.Descriptor.DireccionIP = "127.0.0.1:1";
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    caso.latido->SetEnabled(true);
    EXPECT_THROW(caso.libera(), platform::Error);
    EXPECT_FALSE(caso.latido->Enabled());
  }
}

TEST_F(Tokens, ATakeThatFindsNoRowIsLoggedOnce) {
  ClockAt(12 * 3600);
  TempFolder folder;
  RegistroCiclo.Abre(folder.File("cloud_log"));
  AdminExecute("DELETE FROM token_chat", Db());
  EXPECT_EQ(Programa.ConsultaTokenChat(), 0);
  EXPECT_FALSE(Programa.TomaTokenChat());
  EXPECT_FALSE(Programa.TomaTokenChat());
  RegistroCiclo.Cierra();
  EXPECT_EQ(ReadFile(folder.File("cloud_log")),
            "No se puede tomar el token: la tabla token_chat no tiene fila\r\n");
}

// Six computers race for the token, each round as a tick does: read (which releases a stale
// token), take, run, and leave. A holder that leaves without releasing, its heartbeat 400
// seconds old, makes every reader release the token at once: only the release of the heartbeat
// that was read may take effect, or two computers run together.
TEST_F(Tokens, RacingComputersNeverRunTheSameCycleTogether) {
  ClockAt(12 * 3600);
  AdminExecute("CREATE TABLE inside (n INT NOT NULL, overlaps INT NOT NULL, runs INT NOT NULL)",
               Db());
  for (const bool stale_holders : {false, true}) {
    SCOPED_TRACE(stale_holders ? "holders leave stale heartbeats" : "holders release");
    AdminExecute("DELETE FROM inside", Db());
    AdminExecute("INSERT INTO inside VALUES (0, 0, 0)", Db());
    Set("token_cloud", "0", "0");
    constexpr int kProcesses = 6;
    constexpr int kRounds = 40;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        int status = 0;
        try {
          platform::db::Connection c;
          c.ConnectionString = MySqlConnectionString(Db(), account_->User(), account_->Password());
          c.Open();
          for (int round = 0; round < kRounds; ++round) {
            if (Programa.ConsultaTokenCloud() == 1) continue;
            if (!Programa.TomaTokenCloud()) continue;
            c.Execute("UPDATE inside SET n = n + 1, runs = runs + 1");
            c.Execute("UPDATE inside SET overlaps = overlaps + 1 WHERE n > 1");
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            c.Execute("UPDATE inside SET n = n - 1");
            if (stale_holders)
              c.Execute("UPDATE token_cloud SET time_token = time_token - 400");
            else
              Programa.token_cloud(0);
          }
        } catch (const std::exception& e) {
          fprintf(stderr, "child: %s\n", e.what());
          status = 1;
        }
        _exit(status);
      }
      children.push_back(pid);
    }
    for (pid_t pid : children) {
      int status = 0;
      waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const auto row = AdminQuery("SELECT n, overlaps, runs FROM inside", Db())[0];
    EXPECT_EQ(row[0], "0");
    EXPECT_EQ(row[1], "0") << "two computers ran the cycle at once";
    EXPECT_GE(std::stoi(row[2]), kProcesses);  // the cycle did run, many times over
  }
}
