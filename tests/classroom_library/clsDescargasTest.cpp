// The media downloads on MariaDB: photos, videos and audio rebuilt byte-exact from escaped chunk
// rows, the questions and the loading window, the progress label on a hand-set clock, names that
// would leave their folder, and downloads that fail without leaving a file under the final name.
#include "classroom_library/clsDescargas.h"

#include <gtest/gtest.h>

#include <chrono>

#include "common/SQL.h"
#include "platform/Error.h"
#include "platform/os/Encoding.h"
#include "tests/classroom_library/MediosFixture.h"

using namespace nuba_test;
using classroom_library::clsDescargas;
using platform::os::Ansi;

TEST(clsDescargasTest, FreeSpaceIsRoundedToWholeMegabytesHalvesToEven) {
  const uintmax_t mb = 1024 * 1024;
  struct Caso {
    uintmax_t bytes;
    bool suficiente;
  } casos[] = {
      {499 * mb + mb / 2, true},        // 499.5 rounds to 500
      {499 * mb + mb * 4 / 10, false},  // 499.4
      {500 * mb, true},
      {0, false},
  };
  for (const auto& c : casos)
    EXPECT_EQ(classroom_library::EspacioSuficiente(c.bytes), c.suficiente) << c.bytes;
}

class DescargasTest : public MediosTest {
 protected:
  std::string Video(const char* carpeta, const std::string& ref) const {
    return Ruta(std::string("RecursosQV/") + carpeta + "/" + ref + ".flv");
  }
  clsDescargas descargas_;
};

TEST_F(DescargasTest, FreeSpaceOfTheProgramFolder) {
  // The folder of a test has far more than 500 MB free on any machine that builds the project.
  EXPECT_TRUE(descargas_.CompruebaEspacioDiscoDuro());
  platform::os::SetProgramFolder(Ruta("no-such-folder"));
  EXPECT_NE(ErrorNumber([&] { descargas_.CompruebaEspacioDiscoDuro(); }), 0);
}

TEST_F(DescargasTest, EachMediumIsRebuiltByteExactFromItsEscapedPieces) {
  struct Caso {
    const char* carpeta;
    const char* tabla;
    const char* clave;  // as stored in IdReferenciaVideo
    std::string (clsDescargas::*descarga)(std::string&);
    const char* pregunta;
  } casos[] = {
      {"Video_TemariosQV", "videos_qv", "tema1.FLV", &clsDescargas::DescargaVideoTemarios,
       "¿Está seguro de descargar el video?, puede tardar 15 minutos aproximadamente"},
      {"Video_ExplicacionesQV", "explicacion_qv", "tema1.FLV",
       &clsDescargas::DescargaVideoExplicacion,
       "¿Está seguro de descargar la video explicación?, puede tardar 8 minutos aproximadamente"},
      {"Audio_ExplicacionesQV", "audioexplicacion_qv", "tema1",
       &clsDescargas::DescargaAudioExplicacion,
       "¿Está seguro de descargar el audio?, puede tardar 5 minutos aproximadamente"},
  };
  // Every byte value, the tokens' own words and an empty piece.
  const std::vector<std::string> trozos = {TodosLosBytes(700), "KEPO DUVA ZIRO", "",
                                           std::string("\0'\\", 3)};
  std::string esperado;
  for (const auto& t : trozos) esperado += t;
  for (const auto& c : casos) {
    GuardaTrozos("Videos", c.tabla, "IdReferenciaVideo", std::string("'") + c.clave + "'", trozos);
    ui_.messages.clear();
    std::string ref = "tema1";
    EXPECT_EQ((descargas_.*c.descarga)(ref), Video(c.carpeta, "tema1")) << c.tabla;
    EXPECT_EQ(ReadFile(Video(c.carpeta, "tema1")), esperado) << c.tabla;
    ASSERT_EQ(ui_.messages.size(), 1u);
    EXPECT_EQ(ui_.messages[0].text, Ansi(c.pregunta));
    EXPECT_EQ(ui_.messages[0].style, platform::ui::vbExclamation | platform::ui::vbYesNo);
    EXPECT_EQ(Archivos(std::string("RecursosQV/") + c.carpeta),
              std::vector<std::string>{"tema1.flv"});  // no temporary file left
  }
}

