// Log channels: lines with CR LF in Windows-1252, emptied on opening, and a write that fails (a
// full device) said once and dropped, so that the work it describes goes on.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/Registro.h"
#include "platform/Error.h"
#include "tests/support/TempFolder.h"

using namespace nuba_test;

TEST(Registro, WritesLinesWithCrLfIntoAnEmptiedFile) {
  TempFolder folder;
  WriteFile(folder.File("log"), "an earlier run\r\n");
  Registro registro;
  registro.Abre(folder.File("log"));
  registro.Escribe("Ref 0: Version 1.0.6");
  registro.EscribeTexto("sin fin");
  registro.Cierra();
  EXPECT_EQ(ReadFile(folder.File("log")), "Ref 0: Version 1.0.6\r\nsin fin");
  EXPECT_THROW(registro.Escribe("closed"), platform::Error);
}

// A log emptied from outside while it is open (logrotate's copytruncate) takes the next line at
// its start, with no hole of NUL bytes where the old lines were; the opening still empties it.
TEST(Registro, ALogEmptiedFromOutsideTakesTheNextLineAtItsStart) {
  TempFolder folder;
  const std::string ruta = folder.File("cloud_log");
  WriteFile(ruta, "an earlier run\r\n");
  Registro registro;
  registro.Abre(ruta);
  EXPECT_EQ(ReadFile(ruta), "");
  registro.Escribe(std::string(5000, 'a'));
  ASSERT_EQ(truncate(ruta.c_str(), 0), 0);
  registro.Escribe("Iniciando ciclo");
  EXPECT_EQ(ReadFile(ruta), "Iniciando ciclo\r\n");
  // Shortened to a part of its lines, it takes the next one right after that part.
  ASSERT_EQ(truncate(ruta.c_str(), 3), 0);
  registro.Escribe("Cerrando ciclo");
  EXPECT_EQ(ReadFile(ruta), "IniCerrando ciclo\r\n");
}

// A log holds the replies and names it describes: readable by the program's user only, whatever
// the umask and whatever mode the file of an earlier run had; a device named as a log keeps its.
TEST(Registro, TheFileIsReadableByTheProgramsUserOnly) {
  TempFolder folder;
  WriteFile(folder.File("anterior"), "an earlier run\r\n");
  ASSERT_EQ(chmod(folder.File("anterior").c_str(), 0644), 0);
  const mode_t umask_before = umask(0);
  for (const char* nombre : {"nuevo", "anterior"}) {
    Registro registro;
    registro.Abre(folder.File(nombre));
    registro.Escribe("Ref 0");
    registro.Cierra();
    struct stat st;
    ASSERT_EQ(stat(folder.File(nombre).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << nombre;
    EXPECT_EQ(ReadFile(folder.File(nombre)), "Ref 0\r\n");
  }
  umask(umask_before);
  struct stat antes, despues;
  ASSERT_EQ(stat("/dev/null", &antes), 0);
  {
    Registro registro;
    registro.Abre("/dev/null");
  }
  ASSERT_EQ(stat("/dev/null", &despues), 0);
  EXPECT_EQ(despues.st_mode, antes.st_mode);
}

TEST(Registro, AFailedWriteIsSaidOnceAndDropped) {
  Registro registro;
  registro.Abre("/dev/full");
  testing::internal::CaptureStderr();
  EXPECT_NO_THROW(registro.Escribe("Iniciando ciclo"));
  EXPECT_NO_THROW(registro.Escribe("Cerrando ciclo"));
  const std::string dicho = testing::internal::GetCapturedStderr();
  EXPECT_EQ(dicho, "No se puede escribir en el registro /dev/full: No space left on device\n");
  // Opened again, a new failure is said again.
  registro.Abre("/dev/full");
  testing::internal::CaptureStderr();
  registro.Escribe("Iniciando ciclo");
  EXPECT_NE(testing::internal::GetCapturedStderr(), "");
}
