// clsTemario on MariaDB: the syllabus queries filling the host's arrays, the media lookups and the
// host's windows of the viewing methods, and the slide files brought from laminas_qv.
#include "classroom_library/clsTemario.h"

#include <gtest/gtest.h>

#include "common/SQL.h"
#include "platform/Error.h"
#include "platform/os/Encoding.h"
#include "tests/classroom_library/MediosFixture.h"

using namespace nuba_test;
using classroom_library::clsTemario;
using classroom_library::ListaValores;
using classroom_library::MatrizValores;
using platform::db::Value;

namespace {

// The cells of a result array as texts ("" for empty, "NULL" for Null), row by row.
std::vector<std::vector<std::string>> Textos(const MatrizValores& m) {
  std::vector<std::vector<std::string>> t;
  for (const auto& fila : m) {
    t.emplace_back();
    for (const auto& v : fila) t.back().push_back(v.IsNull() ? "NULL" : v.ToText());
  }
  return t;
}

}  // namespace

class TemarioTest : public MediosTest {
 protected:
  clsTemario temario_;
};

TEST_F(TemarioTest, AssignedSyllabusesByNumberOfRows) {
  Ejecuta("INSERT INTO temario VALUES (10, 'Permiso B'), (11, NULL), (12, 'Moto')");
  Ejecuta(
      "INSERT INTO TemariosAsignados (DNI, IdTemario) VALUES ('uno', 12), ('tres', 10), "
      "('tres', 11), ('tres', 13), ('o\\'k', 10)");
  using Filas = std::vector<std::vector<std::string>>;
  const Filas intacta = {{"antes"}};
  struct Caso {
    const char* dni;
    int16_t resultado;
    std::string temario;  // what AlumnoActual's Temario holds afterwards
    Filas matriz;
  } casos[] = {
      {"nadie", 0, "", intacta},
      {"uno", 1, "12", intacta},
      {"o'k", 1, "10", intacta},  // the apostrophe reaches the server escaped
      // Row 0 and column 0 stay empty; a Null heading or a syllabus without row gives "".
      {"tres", 3, "", {{"", "", ""}, {"", "Permiso B", "10"}, {"", "", "11"}, {"", "", "13"}}},
  };
  for (const auto& c : casos) {
    host_.alumno.dni = c.dni;
    host_.alumno.temario = Value();
    MatrizValores m = {{Value::Text("antes")}};
    EXPECT_EQ(temario_.TemariosAsignados(m), c.resultado) << c.dni;
    EXPECT_EQ(host_.alumno.temario.ToTextOrEmpty(), c.temario) << c.dni;
    EXPECT_EQ(Textos(m), c.matriz) << c.dni;
  }
}

TEST_F(TemarioTest, AssignedSyllabusesNeedTheCurrentStudent) {
  host_.conAlumno = nullptr;
  MatrizValores m;
  EXPECT_EQ(ErrorNumber([&] { temario_.TemariosAsignados(m); }), platform::kErrObjectRequired);
}

TEST_F(TemarioTest, TopicsAndHeading) {
  Ejecuta("INSERT INTO temario VALUES (1, 'Permiso B'), (2, NULL)");
  Ejecuta(
      platform::os::Ansi("INSERT INTO temario_temas VALUES (1, 20, 'Señales', 2), "
                         "(1, 21, 'Normas', 1), (3, 30, 'Sin temario', 1)"));
  MatrizValores m;
  temario_.TemarioTemas(1, m);
  EXPECT_EQ(temario_.Encabezado, "Permiso B");
  EXPECT_EQ(Textos(m), (std::vector<std::vector<std::string>>{{"", "", ""},
                                                              {"", "Normas", "21"},
                                                              {"",
                                                               "Se\xF1"
                                                               "ales",
                                                               "20"}}));

  temario_.TemarioTemas(3, m);  // no temario row: the heading stays, the topics are listed
  EXPECT_EQ(temario_.Encabezado, "Permiso B");
  EXPECT_EQ(Textos(m)[1], (std::vector<std::string>{"", "Sin temario", "30"}));

  MatrizValores sin = {{Value::Text("x")}};
  temario_.TemarioTemas(4, sin);  // no topics: the array as it was
  EXPECT_EQ(Textos(sin), (std::vector<std::vector<std::string>>{{"x"}}));

  // A Null heading raises invalid use of Null; the next call starts clean.
  EXPECT_EQ(ErrorNumber([&] { temario_.TemarioTemas(2, m); }), platform::kErrInvalidUseOfNull);
  temario_.TemarioTemas(1, m);
  EXPECT_EQ(temario_.Encabezado, "Permiso B");
}

