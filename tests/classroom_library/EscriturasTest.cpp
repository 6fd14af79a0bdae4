// Every place where the library writes a file (media downloads, photos, adverts, slides, wrapped
// and unwrapped media, copies from the classroom server's share, the teacher package), on real
// files: a missing folder raises the path-not-found error (76) and a full disk, a small file system
// of its own, the disk-full error (61), so that the host tells both from a refused name (5);
// neither leaves a file behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "classroom_library/clsAlumno.h"
#include "classroom_library/clsDescargas.h"
#include "classroom_library/clsPrograma.h"
#include "classroom_library/clsPublicidad.h"
#include "classroom_library/clsTemario.h"
#include "common/SQL.h"
#include "platform/Error.h"
#include "tests/classroom_library/MediosFixture.h"
#include "tests/support/AnfitrionGrabador.h"
#include "tests/support/LookAlikes.h"
#include "tests/support/SmallDisk.h"

using namespace nuba_test;
namespace fs = std::filesystem;
namespace cl = classroom_library;

namespace {

constexpr size_t kDisco = 64 * 1024;     // the small file system
constexpr size_t kArchivo = 4 * kDisco;  // every file written is larger than it
constexpr size_t kTrozo = 32 * 1024;     // pieces of the chunk tables

class EscriturasTest : public MediosTest {
 protected:
  EscriturasTest()
      : MediosTest({{"Preguntas", {&cl::ConexionPreguntas()}},
                    {"Autoescuela", {&cl::ConexionAutoescuela()}}}) {}

  void SetUp() override {
    MediosTest::SetUp();
    if (IsSkipped()) return;
    cl::ProgramaCliente().RutaIP = "aula";
    for (const char* c : {"RecursosQV/Publicidad", "RecursosQV/Laminas"})
      fs::create_directory(Ruta(c));
    fs::create_directories(compartidos_.File("aula/videos/Video_ExplicacionesQV"));
  }

  // One writer: the folder it writes into, under the program folder ("" for the program folder
  // itself), what it reads stored first (`bytes` make the file it writes), and the call. The slide
  // folder is made by the call that needs it (and its missing parent has a test of its own).
  struct Escritura {
    const char* nombre;
    const char* carpeta;
    std::function<void(const std::string& bytes)> prepara;
    std::function<void()> escribe;
  };

  std::vector<Escritura> Escrituras() {
    auto medio = [this](const char* tabla, const char* clave,
                        std::string (cl::clsDescargas::*descarga)(std::string&)) {
      return std::make_pair(
          [=, this](const std::string& bytes) {
            GuardaTrozos("Videos", tabla, "IdReferenciaVideo", clave, Trocea(bytes, kTrozo));
          },
          [=, this] {
            std::string referencia = "v";
            (descargas_.*descarga)(referencia);
          });
    };
    auto temarios = medio("videos_qv", "'v.FLV'", &cl::clsDescargas::DescargaVideoTemarios);
    auto explicacion =
        medio("explicacion_qv", "'v.FLV'", &cl::clsDescargas::DescargaVideoExplicacion);
    auto audio = medio("audioexplicacion_qv", "'v'", &cl::clsDescargas::DescargaAudioExplicacion);
    return {
        {"syllabus video", "RecursosQV/Video_TemariosQV", temarios.first, temarios.second},
        {"explanation video", "RecursosQV/Video_ExplicacionesQV", explicacion.first,
         explicacion.second},
        {"audio explanation", "RecursosQV/Audio_ExplicacionesQV", audio.first, audio.second},
        {"photo", "RecursosQV/Fotos",
         [this](const std::string& bytes) {
           GuardaTrozos("Videos", "Fotos", "IdFoto", "7", Trocea(bytes, kTrozo));
         },
         [this] {
           Connection conexion;
           ASSERT_TRUE(ConectaMySQL(conexion, dbs_->Name("Videos"), Server().Address(),
                                    Server().user, Server().password));
           descargas_.DescargaFoto(7, conexion);
         }},
        {"advert", "RecursosQV/Publicidad",
         [this](const std::string& bytes) {
           GuardaTrozos("Preguntas", "Publicidad", "IdFoto", "1", Trocea(bytes, kTrozo));
         },
         [] {
           ImagenGrabada cuadro;
           cl::clsPublicidad().MuestraPublicidad(cuadro);
         }},
        {"slide", "RecursosQV/Laminas",
         [this](const std::string& bytes) {
           GuardaTrozos("Temarios", "laminas_qv", "IdLamina", "7", Trocea(bytes, kTrozo));
         },
         [this] { temario_.CargaLamina(7); }},
        {"wrapped video", "RecursosQV/Video_Temarios",
         [this](const std::string& bytes) { WriteFile(fuera_.File("media"), bytes); },
         [this] {
           temario_.EncriptaArchivo(fuera_.File("media"), Ruta("RecursosQV/Video_Temarios/t"));
         }},
        {"copy from the share", "RecursosQV/Video_Explicaciones",
         [this](const std::string& bytes) {
           WriteFile(compartidos_.File("aula/videos/Video_ExplicacionesQV/e"), bytes);
         },
         [this] {
           temario_.DesencriptaArchivo(Ruta("RecursosQV/Video_Explicaciones/e"), "Video", "e");
         }},
        {"unwrapped advert", "",
         [this](const std::string& bytes) { WriteFile(fuera_.File("envuelto"), bytes); },
         [this] { temario_.DesencriptaArchivo(fuera_.File("envuelto"), "Publicidad"); }},
        {"teacher package", "",
         [this](const std::string& bytes) {
           for (size_t i = 0; i * kTrozo < bytes.size(); ++i)
             Ejecuta("INSERT INTO ProfesorArchivo VALUES (" + std::to_string(i + 1) + ", " +
                         HexLiteral(bytes.substr(i * kTrozo, kTrozo)) + ")",
                     "Autoescuela");
         },
         [] {
           platform::ui::Label indicador;
           platform::ui::ProgressBar barra;
           cl::clsAlumno().DescargaActualizacionProfesor(indicador, barra);
         }},
    };
  }

