// The whole update between the real programs in a temporary program folder: Nubalink finds
// another version published, starts Nubapatch and ends; Nubapatch rebuilds the new synchroniser
// (the signed stand-in) from CloudArchivo, checks it, swaps it in and starts it. The same update
// under a real supervisor (daemontools' supervise), where the supervisor starts the new version.
// A stop or a restart during the update, which leaves no updater behind and no verdict on the
// release. Also each updater's second instance, as a real process.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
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

// The pid of a running process whose executable is `path`, or 0.
int PidOf(const std::string& path) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (Executable(std::stoi(name)) == path) return std::stoi(name);
  }
  return 0;
}

// Whether the process `pid` runs the file `path` (a zombie runs nothing).
bool Runs(int pid, const std::string& path) { return Executable(pid) == path; }

// Nubalink waits for Nubapatch: its line is in the cycle log.
bool WaitingForTheUpdater(const School& school) {
  return ReadFile(school.File("LOGS/cloud_log")).find("Esperando a que Nubapatch termine") !=
         std::string::npos;
}

// A service folder for daemontools' supervise that runs `program` (its output into `output`),
// and supervise running it; the service and supervise are stopped when this ends.
class SupervisedService {
 public:
  SupervisedService(const std::string& program, const std::string& output)
      : service_(root_.File("nubalink")) {
    fs::create_directory(service_);
    WriteFile(service_ + "/run", "#!/bin/sh\nexec '" + program + "' >>'" + output + "' 2>&1\n");
    fs::permissions(service_ + "/run", fs::perms::owner_all);
    WriteFile(root_.File("supervisor"), "#!/bin/sh\nexec supervise '" + service_ + "'\n");
    fs::permissions(root_.File("supervisor"), fs::perms::owner_all);
    supervisor_ = std::make_unique<RunningProgram>(root_.File("supervisor"));
  }
  ~SupervisedService() { std::system(("svc -dx '" + service_ + "' 2>/dev/null").c_str()); }

  const std::string& Service() const { return service_; }
  int Pid() const { return SupervisedPid(service_); }
  int Svc(const std::string& option) const {
    return std::system(("svc " + option + " '" + service_ + "'").c_str());
  }
  std::string Status() const { return CommandOutput("svstat '" + service_ + "'"); }
  RunningProgram& Supervisor() { return *supervisor_; }

 private:
  TempFolder root_;
  std::string service_;
  std::unique_ptr<RunningProgram> supervisor_;
};

bool HaveDaemontools() { return std::system("command -v supervise svc svstat >/dev/null") == 0; }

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
  if (!HaveDaemontools())
    GTEST_SKIP() << "daemontools is not installed (scripts/setup installs it)";
  School school;
  school.settings["Supervisado"] = "1";
  school.WriteSettings();
  ReleaseKeys keys;
  const std::string release = Signed(ReadFile(NUBA_NUBALINK_NEXT), "Nubalink", keys);
  PrepareUpdate(school, keys, release, release.size() / (1 << 20) + 1);  // pieces of 1 MiB
  const std::string former = ReadFile(school.File("Nubalink"));

  // supervise runs the service's ./run and starts it again whenever it ends.
  SupervisedService supervised(school.File("Nubalink"), school.File("salida"));
  const std::string& service = supervised.Service();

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
  ASSERT_EQ(supervised.Svc("-dx"), 0);
  EXPECT_EQ(supervised.Supervisor().Wait(std::chrono::seconds(20)), 0)
      << supervised.Supervisor().Output();
  EXPECT_TRUE(WaitFor([&] { return !fs::exists("/proc/" + std::to_string(pid)); }));
}

