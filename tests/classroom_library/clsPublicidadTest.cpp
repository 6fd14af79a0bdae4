// Adverts on MariaDB: the rotation with its counter, the escaped pieces rebuilt into the picture
// file on every turn, and a broken advert that leaves no partial picture.
#include <gtest/gtest.h>

#include <filesystem>

#include "classroom_library/clsPublicidad.h"
#include "platform/Error.h"
#include "platform/os/Files.h"
#include "tests/classroom_library/BibliotecaFixture.h"
#include "tests/support/AnfitrionGrabador.h"
#include "tests/support/Scoped.h"

using namespace nuba_test;
using classroom_library::clsPublicidad;
namespace fs = std::filesystem;

namespace {

class PublicidadTest : public BibliotecaTest {
 protected:
  PublicidadTest() : BibliotecaTest({{"Preguntas", {&classroom_library::ConexionPreguntas()}}}) {}
  void SetUp() override {
    BibliotecaTest::SetUp();
    if (IsSkipped()) return;
    fs::create_directories(Carpeta());
  }
  std::string Carpeta() const { return programa_.File("RecursosQV/Publicidad"); }
  std::string Ruta(int n) const { return Carpeta() + "/" + std::to_string(n); }
  // Stores piece `orden` of advert `foto` (Cadena as given, already escaped; "NULL" for Null).
  void Trozo(int foto, int orden, const std::string& cadena) {
    Ejecuta("INSERT INTO Publicidad VALUES (" + std::to_string(foto) + ", " +
            std::to_string(orden) + ", " + (cadena == "NULL" ? cadena : HexLiteral(cadena)) + ")");
  }

  ScopedAnfitrion anfitrion_;
  ScopedScriptedFrontEnd ui_;
  ImagenGrabada cuadro_;
};

}  // namespace

TEST_F(PublicidadTest, RotatesThroughTheStoredAdvertsAndStartsAgainAtTheFirst) {
  // Pieces stored out of order; the tokens stand for byte 0, the apostrophe and the backslash.
  Trozo(1, 10, "-fin");
  Trozo(1, 1, "uno");
  Trozo(1, 3, "KEPODUVAZIRO");
  Trozo(2, 1, "dos");
  Trozo(3, 1, "tres\xE9");
  const std::string esperado[] = {std::string("uno\0'\\-fin", 10), "dos", "tres\xE9"};
  clsPublicidad publicidad;
  for (int vuelta = 0; vuelta < 6; ++vuelta) {
    publicidad.MuestraPublicidad(cuadro_);
    const int n = vuelta % 3 + 1;
    EXPECT_EQ(cuadro_.Picture(), Ruta(n)) << "call " << vuelta + 1;
    EXPECT_EQ(ReadFile(Ruta(n)), esperado[n - 1]) << "call " << vuelta + 1;
  }
}

TEST_F(PublicidadTest, WithoutAdvertsEveryCallClearsThePicture) {
  clsPublicidad publicidad;
  cuadro_.SetPicture("antes");
  for (int vuelta = 0; vuelta < 2; ++vuelta) {
    publicidad.MuestraPublicidad(cuadro_);
    EXPECT_EQ(cuadro_.Picture(), "");
  }
  EXPECT_TRUE(fs::is_empty(Carpeta()));
}

TEST_F(PublicidadTest, AChangedAdvertIsRebuiltOnItsNextTurnWithNothingOfTheOlderOne) {
  Trozo(1, 1, "una imagen larga");
  clsPublicidad publicidad;
  publicidad.MuestraPublicidad(cuadro_);
  AdminExecute("UPDATE Publicidad SET Cadena = 'corta'", dbs_->Name("Preguntas"));
  publicidad.MuestraPublicidad(cuadro_);  // no advert 2: back to 1
  EXPECT_EQ(ReadFile(Ruta(1)), "corta");
}

TEST_F(PublicidadTest, ANullPieceRaisesAndLeavesNoPartialPicture) {
  Trozo(1, 1, "buena");
  Trozo(2, 1, "mitad");
  Trozo(2, 2, "NULL");
  clsPublicidad publicidad;
  publicidad.MuestraPublicidad(cuadro_);
  try {
    publicidad.MuestraPublicidad(cuadro_);
    FAIL() << "a Null piece was written";
  } catch (const platform::Error& e) {
    EXPECT_EQ(e.Number(), platform::kErrInvalidUseOfNull);
  }
  EXPECT_EQ(cuadro_.Picture(), Ruta(1));  // the control keeps the advert it showed
  EXPECT_FALSE(fs::exists(Ruta(2)));
  EXPECT_EQ(std::distance(fs::directory_iterator(Carpeta()), fs::directory_iterator()), 1);
}

TEST_F(PublicidadTest, AMissingFolderRaisesPathNotFound) {
  Trozo(1, 1, "x");
  fs::remove_all(Carpeta());
  clsPublicidad publicidad;
  EXPECT_EQ(ErrorNumber([&] { publicidad.MuestraPublicidad(cuadro_); }),
            platform::kErrPathNotFound);
  EXPECT_EQ(cuadro_.Picture(), "");
}