  TempFolder fuera_;  // the files the calls read, off the small file systems
  cl::clsDescargas descargas_;
  cl::clsTemario temario_;
};

}  // namespace

TEST_F(EscriturasTest, AMissingFolderRaisesPathNotFoundAndCreatesNothing) {
  for (const Escritura& e : Escrituras()) {
    // The program folder itself is there; the slide folder is made when missing.
    if (!*e.carpeta || e.carpeta == std::string("RecursosQV/Laminas")) continue;
    e.prepara(TodosLosBytes(1000));
    fs::remove_all(Ruta(e.carpeta));
    EXPECT_EQ(ErrorNumber(e.escribe), platform::kErrPathNotFound) << e.nombre;
    EXPECT_FALSE(fs::exists(Ruta(e.carpeta))) << e.nombre;
  }
}

TEST_F(EscriturasTest, AFullDiskRaisesDiskFullAndLeavesNoFile) {
  for (const Escritura& e : Escrituras()) {
    // The folder, or for the program folder a new one made the program folder, on a disk too
    // small for the file.
    const std::string carpeta = *e.carpeta ? Ruta(e.carpeta) : Ruta("pequeña");
    fs::create_directories(carpeta);
    SmallDisk disco(carpeta, kDisco);
    NUBA_REQUIRE_SMALL_DISK(disco);
    if (!*e.carpeta) platform::os::SetProgramFolder(carpeta);
    e.prepara(TodosLosBytes(kArchivo));
    EXPECT_EQ(ErrorNumber(e.escribe), platform::kErrDiskFull) << e.nombre;
    EXPECT_TRUE(FileNames(carpeta).empty()) << e.nombre;
    platform::os::SetProgramFolder(programa_.Path());
  }
}

// A person's files beside each file the library writes (a "Tema 1.pdf.backup", a copy, a name
// of the form temporaries once had) survive the write; a killed write's leftover goes. A first
// write shows each writer's file names; they are removed, and the second write is watched.
TEST_F(EscriturasTest, ThePersonsFilesBesideAWrittenFileSurviveEveryWriter) {
  for (const Escritura& e : Escrituras()) {
    SCOPED_TRACE(e.nombre);
    const std::string carpeta = *e.carpeta ? Ruta(e.carpeta) : programa_.Path();
    fs::create_directories(carpeta);
    const std::vector<std::string> antes = FileNames(carpeta);
    e.prepara(TodosLosBytes(1000));
    ASSERT_NO_THROW(e.escribe());
    std::vector<std::string> escritos;
    for (const std::string& nombre : FileNames(carpeta))
      if (std::find(antes.begin(), antes.end(), nombre) == antes.end())
        escritos.push_back(carpeta + "/" + nombre);
    ASSERT_FALSE(escritos.empty());
    std::vector<std::string> restos;
    for (const std::string& escrito : escritos) {
      fs::remove(escrito);
      PlantLookAlikes(escrito);
      restos.push_back(PlantLeftover(escrito));
    }
    ASSERT_NO_THROW(e.escribe());
    for (size_t i = 0; i < escritos.size(); ++i) {
      std::string por_que;
      EXPECT_TRUE(LookAlikesKept(escritos[i], por_que)) << "gone or changed:" << por_que;
      // A writer that numbers its files writes another name the second time.
      if (fs::exists(escritos[i])) {
        EXPECT_FALSE(fs::exists(restos[i])) << escritos[i];
      }
    }
  }
}

TEST_F(EscriturasTest, ASlideFolderWithoutRoomRaisesDiskFull) {
  GuardaTrozos("Temarios", "laminas_qv", "IdLamina", "7", {"slide"});
  // The slide folder is made on first use; here its parent has no room left for it.
  SmallDisk disco(Ruta("RecursosQV"), kDisco, 1);
  NUBA_REQUIRE_SMALL_DISK(disco);
  EXPECT_EQ(ErrorNumber([&] { temario_.CargaLamina(7); }), platform::kErrDiskFull);
  EXPECT_TRUE(FileNames(disco.Path()).empty());
}
