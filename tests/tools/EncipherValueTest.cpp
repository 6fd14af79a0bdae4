// The operator's enciphering tool, run as a real process: what it prints, put into the classroom
// table token on the real server, deciphers back to the value with the synchroniser's own cipher
// and key; a settings file without the key or a missing value is refused.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/clsEncripta.h"
#include "platform/os/Encoding.h"
#include "tests/support/Program.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestServer.h"

using namespace nuba_test;

namespace {

// The tool's output form: an SQL hex literal of the bytes.
std::string Hexadecimal(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out = "0x";
  for (const unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 0x0F];
  }
  return out;
}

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

// The deployment gives the settings file to the program's user and runs the tool as root: the
// tool then reads the file as that user, so it takes what the program takes and refuses what the
// program refuses, with a message that names what lets others change the file.
TEST_F(EncipherValue, RunAsRootItReadsTheProgramUsersSettingsFileAsThatUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the file to another user";
  constexpr uid_t kNobody = 65534;
  ASSERT_EQ(chmod(folder_.Path().c_str(), 0755), 0);  // the program's user reaches its folder
  const std::string carpeta = folder_.File("programa");
  std::filesystem::create_directory(carpeta);
  ASSERT_EQ(chown(carpeta.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chmod(carpeta.c_str(), 0700), 0);
  const std::string ini = carpeta + "/Nubalink.ini";
  WriteFile(ini, "ClaveEncripta = la-clave\n");
  ASSERT_EQ(chown(ini.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chmod(ini.c_str(), 0600), 0);

  ASSERT_EQ(Run({ini, "127.0.0.1:3306"}), 0) << output_;
  clsEncripta cifrado;
  cifrado.Clave("la-clave");
  EXPECT_EQ(output_, Hexadecimal(cifrado.Encripta("127.0.0.1:3306")) + "\n");

  // A file that its group may change is refused as the program would refuse it.
  ASSERT_EQ(chmod(ini.c_str(), 0660), 0);
  EXPECT_EQ(Run({ini, "127.0.0.1:3306"}), 1);
  EXPECT_EQ(output_, "encipher-value: No se usa el archivo de ajustes " + ini +
                         ": pueden cambiarlo usuarios distintos de root y del usuario del programa "
                         "(su grupo u otros usuarios pueden escribir en " +
                         ini + " (modo 0660))\n");
}
