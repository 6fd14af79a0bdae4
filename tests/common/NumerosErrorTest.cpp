// The faults of the log channels and the settings raise the numbers of the one list, which the
// start-up logs and the critical messages show and callers test.
#include <gtest/gtest.h>

#include <functional>

#include "common/Ajustes.h"
#include "common/Registro.h"
#include "platform/Error.h"
#include "tests/support/TempFolder.h"

using namespace nuba_test;

TEST(NumerosError, EachFaultRaisesTheNumberOfTheList) {
  TempFolder folder;
  WriteFile(folder.File("p.ini"), "Otra = 1\n");
  static const EsquemaAjustes esquema{"p.ini", "P_SETTINGS", {{"Falta", nullptr}}};
  struct Caso {
    const char* nombre;
    long numero;
    std::function<void()> accion;
  };
  const Caso casos[] = {
      {"a line to a channel not open", platform::kErrBadFileNumber,
       [] { Registro().Escribe("x"); }},
      {"a log in a missing folder", platform::kErrPathFileAccess,
       [&] { Registro().Abre(folder.File("no/existe/log")); }},
      {"a missing settings file", platform::kErrFileNotFound,
       [&] { Ajustes(esquema).Carga(folder.File("no.ini")); }},
      {"a missing setting", platform::kErrSettingMissing,
       [&] {
         Ajustes a(esquema);
         a.Carga(folder.File("p.ini"));
         a.Valor("Falta");
       }},
  };
  for (const Caso& caso : casos) {
    try {
      caso.accion();
      ADD_FAILURE() << caso.nombre << ": no error";
    } catch (const platform::Error& e) {
      EXPECT_EQ(e.Number(), caso.numero) << caso.nombre << ": " << e.Description();
    }
  }
}
