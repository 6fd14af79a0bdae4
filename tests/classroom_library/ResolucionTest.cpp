// Display modes: the mode texts, the list, the existence test and the change, on a fake display
// (for what a real server cannot switch) and on a real Xvfb through RandR.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "classroom_library/Resolucion.h"
#include "platform/os/DisplayModes.h"

using namespace classroom_library;
using platform::os::DisplayMode;

namespace {

// A display with a fixed list that records the changes asked of it and answers as told.
class PantallaFalsa : public platform::os::Display {
 public:
  std::vector<DisplayMode> modos;
  bool acepta = true;
  std::vector<std::pair<DisplayMode, bool>> cambios;
  std::vector<DisplayMode> Modes() override { return modos; }
  bool ChangeMode(const DisplayMode& modo, bool bits) override {
    cambios.push_back({modo, bits});
    return acepta;
  }
};

class ResolucionFalsaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pantalla_.modos = {{800, 600, 16}, {1024, 768, 32}, {1024, 768, 32}, {1280, 1024, 32}};
    platform::os::SetDefaultDisplay(&pantalla_);
  }
  void TearDown() override { platform::os::SetDefaultDisplay(nullptr); }
  PantallaFalsa pantalla_;
};

}  // namespace

TEST(ResolucionTest, ModeTextsFillTheirPositionsFromTheRight) {
  EXPECT_EQ(TextoModo(800, 600, false, 0), "  800 x  600");
  EXPECT_EQ(TextoModo(1024, 768, true, 32), " 1024 x  768 32 bits");
  EXPECT_EQ(TextoModo(1280, 1024, false, 0), " 1280 x 1024");
  EXPECT_EQ(TextoModo(12345, 8, true, 8), " 12345 x    8  8 bits");
}

TEST_F(ResolucionFalsaTest, ListsEveryRefreshRateAfterAnEmptyEntry) {
  std::vector<std::string> lista{"old"};
  ListaResoluciones(lista, false);
  EXPECT_EQ(lista, (std::vector<std::string>{"", "  800 x  600", " 1024 x  768", " 1024 x  768",
                                             " 1280 x 1024"}));
  pantalla_.modos.clear();
  ListaResoluciones(lista, true);
  EXPECT_EQ(lista, std::vector<std::string>{""});
}

TEST_F(ResolucionFalsaTest, ExistenceComparesTheDepthOnlyWhenAsked) {
  EXPECT_TRUE(ExisteResolucion(800, 600, 0));
  EXPECT_TRUE(ExisteResolucion(800, 600, 16));
  EXPECT_FALSE(ExisteResolucion(800, 600, 32));
  EXPECT_FALSE(ExisteResolucion(0, 0, 0));
}

TEST_F(ResolucionFalsaTest, ChangeSendsTheModeAndReportsWhatTheSystemAnswered) {
  EXPECT_FALSE(CambiaResolucion(640, 480, 0, 0));  // not listed: nothing asked
  EXPECT_TRUE(pantalla_.cambios.empty());
  EXPECT_TRUE(CambiaResolucion(1024, 768, 0, 32));
  ASSERT_EQ(pantalla_.cambios.size(), 1u);
  EXPECT_EQ(pantalla_.cambios[0].first.width, 1024);
  EXPECT_FALSE(pantalla_.cambios[0].second);  // the size only
  EXPECT_TRUE(CambiaResolucion(1024, 768, -1, 32));
  EXPECT_TRUE(pantalla_.cambios[1].second);  // the depth too
  pantalla_.acepta = false;                  // the system refuses: the caller learns of it
  EXPECT_FALSE(CambiaResolucion(1280, 1024, 0, 0));
}

namespace {

// A real X server of our own, on a display number that no other server holds. Xvfb keeps no lock
// file here, and a server started on a number in use removes the socket of the one running there
// before it gives up: that server then takes no new connection, and the backend, which opens a
// fresh connection for every call, lists no mode. So the tests of every run on this machine start
// their servers one at a time (a lock file), each on a number without a socket, and wait until the
// server reports through a pipe (-displayfd) that it accepts connections. -noreset: by default the
// server resets when its last client disconnects, and a call during the reset found no mode.
class XvfbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    const int turno = open("/tmp/nuba-xvfb-start.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(turno, 0);
    flock(turno, LOCK_EX);
    for (int n = 100 + getpid() % 800, intento = 0; intento < 800 && !pid_; ++intento, ++n) {
      if (n >= 900) n = 100;
      if (!std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n))) Arranca(n);
    }
    close(turno);  // releases the lock
    if (!pid_) FAIL() << "Xvfb could not be started on a free display";
  }
  // Starts Xvfb on display `n`; true once it accepts connections there.
  bool Arranca(int n) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);  // dup2 clears close-on-exec
    const std::string pantalla = ":" + std::to_string(n);
    const char* argv[] = {"Xvfb", pantalla.c_str(), "-displayfd", "3",   "-screen",
                          "0",    "1280x1024x24",   "-nolisten",  "tcp", "-noreset",
                          nullptr};
    const int lanzado = posix_spawn(&pid_, "/usr/bin/Xvfb", &actions, nullptr,
                                    const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (lanzado != 0) {
      pid_ = 0;
      close(fds[0]);
      return false;
    }
    std::string listo;
    pollfd espera{fds[0], POLLIN, 0};
    char c;
    while (poll(&espera, 1, 10000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') listo += c;
    close(fds[0]);
    if (listo == std::to_string(n)) {
      nombre_ = pantalla;
      return true;
    }
    Para();
    return false;
  }
  void TearDown() override {
    platform::os::SetDefaultDisplay(nullptr);
    Para();
  }
  void Para() {
    if (!pid_) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }
  pid_t pid_ = 0;
  std::string nombre_;
};

}  // namespace

TEST_F(XvfbTest, ListsTheServersModeAndSwitchesOnlyToListedOnes) {
  auto pantalla = platform::os::XRandrDisplay(nombre_);
  platform::os::SetDefaultDisplay(pantalla.get());
  std::vector<std::string> lista;
  ListaResoluciones(lista, true);
  ASSERT_GE(lista.size(), 2u) << "Xvfb on " << nombre_ << " listed no RandR mode";
  EXPECT_EQ(lista[1], " 1280 x 1024 32 bits");  // depth 24 is stored in 32 bits per pixel
  EXPECT_TRUE(ExisteResolucion(1280, 1024, 32));
  EXPECT_TRUE(CambiaResolucion(1280, 1024, -1, 32));
  EXPECT_FALSE(CambiaResolucion(640, 480, 0, 0));
  EXPECT_FALSE(pantalla->ChangeMode({1280, 1024, 16}, true));  // X cannot change the depth
}

TEST(ResolucionSinPantallaTest, NoDisplayListsNoMode) {
  auto pantalla = platform::os::XRandrDisplay(":9999");
  EXPECT_TRUE(pantalla->Modes().empty());
  EXPECT_FALSE(pantalla->ChangeMode({800, 600, 32}, false));
}