TEST_F(TemarioTest, SubTopicsInForceAndSlideNumbers) {
  Ejecuta(
      "INSERT INTO temario_subtemas VALUES (5, 50, 'B', 0, 2), (5, 51, 'A', 0, 1), "
      "(5, 52, 'Borrado', 1, 3), (6, 60, 'Borrado', 1, 1)");
  MatrizValores m;
  temario_.TemarioSubTemas(5, m);
  EXPECT_EQ(Textos(m), (std::vector<std::vector<std::string>>{
                           {"", "", "", ""}, {"", "A", "51", "5"}, {"", "B", "50", "5"}}));
  MatrizValores sin = {{Value::Text("x")}};
  temario_.TemarioSubTemas(6, sin);  // all deleted
  EXPECT_EQ(Textos(sin), (std::vector<std::vector<std::string>>{{"x"}}));

  Ejecuta(
      "INSERT INTO temario_subtemas_laminas VALUES (0, 0, 9, 1), (2, 50, 8, 2), "
      "(2, 50, 7, 1), (1, 50, 6, 1)");
  ListaValores laminas;
  temario_.Lamina_Carga(laminas);  // before any Lamina_Ver: language 0, sub-topic 0
  ASSERT_EQ(laminas.size(), 2u);
  EXPECT_EQ(laminas[1].ToText(), "9");
  EXPECT_TRUE(temario_.Lamina_Ver(50, 2));
  EXPECT_EQ(host_.eventos, (Eventos{"VisorLaminas.Show", "VisorLaminas.ZOrder"}));
  temario_.Lamina_Carga(laminas);
  ASSERT_EQ(laminas.size(), 3u);
  EXPECT_TRUE(laminas[0].IsEmpty());
  EXPECT_EQ(laminas[1].ToText() + laminas[2].ToText(), "78");
}

class VerTest : public TemarioTest {
 protected:
  void SetUp() override {
    TemarioTest::SetUp();
    if (IsSkipped()) return;
    Ejecuta("INSERT INTO temario_videoexplicacion VALUES (1, 100, 'vexp', 40)");
    Ejecuta(
        "INSERT INTO temario_audioexplicacion VALUES (1, 100, 'aexp', 30), "
        "(1, 101, 'asolo', 20)");
    Ejecuta("INSERT INTO temario_temas_video VALUES (1, 7, 'vtema', 70)");
    Ejecuta("INSERT INTO temario_subtemas_video VALUES (1, 1, 'vsub', 10)");
    WriteFile(Ruta("video"), "v");
    WriteFile(Ruta("audio"), "a");
  }
  // The host's syllabus object is the object under test, so that its counter is the one counted.
  clsTemario& temario() { return host_.gestor.temario; }
};

TEST_F(VerTest, AVideoFoundAndDownloadedIsPlayed) {
  host_.descargas.rutas["vexp"] = Ruta("video");
  EXPECT_TRUE(temario().Video_Ver("100", 1, true, false));
  EXPECT_EQ(host_.eventos,
            (Eventos{"DescargaVideoExplicacion vexp", "Reproductor.Show", "Reproductor.ZOrder",
                     "VentanaVideo.Show", "Reproductor.ZOrder"}));
  EXPECT_EQ(host_.video.deLamina, "NO");
  EXPECT_TRUE(host_.video.videoExplicacion);
  EXPECT_EQ(temario().SegundosVideo, 40);
  EXPECT_EQ(temario().VideoVerReferencia, Ruta("video"));
  EXPECT_EQ(temario().ContadorArchivo, 1);
}

