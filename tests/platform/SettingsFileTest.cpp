// Settings files: UTF-8 "key = value" lines read as Windows-1252 texts.
#include <gtest/gtest.h>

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
