// A program's settings over its file: values, defaults, and settings that must be given.
#include "common/Ajustes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/Error.h"
#include "platform/os/Encoding.h"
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

// A settings file that others can read (and not write) holds the passwords in clear: said on
// standard error, the text given back for a log, and the settings read all the same.
TEST(Ajustes, AFileThatOthersCanReadIsSaidOnceAndUsed) {
  nuba_test::TempFolder folder;
  const std::string ruta = folder.File("Prueba.ini");
  nuba_test::WriteFile(ruta, "ClaveEncripta = k\nServidor = host\n");
  const struct {
    mode_t modo;
    bool aviso;
  } casos[] = {{0600, false}, {0400, false}, {0640, true}, {0604, true}, {0644, true}};
  for (const auto& caso : casos) {
    SCOPED_TRACE(std::to_string(caso.modo));
    ASSERT_EQ(chmod(ruta.c_str(), caso.modo), 0);
    Ajustes ajustes(kEsquema);
    ajustes.Carga(ruta);
    testing::internal::CaptureStderr();
    const std::string aviso = ajustes.AvisaSiLegible();
    const std::string dicho = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ajustes.Valor("Servidor"), "host");
    if (!caso.aviso) {
      EXPECT_EQ(aviso, "");
      EXPECT_EQ(dicho, "");
      continue;
    }
    EXPECT_EQ(aviso,
              platform::os::Ansi("Aviso: otros usuarios pueden leer el archivo de ajustes ") +
                  ruta +
                  platform::os::Ansi(", que guarda contraseñas; déjelo solo para el "
                                     "usuario del programa (chmod 600)"));
    EXPECT_EQ(dicho, platform::os::Cp1252ToUtf8(aviso) + "\n");
  }
}

// A key the program does not read is named in one warning, with the key meant where only the
// case differs; a file of known keys says nothing. The values are read all the same.
TEST(Ajustes, KeysTheProgramDoesNotKnowAreNamedInOneWarning) {
  nuba_test::TempFolder folder;
  const std::string ruta = folder.File("Prueba.ini");
  const struct {
    const char* caso;
    const char* texto;
    const char* nombradas;  // nullptr: no warning
  } casos[] = {
      {"known keys only", "ClaveEncripta = k\nServidor = host\nBaseDatos = Aula\n", nullptr},
      {"a key in the wrong case", "ClaveEncripta = k\nservidor = host\n", "servidor (¿Servidor?)"},
      {"unknown keys, one given twice",
       "Clave = k\nServidor = host\nBaseDato = x\nClave = j\nBASEDATOS = y\n",
       "Clave, BaseDato, BASEDATOS (¿BaseDatos?)"},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.caso);
    nuba_test::WriteFile(ruta, caso.texto);
    ASSERT_EQ(chmod(ruta.c_str(), 0600), 0);
    Ajustes ajustes(kEsquema);
    ajustes.Carga(ruta);
    testing::internal::CaptureStderr();
    const std::string aviso = ajustes.AvisaClavesDesconocidas();
    const std::string dicho = testing::internal::GetCapturedStderr();
    if (!caso.nombradas) {
      EXPECT_EQ(aviso, "");
      EXPECT_EQ(dicho, "");
      continue;
    }
    const std::string esperado = "Aviso: el archivo de ajustes " + ruta +
                                 " da claves que el programa no conoce y no usa: " + caso.nombradas;
    EXPECT_EQ(dicho, esperado + "\n");
    EXPECT_EQ(aviso, platform::os::Ansi(esperado));
  }
}

}  // namespace
