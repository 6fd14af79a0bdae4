// The whole update between the real programs in a temporary program folder: Nubalink finds
// another version published, starts Nubapatch and ends; Nubapatch rebuilds the new synchroniser
// (the signed stand-in) from CloudArchivo, checks it, swaps it in and starts it. The same update
// under a real supervisor (daemontools' supervise), where the supervisor starts the new version.
// Also each updater's second instance, as a real process.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "common/clsEncripta.h"
#include "platform/os/Process.h"
#include "platform/os/SingleInstance.h"
#include "tests/support/Program.h"
#include "tests/support/School.h"
#include "tests/updater/UpdaterFixture.h"

using namespace nuba_test;
namespace fs = std::filesystem;

namespace {

// Copies a built program into the test's program folder (its program folder is where it runs).
void Install(const std::string& built, const std::string& path) {
  fs::copy_file(built, path, fs::copy_options::overwrite_existing);
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
}

bool Exists(const std::string& path) { return fs::exists(fs::symlink_status(path)); }

// A school whose program folder holds the real Nubalink 1.0.6 and Nubapatch, with the update
// server in the token row and `release` published as version 1.0.7 in `pieces` chunk rows,
// stored in reverse order of IdOrden.
void PrepareUpdate(School& school, const ReleaseKeys& keys, const std::string& release,
                   size_t pieces) {
  Install(NUBA_NUBALINK, school.File("Nubalink"));
  Install(NUBA_NUBAPATCH, school.File("Nubapatch"));
  school.WriteAccessDatabase(1, School::ServerAddress());
  clsEncripta cifrado;
  cifrado.Clave(school.settings.at("ClaveEncripta"));
  AdminExecute("INSERT INTO token VALUES (0, " +
                   HexLiteral(cifrado.Encripta(School::ServerAddress())) + ", 0)",
               school.Db("Aula"));
  AdminExecute("INSERT INTO ConfiguraParametros (idioma) VALUES ('7')", school.Db("Aula"));
  AdminExecute("INSERT INTO CloudVersion (Numero, Eliminado) VALUES ('1.0.7', 0), ('1.0.9', 1)",
               school.Db("Actualizaciones"));
  const size_t size = release.size() / pieces + 1;
  for (size_t i = pieces; i-- > 0;)
    AdminExecute("INSERT INTO CloudArchivo VALUES (" + std::to_string(10 * (i + 1)) + ", " +
                     HexLiteral(release.substr(i * size, size)) + ")",
                 school.Db("Actualizaciones"));
  WriteFile(school.File("Nubapatch.ini"),
            "ServidorActualizaciones = " + School::ServerAddress() +
                "\nBaseDatosActualizaciones = " + school.Db("Actualizaciones") +
                "\nUsuarioActualizaciones = " + school.Account().User() +
                "\nContraseñaActualizaciones = " + school.Account().Password() +
                "\nClavePublicaEditor = " + keys.PublicKey() + "\n");
  unsetenv("NUBALINK_SETTINGS");
  unsetenv("NUBAPATCH_SETTINGS");
}

// What a shell command printed on its standard output.
std::string CommandOutput(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[256];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    pclose(p);
  }
  return out;
}

// The pid of the process that supervise runs for `service` (svstat's "up (pid N)"), or 0.
int SupervisedPid(const std::string& service) {
  const std::string status = CommandOutput("svstat '" + service + "'");
  const size_t at = status.find(": up (pid ");
  return at == std::string::npos ? 0 : std::atoi(status.c_str() + at + 10);
}

// The file a process runs, as the kernel names it (" (deleted)" after a file that is gone).
std::string Executable(int pid) {
  std::error_code ec;
  return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).string();
}

}  // namespace