TEST_F(VerTest, ItemsChooseTheirTable) {
  struct Caso {
    const char* indice;
    bool explicacion, soloTema;
    const char* descarga;
  } casos[] = {
      {"7", false, true, "DescargaVideoTemarios vtema"},
      {"1", false, false, "DescargaVideoTemarios vsub"},
  };
  for (const auto& c : casos) {
    host_.eventos.clear();
    host_.descargas.rutas.clear();
    host_.descargas.rutas[std::string(c.descarga).substr(22)] = Ruta("video");
    EXPECT_TRUE(temario().Video_Ver(c.indice, 1, c.explicacion, c.soloTema)) << c.indice;
    ASSERT_FALSE(host_.eventos.empty());
    EXPECT_EQ(host_.eventos[0], c.descarga);
    EXPECT_FALSE(host_.video.videoExplicacion);
  }
}

TEST_F(VerTest, WithoutVideoTheAudioIsShown) {
  host_.descargas.rutas["asolo"] = Ruta("audio");
  ImagenGrabada foto;
  foto.SetPicture("pregunta.jpg");
  // Question 101 has no video row: not found, and the host's syllabus object shows the audio.
  EXPECT_FALSE(temario().Video_Ver("101", 1, true, false, "¿P?", "R", &foto));
  EXPECT_EQ(host_.eventos, (Eventos{"GestorTemarios.MP3_Ver 101", "DescargaAudioExplicacion asolo",
                                    "Reproductor.Show", "Reproductor.ZOrder", "VentanaVideo.Show",
                                    "Reproductor.ZOrder"}));
  EXPECT_EQ(host_.reproductor.formato, "MP3");
  EXPECT_EQ(host_.video.foto.Picture(), "pregunta.jpg");
  EXPECT_EQ(host_.video.pregunta.Caption, "¿P?");
  EXPECT_EQ(host_.video.solucion.Caption, "R");
  EXPECT_EQ(temario().SegundosVideo, 20);
  EXPECT_TRUE(ui_.messages.empty());
}

TEST_F(VerTest, ADeclinedVideoFallsBackToTheAudioAndSaysWhenThereIsNone) {
  // The video is found but its download gives no file; the audio's download gives none either.
  EXPECT_TRUE(temario().Video_Ver("100", 1, true, false));
  EXPECT_EQ(host_.eventos, (Eventos{"DescargaVideoExplicacion vexp", "GestorTemarios.MP3_Ver 100",
                                    "DescargaAudioExplicacion aexp"}));
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0].text, "No dispone de video");
  EXPECT_EQ(temario().VideoVerReferencia, "");
  EXPECT_EQ(temario().ContadorArchivo, 2);  // once for the video, once for the audio

  ui_.messages.clear();
  temario().VideoVerReferencia = "antes";
  EXPECT_FALSE(temario().MP3_Ver("999", 1, true, false));  // nothing found: the path stays
  EXPECT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(temario().VideoVerReferencia, "antes");
}

TEST_F(VerTest, ItemsThatAreNoWholeNumbersFindNothing) {
  for (const char* indice : {"1 OR 1=1", "1.5", "", "-"}) {
    host_.eventos.clear();
    EXPECT_FALSE(temario().Video_Ver(indice, 1, false, false)) << indice;
    EXPECT_EQ(host_.eventos, Eventos{std::string("GestorTemarios.MP3_Ver ") + indice});
  }
}

TEST_F(VerTest, SlideVideosAreNamedByTheirFolder) {
  struct Caso {
    const char* indice;
    const char* descarga;
  } casos[] = {
      {"Video_TemariosQV\\abc", "DescargaVideoTemarios abc"},
      {"Video_ExplicacionesQV\\abc", "DescargaVideoExplicacion abc"},
  };
  for (const auto& c : casos) {
    host_.eventos.clear();
    host_.descargas.rutas["abc"] = Ruta("video");
    EXPECT_TRUE(temario().Video_Ver(c.indice, 1, true, false)) << c.indice;
    EXPECT_EQ(host_.eventos[0], c.descarga);
    EXPECT_EQ(host_.video.deLamina, "SI");
    EXPECT_FALSE(host_.video.videoExplicacion);
  }
  for (const char* corto : {"Video_Temarios1", "Video_TemariosQV", "Video_Explicacion"})
    EXPECT_EQ(ErrorNumber([&] { temario().Video_Ver(corto, 1, false, false); }),
              platform::kErrInvalidProcedureCall)
        << corto;
}

