// Settings files: UTF-8 "key = value" lines read as Windows-1252 texts.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/Error.h"
#include "platform/os/Encoding.h"
#include "platform/os/SettingsFile.h"
#include "tests/support/TempFolder.h"

using platform::os::Ansi;
using platform::os::SettingsFile;

TEST(SettingsFile, ReadsKeysAndValuesAsWindows1252) {
  nuba_test::TempFolder folder;
  nuba_test::WriteFile(folder.File("a.ini"),
                       "\xEF\xBB\xBF# comment\r\n; another\n\n  ContraseñaCentral = año;=x  \r\n"
                       "ServidorWeb=127.0.0.1:8080\nvacío =\nServidorWeb = twice\n");
  const SettingsFile f = SettingsFile::Load(folder.File("a.ini"));
  EXPECT_EQ(f.Get(Ansi("ContraseñaCentral")), Ansi("año;=x"));  // the value keeps "=" and ";"
  EXPECT_EQ(f.Get("ServidorWeb"), "twice");                     // the last one counts
  EXPECT_EQ(f.Get(Ansi("vacío")), "");                          // present and empty
  EXPECT_FALSE(f.Get("comment").has_value());
  EXPECT_FALSE(f.Get("Missing").has_value());
}

TEST(SettingsFile, RefusesAMissingFileAndAMalformedLine) {
  nuba_test::TempFolder folder;
  EXPECT_THROW(SettingsFile::Load(folder.File("none.ini")), platform::Error);
  nuba_test::WriteFile(folder.File("bad.ini"), "a = 1\njust text\n");
  try {
    SettingsFile::Load(folder.File("bad.ini"));
    FAIL() << "no error";
  } catch (const platform::Error& e) {
    EXPECT_NE(e.Description().find(":2:"), std::string::npos) << e.Description();
  }
}

TEST(SettingsFile, RefusesWhatIsNotAReadableSettingsFile) {
  nuba_test::TempFolder folder;
  std::filesystem::create_directory(folder.File("folder.ini"));
  // A password saved in Windows-1252 ("año" with 0xF1) on the third line.
  nuba_test::WriteFile(folder.File("cp1252.ini"), "a = 1\n# ok\nClave = a\xF1o\n");
  nuba_test::WriteFile(folder.File("cut.ini"), "a = \xC3\n");
  nuba_test::WriteFile(folder.File("large.ini"), std::string(1024 * 1024 + 1, '#'));
  struct Caso {
    const char* fichero;
    long numero;
    const char* texto;  // in the description
  };
  const Caso casos[] = {
      {"folder.ini", platform::kErrPathFileAccess, "No se puede leer el archivo"},
      {"cp1252.ini", platform::kErrTypeMismatch, "cp1252.ini:3: no es texto UTF-8"},
      {"cut.ini", platform::kErrTypeMismatch, "cut.ini:1: no es texto UTF-8"},
      {"large.ini", platform::kErrPathFileAccess, "ocupa m\xE1s de 1 MB"},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.fichero);
    try {
      SettingsFile::Load(folder.File(caso.fichero));
      ADD_FAILURE() << "no error";
    } catch (const platform::Error& e) {
      EXPECT_EQ(e.Number(), caso.numero);
      EXPECT_NE(e.Description().find(caso.texto), std::string::npos) << e.Description();
    }
  }
  // Exactly at the bound is still a settings file.
  nuba_test::WriteFile(folder.File("full.ini"),
                       "a = 1\n" + std::string(1024 * 1024 - 7, '#') + "\n");
  EXPECT_EQ(SettingsFile::Load(folder.File("full.ini")).Get("a"), "1");
}

TEST(SettingsFile, HandsOutAPathAsTheFileWritesIt) {
  nuba_test::TempFolder folder;
  // Letters that Windows-1252 has and letters it lacks: the path stays the same name.
  const std::string path = "/srv/año/ключ.pem";
  nuba_test::WriteFile(folder.File("a.ini"), "Clave = " + path + "\n");
  const SettingsFile f = SettingsFile::Load(folder.File("a.ini"));
  EXPECT_EQ(f.GetUtf8("Clave"), path);
  EXPECT_EQ(f.Get("Clave"), Ansi("/srv/año/????.pem"));
  EXPECT_FALSE(f.GetUtf8("Missing").has_value());
}