TEST_F(DescargasTest, TheLoadingWindowOfEachVariant) {
  GuardaTrozos("Videos", "videos_qv", "IdReferenciaVideo", "'v.FLV'", {"abc"});
  GuardaTrozos("Videos", "explicacion_qv", "IdReferenciaVideo", "'v.FLV'", {"abc"});
  std::string ref = "v";
  descargas_.DescargaVideoTemarios(ref);  // shown, panel visible, left so
  EXPECT_EQ(host_.eventos, (Eventos{"VentanaCarga.Show", "VentanaCarga.ZOrder"}));
  EXPECT_TRUE(host_.carga.visible);
  EXPECT_TRUE(host_.carga.panel.Visible);

  host_.eventos.clear();
  descargas_.DescargaVideoTemarios(ref);  // present: returned at once, nothing asked or touched
  EXPECT_TRUE(host_.eventos.empty());

  host_.eventos.clear();
  ui_.messages.clear();
  descargas_.DescargaVideoExplicacion(ref);  // downloaded: panel hidden, window unloaded
  EXPECT_EQ(host_.eventos,
            (Eventos{"VentanaCarga.Show", "VentanaCarga.ZOrder", "VentanaCarga.Unload"}));
  EXPECT_FALSE(host_.carga.panel.Visible);

  host_.eventos.clear();
  ui_.messages.clear();
  host_.carga.panel.Visible = true;
  descargas_.DescargaVideoExplicacion(ref);  // present: no question, the window still closed
  EXPECT_TRUE(ui_.messages.empty());
  EXPECT_EQ(host_.eventos, Eventos{"VentanaCarga.Unload"});
  EXPECT_FALSE(host_.carga.panel.Visible);
}

TEST_F(DescargasTest, DecliningOrAReferenceWithoutPiecesGivesNoFile) {
  std::string ref = "nada";
  ui_.answers = {platform::ui::vbNo, platform::ui::vbNo};
  EXPECT_EQ(descargas_.DescargaVideoTemarios(ref), "");
  EXPECT_EQ(descargas_.DescargaAudioExplicacion(ref), "");
  EXPECT_TRUE(host_.eventos.empty());  // the window untouched

  EXPECT_EQ(descargas_.DescargaAudioExplicacion(ref), "");  // agreed, but nothing stored
  EXPECT_EQ(host_.eventos,
            (Eventos{"VentanaCarga.Show", "VentanaCarga.ZOrder", "VentanaCarga.Unload"}));
  EXPECT_FALSE(host_.carga.panel.Visible);  // never shown without pieces
  EXPECT_TRUE(Archivos("RecursosQV/Audio_ExplicacionesQV").empty());
}

TEST_F(DescargasTest, AReferenceWithAnApostropheSelectsItsOwnRows) {
  GuardaTrozos("Videos", "audioexplicacion_qv", "IdReferenciaVideo", "'o\\'hara'", {"mine"});
  GuardaTrozos("Videos", "audioexplicacion_qv", "IdReferenciaVideo", "'o'", {"other"});
  std::string ref = "o'hara";
  EXPECT_EQ(ReadFile(descargas_.DescargaAudioExplicacion(ref)), "mine");
}

// The statements the server receives, from its general log. The log is the server's and is never
// emptied: a test selects its own statements by a text that only its run sends.
class RegistroSentencias {
 public:
  RegistroSentencias() {
    AdminExecute("SET GLOBAL log_output = 'TABLE'");
    AdminExecute("SET GLOBAL general_log = 1");
  }
  ~RegistroSentencias() {
    try {
      AdminExecute("SET GLOBAL general_log = 0");
    } catch (const platform::Error&) {
      // the server is going away; its log goes with it
    }
  }
  // The statements that mention `texto`, in the order they ran.
  std::vector<std::string> Con(const std::string& texto) const {
    std::vector<std::string> sentencias;
    for (const auto& fila : AdminQuery(
             "SELECT CONVERT(argument USING latin1) FROM mysql.general_log WHERE command_type = "
             "'Query' AND CONVERT(argument USING latin1) LIKE " +
             HexLiteral("SELECT %" + texto + "%") + " ESCAPE '|'"))
      sentencias.push_back(fila[0]);
    return sentencias;
  }
};

