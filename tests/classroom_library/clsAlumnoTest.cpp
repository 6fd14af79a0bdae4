// The teacher package download on MariaDB: a zip made by zip, stored in pieces in ProfesorArchivo,
// rebuilt with its progress and remaining time on a hand-set clock, and extracted into the
// program folder; an empty table or a broken piece extracts nothing.
#include <gtest/gtest.h>

#include <filesystem>

#include "classroom_library/clsAlumno.h"
#include "common/ProgramVariant.h"
#include "platform/Error.h"
#include "platform/os/Files.h"
#include "platform/ui/EventLoop.h"
#include "tests/classroom_library/BibliotecaFixture.h"
#include "tests/support/Scoped.h"
#include "tests/support/ZipArchives.h"

using namespace nuba_test;
using classroom_library::clsAlumno;
namespace fs = std::filesystem;
namespace ui = platform::ui;

namespace {

class DescargaProfesorTest : public BibliotecaTest {
 protected:
  DescargaProfesorTest()
      : BibliotecaTest({{"Autoescuela", {&classroom_library::ConexionAutoescuela()}}}) {}
  // A package holding `files`, made by zip and stored in `piezas` pieces; returns its bytes.
  std::string Guarda(const std::map<std::string, std::string>& files, int piezas) {
    const std::string origen = trabajo_.File("origen" + std::to_string(++paquetes_));
    WriteTree(origen, files);
    const std::string zip = origen + ".zip";
    ZipFolder(origen, zip);
    const std::string bytes = ReadFile(zip);
    Ejecuta("DELETE FROM ProfesorArchivo");
    const size_t largo = (bytes.size() + piezas - 1) / piezas;
    for (int i = 0; i < piezas; ++i)  // ordering values with gaps, stored out of order
      Ejecuta("INSERT INTO ProfesorArchivo VALUES (" + std::to_string((piezas - i) * 10) + ", " +
              HexLiteral(bytes.substr((piezas - 1 - i) * largo, largo)) + ")");
    return bytes;
  }
  std::string Paquete() const { return programa_.File("VersionProfesor.zip"); }
  // Runs the download with each pumping of messages taking `paso` on the clock (a timer that moves
  // it), and returns the label's texts in the order they were seen, each new one once.
  std::vector<std::string> DescargaBombeando(std::chrono::seconds paso) {
    std::vector<std::string> textos;
    ui::Timer bombeo("bombeo", 1000, [&] {
      if (textos.empty() || textos.back() != indicador_.Caption)
        textos.push_back(indicador_.Caption);
      reloj_.clock.Advance(paso);
    });
    bombeo.SetEnabled(true);
    reloj_.clock.Advance(std::chrono::seconds(1));
    clsAlumno().DescargaActualizacionProfesor(indicador_, barra_);
    return textos;
  }

  TempFolder trabajo_;
  int paquetes_ = 0;
  ScopedScriptedFrontEnd ui_;
  ScopedManualClock reloj_{ui::LocalTimePoint(2024, 3, 1, 23, 59, 58)};  // runs past midnight
  ui::Label indicador_;
  ui::ProgressBar barra_;
};

}  // namespace

