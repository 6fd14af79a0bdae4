// Log channels: lines with CR LF in Windows-1252, emptied on opening, and a write that fails (a
// full device) said once and dropped, so that the work it describes goes on.
#include <gtest/gtest.h>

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