TEST_F(DescargasTest, PiecesAreListedThenFetchedOneByOneWithTheStatementsOfEachVariant) {
  struct Caso {
    const char* tabla;
    const char* sufijo;  // after the reference in IdReferenciaVideo
    std::string (clsDescargas::*descarga)(std::string&);
  } casos[] = {
      {"videos_qv", ".FLV", &clsDescargas::DescargaVideoTemarios},
      {"explicacion_qv", ".FLV", &clsDescargas::DescargaVideoExplicacion},
      {"audioexplicacion_qv", "", &clsDescargas::DescargaAudioExplicacion},
  };
  RegistroSentencias registro;
  // The test's database name is this run's own: an earlier run on the same server sent others.
  const std::string marca = dbs_->Name("Videos");
  for (const auto& c : casos) {
    // An apostrophe in the reference reaches the server escaped.
    const std::string ref = std::string("sent'") + c.tabla + "-" + marca;
    const std::string clave = "'sent\\'" + std::string(c.tabla) + "-" + marca + c.sufijo + "'";
    GuardaTrozos("Videos", c.tabla, "IdReferenciaVideo", clave, {"a", "b"});
    std::string referencia = ref;
    ASSERT_EQ(ReadFile((descargas_.*c.descarga)(referencia)), "ab") << c.tabla;
    const std::string tabla = c.tabla;
    EXPECT_EQ(registro.Con("sent\\'" + tabla + "-" + marca),
              (std::vector<std::string>{
                  "SELECT IdOrden FROM " + tabla + " WHERE IdReferenciaVideo = " + clave +
                      " ORDER BY IdOrden",
                  "SELECT Cadena FROM " + tabla +
                      " WHERE IdOrden = 1 AND IdReferenciaVideo = " + clave + " ORDER BY IdOrden",
                  "SELECT Cadena FROM " + tabla +
                      " WHERE IdOrden = 2 AND IdReferenciaVideo = " + clave + " ORDER BY IdOrden",
              }));
  }
}

TEST_F(DescargasTest, ProgressShowsPercentageAndRemainingTime) {
  GuardaTrozos("Videos", "explicacion_qv", "IdReferenciaVideo", "'p.FLV'", {"a", "b", "c", "d"});
  // Each piece takes 30 seconds; before each bar step the label still shows the step before.
  std::vector<std::string> etiquetas;
  ui_.alAvanzar = [&](const platform::ui::ProgressReport& r) {
    if (r.value == 0) {
      EXPECT_EQ(r.max, 4);
      return;
    }
    if (r.value > 1) etiquetas.push_back(host_.carga.tiempo.Caption);
    reloj_.Advance(std::chrono::seconds(30));
  };
  std::string ref = "p";
  descargas_.DescargaVideoExplicacion(ref);
  etiquetas.push_back(host_.carga.tiempo.Caption);
  EXPECT_EQ(etiquetas, (std::vector<std::string>{"25 %  -  00:01:30", "50 %  -  00:01:00",
                                                 "75 %  -  00:00:30", "100 %  -  00:00:00"}));
  EXPECT_EQ(host_.carga.barra.Value(), host_.carga.barra.Max);
}

TEST_F(DescargasTest, AFiftyMegabyteVideoIsDownloadedByteExact) {
  const std::string video = TodosLosBytes(50 * 1000 * 1000, 3);
  GuardaTrozos("Videos", "videos_qv", "IdReferenciaVideo", "'grande.FLV'",
               Trocea(video, 256 * 1024));
  std::string ref = "grande";
  ASSERT_EQ(descargas_.DescargaVideoTemarios(ref), Video("Video_TemariosQV", "grande"));
  EXPECT_TRUE(ReadFile(Video("Video_TemariosQV", "grande")) == video);
  EXPECT_EQ(host_.carga.barra.Value(), 191);
}

