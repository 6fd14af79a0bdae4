// The library's program settings: the picture fitting, the restoring of the display mode, absent
// host objects, and the reading of the school's parameters and versions on MariaDB.
#include <gtest/gtest.h>

#include <fstream>

#include "classroom_library/Biblioteca.h"
#include "classroom_library/clsPrograma.h"
#include "platform/Error.h"
#include "platform/os/DisplayModes.h"
#include "platform/os/Encoding.h"
#include "tests/classroom_library/BibliotecaFixture.h"
#include "tests/support/AnfitrionGrabador.h"
#include "tests/support/Scoped.h"

using namespace nuba_test;
using classroom_library::clsPrograma;

TEST(clsProgramaTest, FitsPicturesKeepingTheirProportions) {
  struct Caso {
    float w, h;
    int16_t W, H;
    float left, top, width, height;
  } casos[] = {
      {400, 200, 300, 300, 10, 20 + 75, 300, 150},     // wide, fits in width
      {400, 200, 300, 100, 10 + 50, 20, 200, 100},     // wide, too high for the box
      {200, 400, 300, 300, 10 + 75, 20, 150, 300},     // tall
      {300, 101, 301, 300, 10, 20 + 99.5f, 301, 101},  // u = 101.34 rounds to 101; half top
      {0, 0, 300, 300, 10, 20, 50, 60},                // empty picture: left where step 1 put it
  };
  for (const auto& c : casos) {
    ScopedAnfitrion anfitrion;
    anfitrion.host.tamaños["foto"] = {c.w, c.h};
    ImagenGrabada foto;
    foto.SetPicture("foto");
    foto.SetWidth(50);
    foto.SetHeight(60);
    clsPrograma().CentrarImagen(foto, 10, 20, c.W, c.H);
    EXPECT_FLOAT_EQ(foto.Left(), c.left) << c.w << "x" << c.h;
    EXPECT_FLOAT_EQ(foto.Top(), c.top) << c.w << "x" << c.h;
    EXPECT_FLOAT_EQ(foto.Width(), c.width) << c.w << "x" << c.h;
    EXPECT_FLOAT_EQ(foto.Height(), c.height) << c.w << "x" << c.h;
  }
}

TEST(clsProgramaTest, CopiesTheLogoFittedIntoTheBox) {
  ScopedAnfitrion anfitrion;
  anfitrion.host.tamaños["logo"] = {400, 200};
  anfitrion.host.Logotipo().SetPicture("logo");
  ImagenGrabada foto;
  clsPrograma().CopiaLogotipo(foto, 0, 0, 300, 100);
  EXPECT_EQ(foto.Picture(), "logo");
  EXPECT_FLOAT_EQ(foto.Width(), 200);
  EXPECT_FLOAT_EQ(foto.Left(), 50);
}

TEST(clsProgramaTest, AbsentHostObjectsRaiseObjectRequired) {
  ImagenGrabada foto;
  EXPECT_EQ(ErrorNumber([&] { clsPrograma().CentrarImagen(foto, 0, 0, 1, 1); }), 424);  // no host
  ScopedAnfitrion anfitrion;
  anfitrion.host.conImagenes = false;
  EXPECT_EQ(ErrorNumber([&] { clsPrograma().CopiaLogotipo(foto, 0, 0, 1, 1); }), 424);
  EXPECT_EQ(ErrorNumber([&] { clsPrograma().RestablecerResolucion(); }),
            424);  // no TextoResolucion
}

namespace {
class PantallaGrabada : public platform::os::Display {
 public:
  std::vector<platform::os::DisplayMode> cambios;
  std::vector<platform::os::DisplayMode> Modes() override { return {{800, 600, 32}}; }
  bool ChangeMode(const platform::os::DisplayMode& modo, bool) override {
    cambios.push_back(modo);
    return true;
  }
};
}  // namespace

