// The operator's enciphering tool, run as a real process: what it prints, put into the classroom
// table token on the real server, deciphers back to the value with the synchroniser's own cipher
// and key; a settings file without the key or a missing value is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/clsEncripta.h"
#include "platform/os/Encoding.h"
#include "tests/support/Program.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestServer.h"

using namespace nuba_test;

namespace {

class EncipherValue : public ::testing::Test {
 protected:
  int Run(const std::vector<std::string>& arguments) {
    const int status = tool_.Run(arguments);
    output_ = tool_.Output();
    return status;
  }

  TempFolder folder_;
  ToolUnderTest tool_{NUBA_ENCIPHER_VALUE, "encipher-value"};
  std::string output_;
};

}  // namespace

TEST_F(EncipherValue, WhatItPrintsStoredInTheTokenRowDeciphersBackWithTheProgramsKey) {
  NUBA_REQUIRE_SERVER();
  // A key of two characters uses its first only ('a', 97): "Å" (197) enciphers to an apostrophe
  // and "ú" (250) to a backslash, which a quoted literal would have to escape.
  const std::string clave = "ab";
  const std::string ini = folder_.File("Nubalink.ini");
  WriteFile(ini, "usuario = aula\nClaveEncripta = " + clave + "\n");
  clsEncripta cifrado;
  cifrado.Clave(clave);
  const std::string con_escapes = "srv-Åú:3306";
  ASSERT_NE(cifrado.Encripta(platform::os::Ansi(con_escapes)).find('\''), std::string::npos);
  ASSERT_NE(cifrado.Encripta(platform::os::Ansi(con_escapes)).find('\\'), std::string::npos);

  TestDatabases databases({"Aula"});
  const std::string& aula = databases.Name("Aula");
  AdminExecute(
      "CREATE TABLE token (state INT(6) NOT NULL, state_down VARCHAR(255) NOT NULL, "
      "time_token BIGINT(20) NULL)",
      aula);
  for (const std::string& valor :
       {std::string("192.168.1.10"), std::string("actualizaciones.example"), con_escapes}) {
    SCOPED_TRACE(valor);
    ASSERT_EQ(Run({ini, valor}), 0) << output_;
    ASSERT_EQ(output_.rfind("0x", 0), 0u) << output_;
    ASSERT_EQ(output_.back(), '\n');
    AdminExecute("DELETE FROM token", aula);
    AdminExecute("INSERT INTO token VALUES (0, " + output_.substr(0, output_.size() - 1) + ", 0)",
                 aula);
    const auto filas = AdminQuery("SELECT state_down FROM token", aula);
    ASSERT_EQ(filas.size(), 1u);
    EXPECT_EQ(cifrado.Desencripta(filas[0][0]), platform::os::Ansi(valor));
  }
}

TEST_F(EncipherValue, RefusesASettingsFileWithoutTheKeyAndAMissingValue) {
  const std::string sin_clave = folder_.File("sin_clave.ini");
  WriteFile(sin_clave, "usuario = aula\n");
  const struct {
    const char* caso;
    std::vector<std::string> argumentos;
    int estado;
    const char* dice;
  } casos[] = {
      {"no ClaveEncripta", {sin_clave, "192.168.1.10"}, 1, "ClaveEncripta"},
      {"no settings file", {folder_.File("ninguno.ini"), "192.168.1.10"}, 1, "encipher-value: "},
      {"no value", {sin_clave}, 2, "usage: encipher-value SETTINGS VALUE"},
      {"an empty value", {sin_clave, ""}, 2, "the value is empty"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.caso);
    EXPECT_EQ(Run(c.argumentos), c.estado) << output_;
    EXPECT_NE(output_.find(c.dice), std::string::npos) << output_;
  }
}