TEST_F(DescargasTest, ALostConnectionMidDownloadLeavesNoFile) {
  GuardaTrozos("Videos", "videos_qv", "IdReferenciaVideo", "'corte.FLV'", {"a", "b", "c", "d"});
  ui_.alAvanzar = [&](const platform::ui::ProgressReport& r) {
    if (r.value != 2) return;
    for (const auto& fila :
         AdminQuery("SELECT ID FROM information_schema.PROCESSLIST WHERE DB = '" +
                    dbs_->Name("Videos") + "'"))
      KillConnection(std::stol(fila[0]));
  };
  std::string ref = "corte";
  EXPECT_EQ(ErrorNumber([&] { descargas_.DescargaVideoTemarios(ref); }),
            platform::kErrProviderFailure);
  EXPECT_TRUE(Archivos("RecursosQV/Video_TemariosQV").empty());  // no temporary file either
  // The next call finds no file and downloads it whole.
  ui_.alAvanzar = nullptr;
  EXPECT_EQ(ReadFile(descargas_.DescargaVideoTemarios(ref)), "abcd");
}

TEST_F(DescargasTest, ANullPieceRaisesInvalidUseOfNullAndLeavesNoFile) {
  GuardaTrozos("Videos", "explicacion_qv", "IdReferenciaVideo", "'n.FLV'", {"a", "b"});
  Ejecuta("UPDATE explicacion_qv SET Cadena = NULL WHERE IdOrden = 2", "Videos");
  std::string ref = "n";
  EXPECT_EQ(ErrorNumber([&] { descargas_.DescargaVideoExplicacion(ref); }),
            platform::kErrInvalidUseOfNull);
  EXPECT_TRUE(Archivos("RecursosQV/Video_ExplicacionesQV").empty());
  EXPECT_TRUE(host_.carga.visible);  // the error leaves the window as it was
}

TEST_F(DescargasTest, NamesThatWouldLeaveTheirFolderAreRefused) {
  const std::string victima = Ruta("RecursosQV/victima.flv");
  WriteFile(victima, "keep");
  // Rows keyed with an empty reference would otherwise land in the hidden file ".flv".
  GuardaTrozos("Videos", "explicacion_qv", "IdReferenciaVideo", "'.FLV'", {"hidden"});
  GuardaTrozos("Videos", "explicacion_qv", "IdReferenciaVideo", "'..FLV'", {"dot"});
  for (std::string ref : {std::string("../victima"), std::string("a/b"), std::string("a\\b"),
                          std::string("/etc/passwd"), std::string("x\0y", 3), std::string(".."),
                          std::string(""), std::string(".")}) {
    ui_.messages.clear();
    EXPECT_EQ(ErrorNumber([&] { descargas_.DescargaVideoExplicacion(ref); }),
              platform::kErrInvalidProcedureCall);
    EXPECT_TRUE(ui_.messages.empty());  // refused before the question
  }
  EXPECT_EQ(ReadFile(victima), "keep");
  EXPECT_TRUE(host_.eventos.empty());
  EXPECT_TRUE(Archivos("RecursosQV/Video_ExplicacionesQV").empty());
}

TEST_F(DescargasTest, PhotosComeFromTheCallersConnection) {
  GuardaTrozos("Videos", "Fotos", "IdFoto", "7", {"fo", std::string("\0to", 3)});
  Connection conexion;
  ASSERT_TRUE(ConectaMySQL(conexion, dbs_->Name("Videos"), Server().Address(), Server().user,
                           Server().password));
  const std::string ruta = Ruta("RecursosQV/Fotos/7");
  EXPECT_EQ(descargas_.DescargaFoto(7, conexion), ruta);
  EXPECT_EQ(ReadFile(ruta), std::string("fo\0to", 5));
  EXPECT_EQ(descargas_.DescargaFoto(8, conexion), "");  // no piece, no file: no path
  EXPECT_EQ(Archivos("RecursosQV/Fotos"), std::vector<std::string>{"7"});
  Ejecuta("DELETE FROM Fotos", "Videos");
  EXPECT_EQ(descargas_.DescargaFoto(7, conexion), ruta);   // present: no query needed
  EXPECT_EQ(conexion.State(), platform::db::adStateOpen);  // the caller's, left open
}
