// The process runner: a program that ends at once, one that outlives the wait, a missing program,
// arguments with blanks and quotes, and no process or descriptor left behind.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "classroom_library/clsConvertidor.h"
#include "platform/Error.h"
#include "platform/os/Process.h"
#include "tests/support/Errors.h"
#include "tests/support/TempFolder.h"

using classroom_library::clsConvertidor;
using nuba_test::ErrorNumber;

namespace {
size_t DescriptoresAbiertos() {
  auto it = std::filesystem::directory_iterator("/proc/self/fd");
  return static_cast<size_t>(std::distance(it, std::filesystem::directory_iterator()));
}
}  // namespace

TEST(clsConvertidorTest, SplitsCommandLinesWithQuotes) {
  using V = std::vector<std::string>;
  EXPECT_EQ(platform::os::SplitCommandLine("  prog a  b "), (V{"prog", "a", "b"}));
  EXPECT_EQ(platform::os::SplitCommandLine("p \"a b\" 'c \"d' e\\ f \"g\\\"h\""),
            (V{"p", "a b", "c \"d", "e f", "g\"h"}));
  EXPECT_EQ(platform::os::SplitCommandLine("p \"\" x\"y z\""), (V{"p", "", "xy z"}));
  EXPECT_TRUE(platform::os::SplitCommandLine("   ").empty());
}

TEST(clsConvertidorTest, WaitsForAProgramOnThePathWithItsArguments) {
  nuba_test::TempFolder carpeta;
  size_t antes = DescriptoresAbiertos();
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(clsConvertidor().ShellEspera("true", 5000, 1));
  EXPECT_EQ(DescriptoresAbiertos(), antes);
  std::string salida = carpeta.File("con blanco.txt");
  EXPECT_TRUE(clsConvertidor().ShellEspera(
      "sh -c 'printf \"%s|\" \"$@\" > \"$0\"' \"" + salida + "\" \"uno dos\" 'tres\"' -1", -1, 0));
  std::ifstream f(salida);
  std::string texto((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_EQ(texto, "uno dos|tres\"|-1|");
}

TEST(clsConvertidorTest, ATimeOutLeavesTheProgramRunning) {
  nuba_test::TempFolder carpeta;
  std::string pidfile = carpeta.File("pid");
  auto inicio = std::chrono::steady_clock::now();
  EXPECT_FALSE(
      clsConvertidor().ShellEspera("sh -c 'echo $$ > " + pidfile + "; exec sleep 30'", 300, 0));
  EXPECT_GE(std::chrono::steady_clock::now() - inicio, std::chrono::milliseconds(300));
  int pid = 0;
  std::ifstream(pidfile) >> pid;
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(platform::os::ProcessRunning(pid));
  kill(pid, SIGKILL);
  EXPECT_TRUE(platform::os::WaitForProcessFor(pid, 5000));  // collected: no zombie stays
  EXPECT_FALSE(platform::os::ProcessRunning(pid));
}

TEST(clsConvertidorTest, MissingProgramsRaiseFileNotFound) {
  EXPECT_EQ(ErrorNumber([] { clsConvertidor().ShellEspera("no-such-program-here x", 100, 0); }),
            53);
  EXPECT_EQ(ErrorNumber([] { clsConvertidor().ShellEspera("", 100, 0); }), 53);
  // This system has no RegSvr32.
  EXPECT_EQ(ErrorNumber([] { clsConvertidor().Registra_DLL("/tmp/a.dll"); }), 53);
}

TEST(clsConvertidorTest, RegistraDllReportsWhetherTheToolEnded) {
  nuba_test::TempFolder carpeta;
  std::string herramienta = carpeta.File("RegSvr32");
  std::ofstream(herramienta) << "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/args\"\n";
  std::filesystem::permissions(herramienta, std::filesystem::perms::owner_all);
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (carpeta.Path() + ":" + path).c_str(), 1);
  bool terminado = clsConvertidor().Registra_DLL("/opt/x.dll");
  setenv("PATH", path.c_str(), 1);
  EXPECT_TRUE(terminado);
  std::ifstream f(carpeta.File("args"));
  std::string args;
  std::getline(f, args);
  EXPECT_EQ(args, "/s /opt/x.dll");
}
