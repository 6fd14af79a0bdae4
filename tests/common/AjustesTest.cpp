// A program's settings over its file: values, defaults, and settings that must be given.
#include "common/Ajustes.h"

#include <gtest/gtest.h>

#include "platform/Error.h"
#include "tests/support/TempFolder.h"

namespace {

const EsquemaAjustes kEsquema{"Prueba.ini",
                              "PRUEBA_SETTINGS",
                              {{"ClaveEncripta", nullptr},
                               {"Servidor", nullptr},
                               {"BaseDatos", "Aula"},
                               {"CertificadosCA", ""}}};

TEST(Ajustes, AnEmptyValueOfARequiredSettingIsAConfigurationFault) {
  nuba_test::TempFolder folder;
  nuba_test::WriteFile(folder.File("Prueba.ini"),
                       "ClaveEncripta =\nServidor = host\nBaseDatos =\nCertificadosCA =\n");
  Ajustes ajustes(kEsquema);
  ajustes.Carga(folder.File("Prueba.ini"));
  EXPECT_EQ(ajustes.Faltan({"ClaveEncripta", "Servidor"}),
            std::vector<std::string>{"ClaveEncripta"});
  EXPECT_FALSE(ajustes.Busca("ClaveEncripta").has_value());
  try {
    ajustes.Valor("ClaveEncripta");
    FAIL() << "no error";
  } catch (const platform::Error& e) {
    EXPECT_EQ(e.Number(), Ajustes::kErrAjusteFalta);
    EXPECT_NE(e.Description().find("ClaveEncripta"), std::string::npos);
  }
  // A setting with a default keeps the empty value it was given.
  EXPECT_EQ(ajustes.Valor("BaseDatos"), "");
  EXPECT_EQ(ajustes.Valor("CertificadosCA"), "");
  EXPECT_EQ(ajustes.Valor("Servidor"), "host");
}

}  // namespace