TEST(clsProgramaTest, RestoresTheHostsDisplayModeWhenItExists) {
  PantallaGrabada pantalla;
  platform::os::SetDefaultDisplay(&pantalla);
  ScopedAnfitrion anfitrion;
  for (const char* texto : {"", "1024 x 768", "800 x 600"}) {
    anfitrion.host.textoResolucion = texto;
    clsPrograma().RestablecerResolucion();
  }
  platform::os::SetDefaultDisplay(nullptr);
  ASSERT_EQ(pantalla.cambios.size(), 1u);
  EXPECT_EQ(pantalla.cambios[0].width, 800);
  EXPECT_EQ(pantalla.cambios[0].height, 600);
}

namespace {

class ParametrosTest : public BibliotecaTest {
 protected:
  ParametrosTest()
      : BibliotecaTest({{"Autoescuela", {&classroom_library::ConexionAutoescuela()}}}) {}
  void SetUp() override {
    BibliotecaTest::SetUp();
    if (IsSkipped()) return;
    Ejecuta(platform::os::Ansi(
        "CREATE TABLE ConfiguraParametros (Mostrar INT NULL, TiempoCampaña VARCHAR(20) NULL, "
        "salirclave VARCHAR(50) NULL, Idioma VARCHAR(10) NULL, PosibilidadAYUDA INT NULL)"));
    EscribeAjustes("ParametroSalirPredeterminado = clave\n");
    anfitrion_.host.cifra.Clave("llave");
    Ejecuta("INSERT INTO DatosAutoescuela (NombreComercial) VALUES (" +
            HexLiteral(anfitrion_.host.cifra.Encripta("Autoescuela Sol")) + ")");
  }
  ScopedAnfitrion anfitrion_;
  ScopedScriptedFrontEnd ui_;
};

}  // namespace

TEST_F(ParametrosTest, ReadsTheParametersRow) {
  struct Caso {
    const char* tiempo;
    const char* salir;
    const char* idioma;
    const char* ayuda;
    int32_t ms;
    const char* salirLeido;
    const char* fotos;
    bool verAyuda;
  } casos[] = {
      {"'15'", "NULL", "NULL", "1", 15000, "clave", "0", true},
      {"'2.5 s'", "'abc'", "'2'", "2", 2500, "abc", "2", true},  // 2 leaves it as it was
      {"'75'", "''", "''", "0", 60000, "clave", "0", false},
      {"'sin'", "'x'", "'3'", "NULL", 0, "x", "3", false},
  };
  clsPrograma programa;
  for (const auto& c : casos) {
    Ejecuta("DELETE FROM ConfiguraParametros");
    Ejecuta(std::string("INSERT INTO ConfiguraParametros VALUES (4, ") + c.tiempo + ", " + c.salir +
            ", " + c.idioma + ", " + c.ayuda + ")");
    programa.CargaParametros();
    EXPECT_EQ(programa.MostrarCampaña, 4);
    EXPECT_EQ(programa.ParametroTiempoCampaña, c.ms) << c.tiempo;
    EXPECT_EQ(programa.ParametroSalir, c.salirLeido) << c.tiempo;
    EXPECT_EQ(programa.VersionFotos, c.fotos) << c.tiempo;
    EXPECT_EQ(programa.VerAntesAyuda, c.verAyuda) << c.tiempo;
  }
  EXPECT_EQ(classroom_library::ProgramaCliente().NombreAutoescuela, "Autoescuela Sol");
}

TEST_F(ParametrosTest, AnEmptyParametersTableChangesNothingButTheSchoolName) {
  clsPrograma programa;
  programa.ParametroSalir = "antes";
  programa.CargaParametros();
  EXPECT_EQ(programa.ParametroSalir, "antes");
  EXPECT_EQ(classroom_library::ProgramaCliente().NombreAutoescuela, "Autoescuela Sol");
}

