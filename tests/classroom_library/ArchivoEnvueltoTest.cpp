// Wrapped media files on real files: wrapping behind the prefix block of "ulmo" and unwrapping into
// the numbered temporary files, the videos brought from the classroom server's share (a mounted
// folder), and the names that would leave their folder.
#include <gtest/gtest.h>

#include "classroom_library/clsPrograma.h"
#include "classroom_library/clsTemario.h"
#include "platform/Error.h"
#include "tests/classroom_library/MediosFixture.h"

using namespace nuba_test;
using classroom_library::clsTemario;

class EnvueltoTest : public MediosTest {
 protected:
  void SetUp() override {
    MediosTest::SetUp();
    if (IsSkipped()) return;
    ulmo_ = TodosLosBytes(10100, 11);
    WriteFile(Ruta("ulmo"), ulmo_);
    classroom_library::ProgramaCliente().RutaIP = "aula";
    std::filesystem::create_directories(compartidos_.File("aula/videos/Video_TemariosQV"));
    std::filesystem::create_directories(compartidos_.File("aula/videos/Video_ExplicacionesQV"));
  }
  std::string Compartido(const std::string& relativa) const {
    return compartidos_.File("aula/videos/" + relativa);
  }
  std::string ulmo_;
  clsTemario temario_;
};

TEST_F(EnvueltoTest, WrappedFilesRoundTripByteExact) {
  for (size_t tamaño : {0u, 9999u, 10000u, 10001u, 20000u, 25000u}) {
    const std::string media = TodosLosBytes(tamaño, static_cast<unsigned>(tamaño));
    WriteFile(Ruta("media"), media);
    EXPECT_EQ(temario_.EncriptaArchivo(Ruta("media"), Ruta("envuelto")), Ruta("envuelto"));
    const std::string envuelto = ReadFile(Ruta("envuelto"));
    ASSERT_EQ(envuelto.size(), tamaño + 10000) << tamaño;
    EXPECT_TRUE(envuelto.substr(0, 10000) == ulmo_.substr(19, 10000)) << tamaño;
    EXPECT_TRUE(envuelto.substr(10000) == media) << tamaño;

    EXPECT_TRUE(temario_.DesencriptaArchivo(Ruta("envuelto"), "Publicidad"));
    EXPECT_TRUE(ReadFile(Ruta("kasedinep" + std::to_string(temario_.ContadorArchivo))) == media)
        << tamaño;
  }
}

TEST_F(EnvueltoTest, PrefixFromAShortOrMissingUlmoStaysOneBlock) {
  WriteFile(Ruta("media"), "abc");
  WriteFile(Ruta("ulmo"), "short");
  temario_.EncriptaArchivo(Ruta("media"), Ruta("envuelto"));
  EXPECT_EQ(ReadFile(Ruta("envuelto")), std::string(10000, '\0') + "abc");
  std::filesystem::remove(Ruta("ulmo"));
  temario_.EncriptaArchivo(Ruta("media"), Ruta("envuelto"));
  EXPECT_EQ(ReadFile(Ruta("envuelto")).size(), 10003u);
}

TEST_F(EnvueltoTest, AMissingSourceLeavesTheDestination) {
  WriteFile(Ruta("envuelto"), "old");
  EXPECT_EQ(ErrorNumber([&] { temario_.EncriptaArchivo(Ruta("nada"), Ruta("envuelto")); }),
            platform::kErrFileNotFound);
  EXPECT_EQ(ReadFile(Ruta("envuelto")), "old");
  EXPECT_EQ(ErrorNumber([&] { temario_.DesencriptaArchivo(Ruta("nada"), "Video", "x"); }),
            platform::kErrFileNotFound);
  EXPECT_EQ(temario_.ContadorArchivo, 0);
}

TEST_F(EnvueltoTest, SourcesOutsideTheFormat) {
  // Shorter than the prefix block: no media in it, so the temporary file is empty.
  WriteFile(Ruta("corto"), std::string(5000, 'c'));
  EXPECT_TRUE(temario_.DesencriptaArchivo(Ruta("corto"), "Publicidad"));
  EXPECT_EQ(ReadFile(Ruta("kasedinep1")), "");
  // 32768 blocks or more are refused before the destination is touched (a sparse file).
  { std::ofstream grande(Ruta("grande")); }
  std::filesystem::resize_file(Ruta("grande"), 327680000);
  WriteFile(Ruta("envuelto"), "old");
  EXPECT_EQ(ErrorNumber([&] { temario_.EncriptaArchivo(Ruta("grande"), Ruta("envuelto")); }),
            platform::kErrOverflow);
  EXPECT_EQ(ReadFile(Ruta("envuelto")), "old");
}