// A stop during an update ends both programs at once, and is no verdict on the release: the next
// start hands over again, Nubapatch installs the release and starts nothing, and Nubalink ends
// with 75, the supervisor's cue to start the installed file. The stop reaches both programs (a
// supervisor that ends the whole service) or Nubalink alone (one that signals the process it
// started).
TEST(HandOver, AStopDuringTheUpdateEndsBothProgramsAndTheNextStartHandsOverAgain) {
  NUBA_REQUIRE_SERVER();
  for (const bool both : {true, false}) {
    SCOPED_TRACE(both ? "the stop reaches both programs" : "the stop reaches Nubalink alone");
    School school;
    school.settings["Supervisado"] = "1";
    school.WriteSettings();
    ReleaseKeys keys;
    const std::string release = Signed(StandIn("NUEVO"), "Nubalink", keys);
    PrepareUpdate(school, keys, release, 3);
    const std::string former = ReadFile(school.File("Nubalink"));
    const std::string nubapatch_file = school.File("Nubapatch");
    // Until the stop, Nubapatch's update server cannot be reached: the stop finds it waiting to
    // try again, before anything was swapped.
    const std::string settings = ReadFile(school.File("Nubapatch.ini"));
    const std::string server = "ServidorActualizaciones = " + School::ServerAddress() + "\n";
    ASSERT_NE(settings.find(server), std::string::npos);
    std::string unreachable = settings;
    unreachable.replace(settings.find(server), server.size(),
                        "ServidorActualizaciones = 127.0.0.1:1\n");
    WriteFile(school.File("Nubapatch.ini"), unreachable);
    {
      RunningProgram nubalink(school.File("Nubalink"));
      int nubapatch = 0;
      ASSERT_TRUE(WaitFor([&] {
        nubapatch = PidOf(nubapatch_file);
        return WaitingForTheUpdater(school) && nubapatch > 0 &&
               nubalink.Output().find("No se puede conectar con la base de datos") !=
                   std::string::npos;
      })) << nubalink.Output();
      const auto asked = std::chrono::steady_clock::now();
      nubalink.Signal(SIGTERM);
      if (both) kill(nubapatch, SIGTERM);
      EXPECT_EQ(nubalink.Wait(std::chrono::seconds(5)), 0) << nubalink.Output();
      // Within moments (2 s on a quiet machine; room left for a loaded one).
      EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5));
      EXPECT_FALSE(Runs(nubapatch, nubapatch_file));  // it did not outlive Nubalink
      EXPECT_EQ(ReadFile(school.File("Nubalink")), former);
    }
    WriteFile(school.File("Nubapatch.ini"), settings);

    RunningProgram nubalink(school.File("Nubalink"));
    EXPECT_EQ(nubalink.Wait(std::chrono::seconds(60)), 75)
        << nubalink.Output() << ReadFile(school.File("LOGS/cloud_log"));
    EXPECT_EQ(ReadFile(school.File("Nubalink")), release);
    EXPECT_EQ(ReadFile(school.File("Nubalink.bak")), former);
    EXPECT_EQ(ReadFile(school.File("LOGS/cloud_log")).find("No se inicia Nubapatch"),
              std::string::npos);
    EXPECT_TRUE(StandInRuns(school.Folder(), 1, 500).empty());
  }
}

// Under daemontools a restart (svc -t) during an update signals Nubalink alone: its Nubapatch ends
// before supervise starts the old file again, so nothing swaps the executable under a running
// synchroniser; the restarted Nubalink hands over again and the new version comes to run.
TEST(HandOver, UnderDaemontoolsARestartDuringTheUpdateLeavesNoUpdaterBehind) {
  NUBA_REQUIRE_SERVER();
  if (!HaveDaemontools())
    GTEST_SKIP() << "daemontools is not installed (scripts/setup installs it)";
  School school;
  school.settings["Supervisado"] = "1";
  school.WriteSettings();
  ReleaseKeys keys;
  const std::string release = Signed(ReadFile(NUBA_NUBALINK_NEXT), "Nubalink", keys);
  PrepareUpdate(school, keys, release, release.size() / (1 << 20) + 1);  // pieces of 1 MiB
  const std::string nubapatch_file = school.File("Nubapatch");
  SupervisedService supervised(school.File("Nubalink"), school.File("salida"));

  int nubalink = 0, nubapatch = 0;
  ASSERT_TRUE(WaitFor(
      [&] {
        nubalink = supervised.Pid();
        nubapatch = PidOf(nubapatch_file);
        return WaitingForTheUpdater(school) && nubalink > 0 && nubapatch > 0;
      },
      std::chrono::seconds(30)))
      << ReadFile(school.File("salida")) << supervised.Status();
  ASSERT_EQ(supervised.Svc("-t"), 0);
  // Once the old Nubalink has ended, its Nubapatch has too.
  ASSERT_TRUE(WaitFor([&] { return !Runs(nubalink, school.File("Nubalink")); }));
  EXPECT_FALSE(Runs(nubapatch, nubapatch_file));

  int pid = 0;
  ASSERT_TRUE(WaitFor(
      [&] {
        pid = supervised.Pid();
        return ReadFile(school.File("LOGS/Inicio_Log")).find("Ref 0: Version 1.0.7") !=
                   std::string::npos &&
               pid > 0;
      },
      std::chrono::seconds(60)))
      << ReadFile(school.File("salida")) << supervised.Status();
  EXPECT_EQ(ReadFile("/proc/" + std::to_string(pid) + "/exe"), release);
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