TEST_F(DescargaProfesorTest, RebuildsThePackageWithItsProgressAndExtractsItFlat) {
  const std::string bytes =
      Guarda({{"Download/Docentix Profesor", std::string(3000, 'p')}, {"leeme.txt", "hola"}}, 4);
  barra_.Visible = false;
  const std::vector<std::string> textos = DescargaBombeando(std::chrono::seconds(1));

  EXPECT_EQ(ReadFile(Paquete()), bytes);
  EXPECT_EQ(ReadFile(programa_.File("Docentix Profesor")), std::string(3000, 'p'));
  EXPECT_EQ(ReadFile(programa_.File("leeme.txt")), "hola");
  EXPECT_FALSE(fs::exists(programa_.File("Download")));
  EXPECT_TRUE(ui_.front.messages.empty());
  EXPECT_TRUE(barra_.Visible);
  // Pumped at 1 s (start), then twice per piece: 2 s elapsed before the first piece's label.
  const std::vector<std::string> avance(textos.begin(), textos.begin() + 6);
  EXPECT_EQ(avance, (std::vector<std::string>{"0 %", "25 %  -  00:00:03", "50 %  -  00:00:03",
                                              "75 %  -  00:00:02", "100 %  -  00:00:00", "30 %"}));
  EXPECT_EQ(indicador_.Caption, "100 %");  // the extraction's last step
  EXPECT_EQ(classroom_library::ConexionAutoescuela().conexion.State(), platform::db::adStateOpen);
}

TEST_F(DescargaProfesorTest, TheRemainingTimeIsWrittenAsTheUpdatersWriteIt) {
  // The library writes the updaters' time of day, whichever program hosts it.
  ASSERT_EQ(CurrentProgramVariant(), ProgramVariant::Synchroniser);
  Guarda({{"a.txt", "a"}}, 2);
  // Each pumping takes a whole day: after the first piece one more day is left.
  const std::vector<std::string> textos = DescargaBombeando(std::chrono::hours(24));
  ASSERT_GE(textos.size(), 3u);
  EXPECT_EQ(textos[1], "50 %  -  24:00:00");
  EXPECT_EQ(textos[2], "100 %  -  00:00:00");
}

TEST_F(DescargaProfesorTest, ANewerShorterPackageReplacesTheOlderOneWhole) {
  Guarda({{"grande.bin", std::string(20000, 'g')}, {"b.txt", "b"}}, 3);
  clsAlumno().DescargaActualizacionProfesor(indicador_, barra_);
  const std::string corto = Guarda({{"b.txt", "nuevo"}}, 1);
  clsAlumno().DescargaActualizacionProfesor(indicador_, barra_);
  EXPECT_EQ(ReadFile(Paquete()), corto);
  EXPECT_EQ(ReadFile(programa_.File("b.txt")), "nuevo");
  EXPECT_EQ(barra_.Value(), 16);
}

TEST_F(DescargaProfesorTest, AnEmptyTableExtractsNoStalePackageAndSaysSo) {
  Guarda({{"viejo.txt", "viejo"}}, 1);
  fs::copy_file(trabajo_.File("origen1.zip"), Paquete());  // left by an earlier download
  Ejecuta("DELETE FROM ProfesorArchivo");
  clsAlumno().DescargaActualizacionProfesor(indicador_, barra_);
  EXPECT_FALSE(fs::exists(programa_.File("viejo.txt")));
  EXPECT_EQ(indicador_.Caption, "30 %");
  ASSERT_EQ(ui_.front.messages.size(), 1u);
  EXPECT_EQ(ui_.front.messages[0].Icon(), ui::vbExclamation);
}

TEST_F(DescargaProfesorTest, ANullPieceRaisesKeepsTheFormerPackageAndExtractsNothing) {
  const std::string anterior = Guarda({{"a.txt", "a"}}, 1);
  clsAlumno().DescargaActualizacionProfesor(indicador_, barra_);
  fs::remove(programa_.File("a.txt"));
  Ejecuta("INSERT INTO ProfesorArchivo VALUES (20, NULL)");
  try {
    clsAlumno().DescargaActualizacionProfesor(indicador_, barra_);
    FAIL() << "a Null piece was written";
  } catch (const platform::Error& e) {
    EXPECT_EQ(e.Number(), platform::kErrInvalidUseOfNull);
  }
  EXPECT_EQ(ReadFile(Paquete()), anterior);
  EXPECT_FALSE(fs::exists(programa_.File("a.txt")));
  EXPECT_EQ(std::distance(fs::directory_iterator(programa_.Path()), fs::directory_iterator()), 1);
}