TEST(HandOver, NubalinkHandsOverAndNubapatchInstallsAndStartsTheNewSynchroniser) {
  NUBA_REQUIRE_SERVER();
  School school;
  ReleaseKeys keys;
  // The synchroniser installed is the real Nubalink; the update server is found in the token row.
  const std::string release = Signed(StandIn("NUEVO"), "Nubalink", keys);
  PrepareUpdate(school, keys, release, 3);
  const std::string former = ReadFile(school.File("Nubalink"));

  const int nubalink = platform::os::StartDetached(school.File("Nubalink"));
  EXPECT_EQ(platform::os::WaitForProcess(nubalink), 0);  // ended at once after the hand-over
  const auto runs = StandInRuns(school.Folder(), 1, 30000);
  ASSERT_EQ(runs.size(), 1u) << ReadFile(school.File("LOGS/cloud_log"));
  EXPECT_EQ(runs[0].mark, "NUEVO");
  // The started program inherited no lock (nor anything else) of the programs before it.
  EXPECT_TRUE(runs[0].open_files.empty()) << runs[0].open_files[0];
  EXPECT_EQ(ReadFile(school.File("Nubalink")), release);
  EXPECT_EQ(ReadFile(school.File("Nubalink.bak")), former);
  EXPECT_FALSE(Exists(school.File("Nubalink2")));
}

// Under a supervisor that starts Nubalink again whenever it ends, the old Nubalink waits for
// Nubapatch, so the supervisor cannot start the old executable while it is swapped; then the
// supervisor starts the new file, which runs supervised.
TEST(HandOver, UnderASupervisorTheNewVersionRunsSupervisedAfterTheUpdate) {
  NUBA_REQUIRE_SERVER();
  if (std::system("command -v supervise svc svstat >/dev/null") != 0)
    GTEST_SKIP() << "daemontools is not installed (scripts/setup installs it)";
  School school;
  school.settings["Supervisado"] = "1";
  school.WriteSettings();
  ReleaseKeys keys;
  const std::string release = Signed(ReadFile(NUBA_NUBALINK_NEXT), "Nubalink", keys);
  PrepareUpdate(school, keys, release, release.size() / (1 << 20) + 1);  // pieces of 1 MiB
  const std::string former = ReadFile(school.File("Nubalink"));

  // The service folder: supervise runs ./run there and starts it again whenever it ends.
  TempFolder root;
  const std::string service = root.File("nubalink");
  fs::create_directory(service);
  WriteFile(service + "/run", "#!/bin/sh\nexec '" + school.File("Nubalink") + "' >>'" +
                                  school.File("salida") + "' 2>&1\n");
  fs::permissions(service + "/run", fs::perms::owner_all);
  WriteFile(root.File("supervisor"), "#!/bin/sh\nexec supervise '" + service + "'\n");
  fs::permissions(root.File("supervisor"), fs::perms::owner_all);
  RunningProgram supervisor(root.File("supervisor"));
  struct Stop {
    std::string service;
    ~Stop() { std::system(("svc -dx '" + service + "' 2>/dev/null").c_str()); }
  } stop{service};

  // The new version has started and finished its start-up, supervised, from the installed file.
  int pid = 0;
  const bool updated = WaitFor(
      [&] {
        const std::string log = ReadFile(school.File("LOGS/Inicio_Log"));
        pid = SupervisedPid(service);
        return log.find("Ref 0: Version 1.0.7") != std::string::npos &&
               log.find("Ref 3: ") != std::string::npos && pid > 0;
      },
      std::chrono::seconds(60));
  ASSERT_TRUE(updated) << ReadFile(school.File("LOGS/Inicio_Log"))
                       << ReadFile(school.File("salida"))
                       << CommandOutput("svstat '" + service + "'");
  EXPECT_EQ(Executable(pid), school.File("Nubalink"));
  EXPECT_EQ(ReadFile("/proc/" + std::to_string(pid) + "/exe"), release);
  EXPECT_EQ(ReadFile(school.File("Nubalink.bak")), former);
  EXPECT_FALSE(Exists(school.File("Nubalink2")));
  // No Nubalink was started beside the supervised one.
  EXPECT_EQ(ReadFile(school.File("salida")).find("ya está en marcha"), std::string::npos)
      << ReadFile(school.File("salida"));

  // The supervisor stops the new version (SIGTERM) and ends itself.
  ASSERT_EQ(std::system(("svc -dx '" + service + "'").c_str()), 0);
  EXPECT_EQ(supervisor.Wait(std::chrono::seconds(20)), 0) << supervisor.Output();
  EXPECT_TRUE(WaitFor([&] { return !fs::exists("/proc/" + std::to_string(pid)); }));
}

