// The whole update between the real programs in a temporary program folder: Nubalink finds
// another version published, starts Nubapatch and ends; Nubapatch rebuilds the new synchroniser
// (the signed stand-in) from CloudArchivo, checks it, swaps it in and starts it. Also each
// updater's second instance, as a real process.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "common/clsEncripta.h"
#include "platform/os/Process.h"
#include "platform/os/SingleInstance.h"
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

}  // namespace

TEST(HandOver, NubalinkHandsOverAndNubapatchInstallsAndStartsTheNewSynchroniser) {
  NUBA_REQUIRE_SERVER();
  School school;
  ReleaseKeys keys;
  // The synchroniser installed is the real Nubalink; the update server is found in the token row.
  Install(NUBA_NUBALINK, school.File("Nubalink"));
  Install(NUBA_NUBAPATCH, school.File("Nubapatch"));
  const std::string former = ReadFile(school.File("Nubalink"));
  school.WriteAccessDatabase(1, School::ServerAddress());
  clsEncripta cifrado;
  cifrado.Clave(school.settings.at("ClaveEncripta"));
  AdminExecute("INSERT INTO token VALUES (0, " +
                   HexLiteral(cifrado.Encripta(School::ServerAddress())) + ", 0)",
               school.Db("Aula"));
  AdminExecute("INSERT INTO ConfiguraParametros (idioma) VALUES ('7')", school.Db("Aula"));
  AdminExecute("INSERT INTO CloudVersion (Numero, Eliminado) VALUES ('1.0.7', 0), ('1.0.9', 1)",
               school.Db("Actualizaciones"));
  const std::string release = Signed(StandIn("NUEVO"), "Nubalink", keys);
  {
    const size_t size = release.size() / 3 + 1;
    for (int i = 2; i >= 0; --i)
      AdminExecute("INSERT INTO CloudArchivo VALUES (" + std::to_string(10 * (i + 1)) + ", " +
                       HexLiteral(release.substr(i * size, size)) + ")",
                   school.Db("Actualizaciones"));
  }
  WriteFile(school.File("Nubapatch.ini"),
            "ServidorActualizaciones = " + School::ServerAddress() +
                "\nBaseDatosActualizaciones = " + school.Db("Actualizaciones") +
                "\nUsuarioActualizaciones = " + school.Account().User() +
                "\nContraseñaActualizaciones = " + school.Account().Password() +
                "\nClavePublicaEditor = " + keys.PublicKey() + "\n");
  unsetenv("NUBALINK_SETTINGS");
  unsetenv("NUBAPATCH_SETTINGS");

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