TEST_F(VerTest, SlideButtonsShowTheirLinkedVideo) {
  Ejecuta("INSERT INTO temario_laminas_video VALUES (3, 'V', 'ref3'), (4, NULL, 'ref4')");
  struct Caso {
    Value lamina;
    bool visible;
    const char* tag;
  } casos[] = {
      {Value::Integer(3), true, "V,,,ref3"},
      {Value::Text("4"), true, ",,,ref4"},  // a Null counts as empty
      {Value::Integer(5), false, "antes"},
      {Value::Text("3 OR 1=1"), false, "antes"},
  };
  for (const auto& c : casos) {
    BotonGrabado boton;
    boton.tag = "antes";
    temario().BuscaLaminaVideoAsociado(c.lamina, boton);
    EXPECT_EQ(boton.visible, c.visible) << c.tag;
    EXPECT_EQ(boton.tag, c.tag);
  }
}

TEST_F(VerTest, SelectedVideoShowsTheViewerAndItemOne) {
  host_.descargas.rutas["vsub"] = Ruta("video");
  temario().Video_Seleccionado(42);
  EXPECT_EQ(host_.eventos[0], "VisorLaminas.Show");
  EXPECT_EQ(host_.eventos[2], "DescargaVideoTemarios vsub");
}

TEST_F(VerTest, TemporaryFilesAreRemovedUpToTheCounter) {
  for (const char* n : {"kasedinev1", "kasedinep2", "kasedinev3"}) WriteFile(Ruta(n), "x");
  temario().ContadorArchivo = 2;
  temario().VideoLamina_Elimina();
  EXPECT_EQ(temario().ContadorArchivo, 0);
  EXPECT_FALSE(std::filesystem::exists(Ruta("kasedinev1")));
  EXPECT_FALSE(std::filesystem::exists(Ruta("kasedinep2")));
  EXPECT_TRUE(std::filesystem::exists(Ruta("kasedinev3")));
  temario().VideoLamina_Elimina();  // counter 0: nothing to do
  EXPECT_TRUE(std::filesystem::exists(Ruta("kasedinev3")));
}

TEST_F(TemarioTest, SlidesAreBroughtOnceAndOnlyWhenStored) {
  std::filesystem::remove_all(Ruta("RecursosQV/Laminas"));
  GuardaTrozos("Temarios", "laminas_qv", "IdLamina", "7", {"b", std::string("\0", 1), "'\\"});
  Ejecuta("UPDATE laminas_qv SET IdOrden = 40 WHERE IdOrden = 1");  // written last
  temario_.CargaLamina(7);
  const std::string lamina = Ruta("RecursosQV/Laminas/7");
  EXPECT_EQ(ReadFile(lamina), std::string("\0'\\b", 4));
  // A second call finds the file: with the rows gone it still stays as it is.
  Ejecuta("DELETE FROM laminas_qv");
  temario_.CargaLamina(7);
  EXPECT_EQ(ReadFile(lamina), std::string("\0'\\b", 4));

  temario_.CargaLamina(8);  // no rows: no file
  EXPECT_EQ(Archivos("RecursosQV/Laminas"), std::vector<std::string>{"7"});
  GuardaTrozos("Temarios", "laminas_qv", "IdLamina", "8", {"ocho"});
  temario_.CargaLamina(8);  // so the next call asks again
  EXPECT_EQ(ReadFile(Ruta("RecursosQV/Laminas/8")), "ocho");
  temario_.LimpiaLaminas();
  EXPECT_EQ(Archivos("RecursosQV/Laminas"), (std::vector<std::string>{"7", "8"}));
}

TEST_F(TemarioTest, ASlideThatFailsLeavesNoFile) {
  GuardaTrozos("Temarios", "laminas_qv", "IdLamina", "9", {"a", "b"});
  Ejecuta("UPDATE laminas_qv SET Cadena = NULL WHERE IdOrden = 2");
  EXPECT_EQ(ErrorNumber([&] { temario_.CargaLamina(9); }), platform::kErrInvalidUseOfNull);
  EXPECT_TRUE(Archivos("RecursosQV/Laminas").empty());
  std::filesystem::remove_all(Ruta("RecursosQV"));  // the slide folder's parent is missing
  EXPECT_EQ(ErrorNumber([&] { temario_.CargaLamina(9); }), platform::kErrPathNotFound);
}