// A supervised Nubalink that waits for Nubapatch still ends at once on a stop request; Nubapatch
// installs the release and, told that a supervisor runs the synchroniser, starts nothing.
TEST(HandOver, ASupervisedNubalinkWaitingForTheUpdateStopsOnSigtermAndNubapatchStartsNothing) {
  NUBA_REQUIRE_SERVER();
  School school;
  school.settings["Supervisado"] = "1";
  school.WriteSettings();
  ReleaseKeys keys;
  const std::string release = Signed(StandIn("NUEVO"), "Nubalink", keys);
  PrepareUpdate(school, keys, release, 3);

  RunningProgram nubalink(school.File("Nubalink"));
  ASSERT_TRUE(WaitFor([&] {
    return ReadFile(school.File("LOGS/cloud_log")).find("Esperando a que Nubapatch termine") !=
           std::string::npos;
  })) << nubalink.Output();
  const auto asked = std::chrono::steady_clock::now();
  nubalink.Signal(SIGTERM);
  EXPECT_EQ(nubalink.Wait(std::chrono::seconds(5)), 0) << nubalink.Output();
  // Within moments (2 s on a quiet machine; room left for a loaded one), not after the updater.
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5));

  // Nubapatch goes on, installs the release and ends (its lock is free again).
  EXPECT_TRUE(WaitFor([&] {
    return ReadFile(school.File("Nubalink")) == release &&
           platform::os::SingleInstance(school.Folder(), "Nubapatch").Acquired();
  })) << nubalink.Output();
  EXPECT_TRUE(StandInRuns(school.Folder(), 1, 500).empty());
}

TEST(HandOver, ARefusedReleaseLeavesTheInstalledSynchroniserRunning) {
  NUBA_REQUIRE_SERVER();
  TempFolder folder;
  UpdaterFolder up(folder);
  Install(NUBA_NUBAPATCH, folder.File("Nubapatch"));
  up.Publish(Signed(StandIn("NUEVO"), "Nubalink", up.other_keys));
  unsetenv("NUBAPATCH_SETTINGS");
  const int pid = platform::os::StartDetached(folder.File("Nubapatch"));
  EXPECT_EQ(platform::os::WaitForProcess(pid), 0);
  const auto runs = StandInRuns(folder.Path(), 1, 5000);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].mark, "ANTERIOR");
  EXPECT_EQ(ReadFile(folder.File("Nubalink")), up.installed);
  EXPECT_FALSE(Exists(folder.File("Nubalink2")));
  EXPECT_FALSE(Exists(folder.File("Nubalink.bak")));
}

TEST(HandOver, ASecondInstanceOfEitherUpdaterEndsAtOnce) {
  for (const auto& [name, built] :
       {std::pair<std::string, std::string>{"Nubapatch", NUBA_NUBAPATCH},
        {"Docenpatch", NUBA_DOCENPATCH}}) {
    TempFolder folder;
    Install(built, folder.File(name));
    WriteExecutable(folder.File("Nubalink"), StandIn("ANTERIOR"));
    WriteExecutable(folder.File("Docentix Profesor"), StandIn("ANTERIOR"));
    platform::os::SingleInstance first(folder.Path(), name);
    ASSERT_TRUE(first.Acquired());
    const auto start = std::chrono::steady_clock::now();
    const int pid = platform::os::StartDetached(folder.File(name));
    EXPECT_EQ(platform::os::WaitForProcess(pid), 0) << name;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << name;
    EXPECT_TRUE(StandInRuns(folder.Path(), 1, 200).empty()) << name;
  }
}
