// Zip extraction for the classroom program: the sixteen steps on the caller's bar and label, the
// folder names dropped, and failures shown to the user without a "100 %".
#include <gtest/gtest.h>

#include <filesystem>

#include "classroom_library/Unzip.h"
#include "tests/support/Scoped.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ZipArchives.h"

using namespace nuba_test;
using classroom_library::DescomprimeZip;
namespace fs = std::filesystem;

TEST(UnzipTest, StepLabelsRunFrom6Point25To100) {
  const char* esperados[] = {"6.25 %",  "12.5 %", "18.75 %", "25 %",   "31.25 %", "37.5 %",
                             "43.75 %", "50 %",   "56.25 %", "62.5 %", "68.75 %", "75 %",
                             "81.25 %", "87.5 %", "93.75 %", "100 %"};
  for (int paso = 1; paso <= 16; ++paso)
    EXPECT_EQ(classroom_library::TextoPorcentaje(paso, 16), esperados[paso - 1]);
}

TEST(UnzipTest, ExtractsWithoutFolderNamesOverwritingAndEndsAt100) {
  TempFolder carpeta;
  const std::string origen = carpeta.File("origen"), destino = carpeta.File("destino");
  WriteTree(origen, {{"Download/Docentix Profesor", "programa"}, {"ayuda/a.txt", "a"}});
  ZipFolder(origen, carpeta.File("p.zip"));
  WriteTree(destino, {{"a.txt", "antiguo y largo"}});
  ScopedScriptedFrontEnd ui;
  platform::ui::ProgressBar barra;
  platform::ui::Label etiqueta;
  DescomprimeZip(carpeta.File("p.zip"), destino + "/", 0, barra, etiqueta);
  EXPECT_TRUE(ui.front.messages.empty());
  EXPECT_EQ(barra.Min, 0);
  EXPECT_EQ(barra.Max, 16);
  EXPECT_EQ(barra.Value(), 16);
  EXPECT_EQ(etiqueta.Caption, "100 %");
  ASSERT_EQ(ui.front.progress.size(), 16u);  // one value per step
  for (int paso = 1; paso <= 16; ++paso) EXPECT_EQ(ui.front.progress[paso - 1].value, paso);
  EXPECT_EQ(ReadFile(destino + "/Docentix Profesor"), "programa");
  EXPECT_EQ(ReadFile(destino + "/a.txt"), "a");
  EXPECT_FALSE(fs::exists(destino + "/Download"));
}

TEST(UnzipTest, FailuresAreShownAndStopAtTheExtractionStep) {
  TempFolder carpeta;
  const std::string origen = carpeta.File("origen");
  WriteTree(origen, {{"xx/fuera.txt", "fuera"}});
  ZipFolder(origen, carpeta.File("hostil.zip"));
  ReplaceInFile(carpeta.File("hostil.zip"), "xx/fuera.txt", "../fuera.txt");
  WriteTree(carpeta.File("bomba"), {{"a.txt", "a"}});
  ZipFolder(carpeta.File("bomba"), carpeta.File("bomba.zip"));
  DeclareSize(carpeta.File("bomba.zip"), 200u << 20);  // 200 MB from a few hundred bytes
  struct Caso {
    std::string archivo;
    const char* dice;
  } casos[] = {
      {carpeta.File("no-existe.zip"), "no-existe.zip"},
      {carpeta.File("hostil.zip"), "fuera de la carpeta de destino"},
      {carpeta.File("bomba.zip"), "bomba.zip: sus ficheros declaran 209715200 bytes"},
  };
  for (const auto& c : casos) {
    ScopedScriptedFrontEnd ui;
    platform::ui::ProgressBar barra;
    platform::ui::Label etiqueta;
    DescomprimeZip(c.archivo, carpeta.File("destino") + "/", 0, barra, etiqueta);
    ASSERT_EQ(ui.front.messages.size(), 1u) << c.archivo;
    const auto& aviso = ui.front.messages[0];
    EXPECT_EQ(aviso.text.rfind("Unzip: ", 0), 0u) << aviso.text;
    EXPECT_NE(aviso.text.find(c.dice), std::string::npos) << aviso.text;
    EXPECT_EQ(aviso.Icon(), platform::ui::vbExclamation);
    EXPECT_EQ(aviso.Buttons(), platform::ui::vbOKOnly);
    EXPECT_EQ(barra.Value(), 15);
    EXPECT_EQ(etiqueta.Caption, "93.75 %");
  }
  EXPECT_FALSE(fs::exists(carpeta.File("fuera.txt")));
  EXPECT_TRUE(fs::is_empty(carpeta.File("destino")));
}

// With the archive's folders kept, a folder link in the target is never followed: the archive is
// refused whole, the user is told, and the file behind the link stays as it was.
TEST(UnzipTest, AFolderLinkInTheTargetIsShownAndNothingIsWrittenThroughIt) {
  TempFolder carpeta;
  const std::string origen = carpeta.File("origen"), destino = carpeta.File("destino");
  WriteTree(origen, {{"sub/x.txt", "nuevo"}, {"a.txt", "nuevo"}});
  ZipFolder(origen, carpeta.File("p.zip"));
  WriteTree(carpeta.File("otra"), {{"x.txt", "ajeno"}});
  WriteTree(destino, {{"a.txt", "antiguo"}});
  fs::create_symlink(carpeta.File("otra"), destino + "/sub");
  ScopedScriptedFrontEnd ui;
  platform::ui::ProgressBar barra;
  platform::ui::Label etiqueta;
  DescomprimeZip(carpeta.File("p.zip"), destino + "/", 1, barra, etiqueta);
  ASSERT_EQ(ui.front.messages.size(), 1u);
  EXPECT_NE(ui.front.messages[0].text.find("Unzip: "), std::string::npos);
  EXPECT_NE(ui.front.messages[0].text.find("\"sub\" es un enlace simb"), std::string::npos)
      << ui.front.messages[0].text;
  EXPECT_EQ(etiqueta.Caption, "93.75 %");
  EXPECT_EQ(ReadFile(carpeta.File("otra/x.txt")), "ajeno");
  EXPECT_EQ(ReadFile(destino + "/a.txt"), "antiguo");
}