TEST_F(EnvueltoTest, TemporaryFilesAreNumberedAndEarlierOnesRemoved) {
  WriteFile(Ruta("envuelto"), std::string(10000, 'p') + "media");
  WriteFile(Ruta("kasedinev1"), "left by an earlier run");
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(temario_.DesencriptaArchivo(Ruta("envuelto"), "Video", "x"));
  // Number 1 was there: the first call wrote 2, the next ones 3 and 4, each removing the ones
  // before.
  EXPECT_EQ(temario_.ContadorArchivo, 4);
  for (int i = 1; i <= 3; ++i)
    EXPECT_FALSE(std::filesystem::exists(Ruta("kasedinev" + std::to_string(i))));
  EXPECT_EQ(ReadFile(Ruta("kasedinev4")), "media");
  EXPECT_FALSE(temario_.VideoCargado);
  // Each call unloads the loading window, also when it was never shown.
  EXPECT_EQ(host_.eventos,
            (Eventos{"VentanaCarga.Unload", "VentanaCarga.Unload", "VentanaCarga.Unload"}));
  // Another kind opens no output: the call fails, nothing written.
  EXPECT_EQ(ErrorNumber([&] { temario_.DesencriptaArchivo(Ruta("envuelto"), "Otro"); }),
            platform::kErrBadFileNumber);
}

TEST_F(EnvueltoTest, VideosAreBroughtFromTheShareOnce) {
  const std::string local = Ruta("RecursosQV/Video_Temarios/t1");
  // A syllabus video only as plain ".flv" on the share: copied, wrapped, the local copy gone.
  WriteFile(Compartido("Video_TemariosQV/t1.flv"), "plain video");
  EXPECT_TRUE(temario_.DesencriptaArchivo(local, "Video", "t1"));
  EXPECT_EQ(ReadFile(local), ulmo_.substr(19, 10000) + "plain video");
  EXPECT_FALSE(std::filesystem::exists(local + ".flv"));
  EXPECT_EQ(ReadFile(Ruta("kasedinev1")), "plain video");
  EXPECT_EQ(host_.eventos,
            (Eventos{"VentanaCarga.Show", "VentanaCarga.ZOrder", "VentanaCarga.Unload"}));
  // Present locally: the share is not read again.
  WriteFile(Compartido("Video_TemariosQV/t1.flv"), "changed");
  temario_.DesencriptaArchivo(local, "Video", "t1");
  EXPECT_EQ(ReadFile(local), ulmo_.substr(19, 10000) + "plain video");

  // An explanation video is copied wrapped as it is; a plain ".flv" of one is not used.
  const std::string explicacion = Ruta("RecursosQV/Video_Explicaciones/e1");
  WriteFile(Compartido("Video_ExplicacionesQV/e1"), std::string(10000, 'w') + "explained");
  temario_.DesencriptaArchivo(explicacion, "Video", "e1");
  EXPECT_EQ(ReadFile(Ruta("kasedinev3")), "explained");
  WriteFile(Compartido("Video_ExplicacionesQV/e2.flv"), "plain");
  const std::string e2 = Ruta("RecursosQV/Video_Explicaciones/e2");
  EXPECT_EQ(ErrorNumber([&] { temario_.DesencriptaArchivo(e2, "Video", "e2"); }),
            platform::kErrFileNotFound);
  EXPECT_FALSE(std::filesystem::exists(e2));
}

TEST_F(EnvueltoTest, NamesOfTheShareStayInTheirFolders) {
  WriteFile(compartidos_.File("aula/videos/secreto"), "x");
  const std::string local = Ruta("RecursosQV/Video_Temarios/t");
  for (std::string nombre : {std::string("../secreto"), std::string("a/b"), std::string("\\x"),
                             std::string("n\0", 2), std::string(".")})
    EXPECT_EQ(ErrorNumber([&] { temario_.DesencriptaArchivo(local, "Video", nombre); }),
              platform::kErrInvalidProcedureCall)
        << nombre;
  // With no server name, or ".", the share would be the share root's own "videos".
  WriteFile(compartidos_.File("videos/Video_TemariosQV/t"), "not the classroom server's");
  for (const char* servidor : {"../aula", "", "."}) {
    classroom_library::ProgramaCliente().RutaIP = servidor;
    EXPECT_EQ(ErrorNumber([&] { temario_.DesencriptaArchivo(local, "Video", "t"); }),
              platform::kErrInvalidProcedureCall)
        << servidor;
  }
  EXPECT_TRUE(Archivos("RecursosQV/Video_Temarios").empty());
  EXPECT_EQ(temario_.ContadorArchivo, 0);
}