TEST_F(ParametrosTest, VersionChecks) {
  auto& cliente = classroom_library::ProgramaCliente();
  cliente.Version_QV_Profesor = "7";
  cliente.Identificador = 3;
  EXPECT_TRUE(clsPrograma().CompruebaVersion());  // nothing offered
  Ejecuta("INSERT INTO ActualizadorProfesor (Version, Disponible) VALUES ('7', 0)");
  EXPECT_TRUE(clsPrograma().CompruebaVersion());
  Ejecuta("UPDATE ActualizadorProfesor SET Version = '8'");
  EXPECT_FALSE(clsPrograma().CompruebaVersion());
  EXPECT_TRUE(clsPrograma().CompruebaVersionManualTecnicos());
  Ejecuta("INSERT INTO Ordenadores VALUES (3, 1)");
  EXPECT_FALSE(clsPrograma().CompruebaVersionManualTecnicos());
}

TEST_F(ParametrosTest, AValueThatDoesNotConvertLeavesTheHostsObjectUntouched) {
  struct Caso {
    const char* mostrar;
    const char* tiempo;
    long error;
  } casos[] = {
      {"4", "'99999999'", platform::kErrOverflow},  // 99999999000 ms is beyond 32 bits
      {"4", "NULL", platform::kErrInvalidUseOfNull},
      {"40000", "'15'", platform::kErrOverflow},  // beyond 16 bits
  };
  for (const auto& c : casos) {
    Ejecuta("DELETE FROM ConfiguraParametros");
    Ejecuta(std::string("INSERT INTO ConfiguraParametros VALUES (") + c.mostrar + ", " + c.tiempo +
            ", 'nueva', '5', 1)");
    clsPrograma programa;
    programa.MostrarCampaña = 9;
    programa.ParametroTiempoCampaña = 9000;
    programa.ParametroSalir = "antes";
    programa.VersionFotos = "9";
    EXPECT_EQ(ErrorNumber([&] { programa.CargaParametros(); }), c.error) << c.tiempo;
    EXPECT_EQ(programa.MostrarCampaña, 9) << c.tiempo;
    EXPECT_EQ(programa.ParametroTiempoCampaña, 9000) << c.tiempo;
    EXPECT_EQ(programa.ParametroSalir, "antes") << c.tiempo;
    EXPECT_EQ(programa.VersionFotos, "9") << c.tiempo;
    EXPECT_FALSE(programa.VerAntesAyuda) << c.tiempo;
    classroom_library::ConexionAutoescuela().Cierra();  // the failed call left it open
  }
}

// A number column's version compares as a number; a text column's as text, whatever it reads as.
TEST_F(ParametrosTest, VersionsCompareAsNumbersOnlyFromANumberColumn) {
  struct Caso {
    const char* columna;    // the type of Version
    const char* ofrecida;   // as stored
    const char* instalada;  // the host's text
    bool misma;
  } casos[] = {
      {"DOUBLE", "7.1", "7.10", true},
      {"DOUBLE", "7.1", "7.2", false},
      {"DOUBLE", "7", " 7 ", true},
      {"DOUBLE", "7", "siete", false},
      {"INT", "2", "2.0", true},
      {"VARCHAR(20)", "'7.10'", "7.1", false},
      {"VARCHAR(20)", "'3.10'", "3.1", false},
      {"VARCHAR(20)", "'2.0'", "2", false},
      {"VARCHAR(20)", "'3.10'", "3.10", true},
      {"VARCHAR(20)", "'7.1b'", "7.1b", true},
      {"VARCHAR(20)", "'7.1b'", "7.1B", false},
      {"VARCHAR(20)", "'7.1b'", "7.1", false},
  };
  for (const auto& c : casos) {
    Ejecuta("DELETE FROM ActualizadorProfesor");
    Ejecuta(std::string("ALTER TABLE ActualizadorProfesor MODIFY Version ") + c.columna + " NULL");
    Ejecuta(std::string("INSERT INTO ActualizadorProfesor (Version, Disponible) VALUES (") +
            c.ofrecida + ", 0)");
    classroom_library::ProgramaCliente().Version_QV_Profesor = c.instalada;
    EXPECT_EQ(clsPrograma().CompruebaVersion(), c.misma)
        << c.columna << " " << c.ofrecida << " / " << c.instalada;
  }
}
