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

// A program that writes each of its arguments followed by "|" into the file "args" beside it.
std::string ProgramaQueEscribeArgumentos(const nuba_test::TempFolder& carpeta,
                                         const std::string& nombre) {
  const std::string programa = carpeta.File(nombre);
  std::ofstream(programa) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s|' \"$a\"; done > "
                             "\"$(dirname \"$0\")/args\"\n";
  std::filesystem::permissions(programa, std::filesystem::perms::owner_all);
  return programa;
}

std::string Leido(const std::string& ruta) {
  std::ifstream f(ruta);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}
}  // namespace

TEST(clsConvertidorTest, TheStartedProgramGetsItsArgumentsAsTheCommandLineWritesThem) {
  nuba_test::TempFolder carpeta;
  const std::string programa = ProgramaQueEscribeArgumentos(carpeta, "escribe args");
  struct Caso {
    const char* argumentos;  // after the program's quoted path
    const char* recibidos;   // each followed by "|"
  } casos[] = {
      {"/s C:\\dll\\x.dll", "/s|C:\\dll\\x.dll|"},              // backslashes are no escapes
      {"/opt/o'neil/x.dll 'a b'", "/opt/o'neil/x.dll|'a|b'|"},  // nor do apostrophes group
      {"\"uno dos\"  tres\t-1", "uno dos|tres|-1|"},
      {"x\"y z\"w \"\" \"C:\\Archivos de programa\\\"", "xy zw||C:\\Archivos de programa\\|"},
      {"\"sin cerrar", "sin cerrar|"},
  };
  for (const auto& c : casos) {
    std::filesystem::remove(carpeta.File("args"));
    EXPECT_TRUE(clsConvertidor().ShellEspera("\"" + programa + "\" " + c.argumentos, 5000, 0))
        << c.argumentos;
    EXPECT_EQ(Leido(carpeta.File("args")), c.recibidos) << c.argumentos;
  }
}

TEST(clsConvertidorTest, WaitsForAProgramOnThePath) {
  size_t antes = DescriptoresAbiertos();
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(clsConvertidor().ShellEspera("true", 5000, 1));
  EXPECT_EQ(DescriptoresAbiertos(), antes);
}

TEST(clsConvertidorTest, ATimeOutLeavesTheProgramRunning) {
  nuba_test::TempFolder carpeta;
  std::string pidfile = carpeta.File("pid");
  auto inicio = std::chrono::steady_clock::now();
  EXPECT_FALSE(
      clsConvertidor().ShellEspera("sh -c \"echo $$ > " + pidfile + "; exec sleep 30\"", 300, 0));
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

TEST(clsConvertidorTest, RegistraDllHandsTheToolAWindowsPathWhole) {
  nuba_test::TempFolder carpeta;
  ProgramaQueEscribeArgumentos(carpeta, "RegSvr32");
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (carpeta.Path() + ":" + path).c_str(), 1);
  const bool terminado = clsConvertidor().Registra_DLL("C:\\dll\\x.dll");
  setenv("PATH", path.c_str(), 1);
  EXPECT_TRUE(terminado);
  EXPECT_EQ(Leido(carpeta.File("args")), "/s|C:\\dll\\x.dll|");
}
