// Photo uploads against the test server, the cloud sandbox and the real FTP server: the photo
// rebuilt from its pieces and put byte-exact into the school's folder, the attempts and waits of
// each kind, the folder and size checks, and the practice-photo rows replaced in the cloud only
// once every photo of the vehicle is up.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "platform/ui/Clock.h"
#include "program_state/Globales.h"
#include "sync_engine/clsCloud.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/HostileFtpServer.h"
#include "tests/support/Scoped.h"
#include "tests/support/TestServer.h"

using namespace nuba_test;

// The engine's private photo routines, for these tests.
struct clsCloudPruebas {
  static bool Profesor(const std::string& id) { return Cloud.subir_foto_profesor(id); }
  static bool Vehiculo(const std::string& id) { return Cloud.subir_foto_vehiculo(id); }
  static bool Practico(const std::string& id) { return Cloud.subir_foto_practico(id); }
  static bool Practicos(int32_t id_vehiculo) { return Cloud.subir_fotos_practicos(id_vehiculo); }
};

namespace {

using Rutina = bool (*)(const std::string&);

std::string Bytes(size_t n) {
  std::mt19937 rng(static_cast<unsigned>(n));
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

class Fotos : public EngineTest {
 protected:
  Fotos() : clock_(platform::ui::LocalTimePoint(2024, 5, 6, 10, 0, 0)) {}

  void SetUp() override {
    EngineTest::SetUp();
    if (IsSkipped()) return;
    Cloud.tiempo_espera_ms = 3000;
  }
  // The pieces of photo `foto` in `tabla`: (id, bytes).
  void Piezas(const std::string& tabla, int foto,
              const std::vector<std::pair<int, std::string>>& piezas) {
    for (const auto& [id, bytes] : piezas)
      Run("nubalink", "INSERT INTO " + tabla + " VALUES (" + std::to_string(id) + ", " +
                          std::to_string(foto) + ", " + HexLiteral(bytes) + ")");
  }
  // Every file under the FTP home, relative to it.
  std::vector<std::string> Remotos() {
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(ftp().Home()))
      if (e.is_regular_file())
        files.push_back(std::filesystem::relative(e.path(), ftp().Home()).string());
    return files;
  }
  // Every session the server saw has ended (the server logs it a moment later).
  bool SesionesCerradas() {
    const auto cuenta = [](const std::string& log, const std::string& texto) {
      size_t n = 0;
      for (size_t p = 0; (p = log.find(texto, p)) != std::string::npos; ++p) ++n;
      return n;
    };
    return WaitFor(
        [&] {
          const std::string log = ftp().Log();
          return cuenta(log, "session opened") == cuenta(log, "session closed");
        },
        std::chrono::seconds(5));
  }
  // Seconds the hand-set clock moved during `f` (the waits of Espera).
  long Segundos(const std::function<void()>& f) {
    const auto antes = clock_.clock.Now();
    f();
    return std::chrono::duration_cast<std::chrono::seconds>(clock_.clock.Now() - antes).count();
  }

  ScopedManualClock clock_;
};

}  // namespace

namespace {

// The three kinds of photo, each with photo 15 of school 7.
struct Tipo {
  const char* tabla;
  Rutina rutina;
  const char* carpeta;
  const char* remoto;
  const char* trabajo;
};
const Tipo kTipos[] = {
    {"profesores_ficha_foto", clsCloudPruebas::Profesor, "7", "7/pro_7_15.jpg",
     "foto_profesor.jpg"},
    {"vehiculos_ficha_foto", clsCloudPruebas::Vehiculo, "7/vehiculos", "7/vehiculos/vf_7_15.jpg",
     "foto_vehiculo.jpg"},
    {"vehiculos_ficha_fotopracticos_foto", clsCloudPruebas::Practico, "7/vehiculos/practicos",
     "7/vehiculos/practicos/vfp_7_15.jpg", "foto_vehiculo_practico.jpg"},
};

}  // namespace

TEST_F(Fotos, EachKindGoesUpByteExactIntoItsFolderUnderItsName) {
  const std::string grande = Bytes(300000);  // with NUL bytes, in pieces of unequal size
  for (const Tipo& c : kTipos) {
    SCOPED_TRACE(c.tabla);
    ftp().MakeFolder(c.carpeta);
    Piezas(c.tabla, 15, {{7, "ab"}, {3, "cd"}, {9, "e"}});
    Piezas(c.tabla, 16,
           {{20, grande.substr(0, 1000)},
            {21, grande.substr(1000, 250000)},
            {22, grande.substr(251000)}});
    // A longer work file of an earlier photo leaves nothing behind.
    WriteFile(school().File(c.trabajo), std::string(5000, 'x'));
    EXPECT_TRUE(c.rutina("15"));
    EXPECT_EQ(ReadFile(ftp().File(c.remoto)), "cdabe");
    EXPECT_EQ(ReadFile(school().File(c.trabajo)), "cdabe");
    EXPECT_TRUE(c.rutina("16"));
    std::string remoto = c.remoto;
    remoto.replace(remoto.find("_15"), 3, "_16");
    EXPECT_EQ(ReadFile(ftp().File(remoto)), grande);
    // Nothing of the rebuilds is left beside the work file.
    for (const std::string& n : FileNames(school().Folder()))
      EXPECT_TRUE(n == c.trabajo || n.find(c.trabajo) == std::string::npos) << n;
  }
  // Nothing reached the cloud: the photo routines only use the FTP server.
  EXPECT_TRUE(sandbox().Statements().empty());
}

TEST_F(Fotos, RefusedLoginsAreRetriedWithTheWaitsOfEachKind) {
  // Each connection attempt waits its second; the teacher photo waits one more after a refusal.
  struct Caso {
    const char* tabla;
    Rutina rutina;
    const char* carpeta;
    long segundos;
  };
  const Caso casos[] = {
      {"profesores_ficha_foto", clsCloudPruebas::Profesor, "7", 5 + 4},
      {"vehiculos_ficha_foto", clsCloudPruebas::Vehiculo, "7/vehiculos", 5},
      {"vehiculos_ficha_fotopracticos_foto", clsCloudPruebas::Practico, "7/vehiculos/practicos", 5},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.tabla);
    StartFtp({"--refuse-logins", "4"}).MakeFolder(c.carpeta);
    Piezas(c.tabla, 15, {{1, "foto"}});
    EXPECT_EQ(Segundos([&] { EXPECT_TRUE(c.rutina("15")); }), c.segundos);
    Run("nubalink", std::string("DELETE FROM ") + c.tabla);
  }
  // Nine refusals: no tenth attempt.
  StartFtp({"--refuse-logins", "100"}).MakeFolder("7");
  Piezas("profesores_ficha_foto", 15, {{1, "foto"}});
  EXPECT_FALSE(clsCloudPruebas::Profesor("15"));
  // The server writes its log a moment after it answers.
  const auto intentos = [&] {
    const std::string log = ftp().Log();
    size_t n = 0;
    for (size_t p = 0; (p = log.find("failed login", p)) != std::string::npos; ++p) ++n;
    return n;
  };
  WaitFor([&] { return intentos() >= 9; }, std::chrono::seconds(5));
  EXPECT_EQ(intentos(), 9u);
}

TEST_F(Fotos, TheFolderMustBeTheOneAskedFor) {
  // The vehicle folder is missing: nine attempts, no upload.
  ftp().MakeFolder("7");
  Piezas("vehiculos_ficha_foto", 15, {{1, "foto"}});
  EXPECT_FALSE(clsCloudPruebas::Vehiculo("15"));
  EXPECT_TRUE(Remotos().empty());
  EXPECT_TRUE(SesionesCerradas());

  // School 12 with a login folder whose path holds "12": the change fails, and the upload does not
  // go to the login folder.
  Programa.IdAutoescuela = 12;
  StartFtp({"--login-dir", "/120"}).MakeFolder("120");
  Piezas("profesores_ficha_foto", 15, {{1, "foto"}});
  EXPECT_FALSE(clsCloudPruebas::Profesor("15"));
  EXPECT_TRUE(Remotos().empty());
  ftp().MakeFolder("120/12");
  EXPECT_TRUE(clsCloudPruebas::Profesor("15"));
  EXPECT_EQ(Remotos(), std::vector<std::string>{"120/12/pro_12_15.jpg"});
}

TEST_F(Fotos, TheSizeIsAskedAgainABoundedNumberOfTimesOnTheClock) {
  Piezas("profesores_ficha_foto", 15, {{1, "foto"}});
  // Busy three times, then the size: three waits of a second, then success.
  StartFtp({"--size-busy", "3"}).MakeFolder("7");
  EXPECT_EQ(Segundos([] { EXPECT_TRUE(clsCloudPruebas::Profesor("15")); }), 1 + 3);
  // Never an answer: ten questions, nine waits, and the photo counts as not confirmed.
  StartFtp({"--size-busy", "1000000"}).MakeFolder("7");
  const auto inicio = std::chrono::steady_clock::now();
  EXPECT_EQ(Segundos([] { EXPECT_FALSE(clsCloudPruebas::Profesor("15")); }), 1 + 9);
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(5));
}

TEST_F(Fotos, FailuresLeaveTheServerAndTheWorkFileSound) {
  ftp().MakeFolder("7");
  WriteFile(ftp().File("7/pro_7_99.jpg"), "foto anterior");
  // No pieces: nothing is uploaded, the server's photo stays whole.
  EXPECT_FALSE(clsCloudPruebas::Profesor("99"));
  EXPECT_EQ(ReadFile(ftp().File("7/pro_7_99.jpg")), "foto anterior");
  EXPECT_FALSE(std::filesystem::exists(school().File("foto_profesor.jpg")));
  // Not a photo id.
  EXPECT_FALSE(clsCloudPruebas::Profesor("1 OR 1=1"));

  // A piece that cannot be read: no file, complete or partial, under either name.
  Piezas("profesores_ficha_foto", 98, {{1, "ab"}});
  Run("nubalink", "INSERT INTO profesores_ficha_foto VALUES (2, 98, NULL)");
  EXPECT_FALSE(clsCloudPruebas::Profesor("98"));
  EXPECT_FALSE(std::filesystem::exists(school().File("foto_profesor.jpg")));
  for (const std::string& n : FileNames(school().Folder()))
    EXPECT_EQ(n.find("foto_profesor.jpg"), std::string::npos) << n;

  // The data connection drops mid-upload: the photo is not sent.
  StartFtp({"--drop-upload-after", "1000"}).MakeFolder("7");
  Piezas("profesores_ficha_foto", 97, {{10, Bytes(5 * 1024 * 1024)}});
  EXPECT_FALSE(clsCloudPruebas::Profesor("97"));
  EXPECT_TRUE(SesionesCerradas());

  // No server at all.
  school().settings["ServidorFTP"] = "127.0.0.1:1";
  ReloadSettings();
  EXPECT_FALSE(clsCloudPruebas::Profesor("97"));
}

// The server's photo is replaced only by a whole new one: it goes up under a temporary name beside
// it, its size is checked, and only then is it renamed into place. Whatever fails leaves the
// server's photo as it was, and no temporary file is left behind. A server that will not rename
// over a file keeps its photo (it is never deleted to make room), and cloud_log says why.
TEST_F(Fotos, TheServersPhotoIsReplacedOnlyByAWholeOne) {
  const std::string anterior = Bytes(20000), nueva = Bytes(30000);
  struct Caso {
    const char* nombre;
    std::vector<std::string> servidor;
    std::vector<std::pair<int, std::string>> piezas;
    bool subida;
    const char* linea = "";  // the line of cloud_log, when one is written
  };
  const Caso casos[] = {
      {"a server that renames over a file", {}, {{1, nueva}}, true},
      {"a server that does not",
       {"--no-rename-over"},
       {{1, nueva}},
       false,
       "Servidor FTP %: la foto pro_7_15.jpg no se pone en su sitio (550 File "
       "exists.); se conserva la anterior\r\n"},
      {"a server that refuses every rename",
       {"--refuse-rename"},
       {{1, nueva}},
       false,
       "Servidor FTP %: la foto pro_7_15.jpg no se pone en su sitio (550 Rename "
       "refused.); se conserva la anterior\r\n"},
      {"a server without SIZE",
       {"--no-size"},
       {{1, nueva.substr(0, 100)}, {2, nueva.substr(100)}},
       true},
      {"a server without SIZE or MLSD", {"--no-size", "--no-mlsd"}, {{1, nueva}}, true},
      {"a server that stores a short file", {"--store-short"}, {{1, nueva}}, false},
      {"a server that stores a long file", {"--store-long"}, {{1, nueva}}, false},
      {"an upload that breaks off", {"--drop-upload-after", "1000"}, {{1, nueva}}, false},
      {"pieces that are all empty", {}, {{1, ""}, {2, ""}}, false},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    StartFtp(c.servidor).MakeFolder("7");
    WriteFile(ftp().File("7/pro_7_15.jpg"), anterior);
    Run("nubalink", "DELETE FROM profesores_ficha_foto");
    Piezas("profesores_ficha_foto", 15, c.piezas);
    ASSERT_TRUE(Corre(&clsCloud::subir_autoescuelas));  // each case in a cloud tick of its own
    const size_t registrado = Log().size();
    EXPECT_EQ(clsCloudPruebas::Profesor("15"), c.subida);
    const std::string remota = ReadFile(ftp().File("7/pro_7_15.jpg"));
    EXPECT_TRUE(remota == (c.subida ? nueva : anterior)) << remota.size() << " bytes";
    EXPECT_EQ(Remotos(), std::vector<std::string>{"7/pro_7_15.jpg"});
    std::string linea = c.linea;
    if (const size_t puerto = linea.find('%'); puerto != std::string::npos)
      linea.replace(puerto, 1, ftp().Address());
    EXPECT_EQ(Log().substr(registrado), linea);
  }
}

// Every kind of photo keeps the server's one when the server refuses the rename into place.
TEST_F(Fotos, EachKindKeepsTheServersPhotoWhenTheRenameIsRefused) {
  StartFtp({"--refuse-rename"});
  for (const Tipo& c : kTipos) {
    SCOPED_TRACE(c.tabla);
    ftp().MakeFolder(c.carpeta);
    WriteFile(ftp().File(c.remoto), "foto anterior");
    Piezas(c.tabla, 15, {{1, "foto nueva"}});
    EXPECT_FALSE(c.rutina("15"));
    EXPECT_EQ(ReadFile(ftp().File(c.remoto)), "foto anterior");
    EXPECT_FALSE(std::filesystem::exists(ftp().File(std::string(c.remoto) + ".subiendo")));
  }
}

// A stranger that reaches the data port before the server takes nothing of the photo, and the
// photo does not count as sent, even when the server then reports a file of the right size.
TEST_F(Fotos, AStrangerOnTheDataPortGetsNothingAndThePhotoIsNotSent) {
  HostileFtpServer servidor("stranger-first");
  school().settings["ServidorFTP"] = servidor.Address();
  ReloadSettings();
  Piezas("vehiculos_ficha_foto", 15, {{1, Bytes(20000)}});
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(clsCloudPruebas::Vehiculo("15"));
  const std::string dicho = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(dicho.find("rechazada: llegó de 127.0.0.2"), std::string::npos) << dicho;
  EXPECT_TRUE(
      WaitFor([&] { return servidor.Log().find("stranger received") != std::string::npos; }));
  const std::string log = servidor.Log();
  EXPECT_NE(log.find("stranger received 0 bytes"), std::string::npos) << log;
  EXPECT_EQ(log.find("command RNTO"), std::string::npos) << log;
}

TEST_F(Fotos, ASchoolIdAbove32767IsAValidSchool) {
  Programa.IdAutoescuela = 40000;
  ftp().MakeFolder("40000/vehiculos");
  Piezas("vehiculos_ficha_foto", 15, {{1, "foto"}});
  EXPECT_TRUE(clsCloudPruebas::Vehiculo("15"));
  EXPECT_EQ(ReadFile(ftp().File("40000/vehiculos/vf_40000_15.jpg")), "foto");
}

TEST_F(Fotos, PracticePhotoRowsAreReplacedOnlyOnceEveryPhotoIsUp) {
  // A vehicle without rows: nothing is sent.
  EXPECT_TRUE(clsCloudPruebas::Practicos(5));
  EXPECT_TRUE(sandbox().Statements().empty());

  const std::string filas =
      "INSERT INTO vehiculos_ficha_fotopracticos VALUES (5, 1, 0, 'O''Neil', '10', 7), "
      "(5, 2, 31, 'frontal', '4', 7), (6, 1, 32, 'otro', '1', 7), (5, 3, 33, 'otra', '1', 8)";
  Run("nubalink", filas);
  Run("Cloud", "INSERT INTO vehiculos_ficha_fotopracticos VALUES (5, 9, 30, 'vieja', '1', 7)");
  Piezas("vehiculos_ficha_fotopracticos_foto", 31, {{1, "ft31"}});

  // A photo that does not go up (the folder is missing): the cloud keeps its rows.
  ftp().MakeFolder("7/vehiculos");
  EXPECT_FALSE(clsCloudPruebas::Practicos(5));
  EXPECT_TRUE(sandbox().Statements().empty());
  EXPECT_EQ(Query("Cloud", "SELECT id_orden FROM vehiculos_ficha_fotopracticos"), (Filas{{"9"}}));

  // With the folder: the photo goes up, then the rows are replaced; a row without a photo is
  // re-sent without an upload.
  ftp().MakeFolder("7/vehiculos/practicos");
  EXPECT_TRUE(clsCloudPruebas::Practicos(5));
  EXPECT_EQ(Remotos(), std::vector<std::string>{"7/vehiculos/practicos/vfp_7_31.jpg"});
  EXPECT_EQ(sandbox().Statements(),
            (std::vector<std::string>{
                "SELECT * FROM vehiculos_ficha_fotopracticos WHERE id_vehiculo = 5 AND "
                "id_autoescuela = 7",
                "DELETE FROM vehiculos_ficha_fotopracticos WHERE id_vehiculo = 5 AND "
                "id_autoescuela = 7",
                "INSERT INTO vehiculos_ficha_fotopracticos(id_vehiculo, id_orden, id_foto, tipo, "
                "bytes, id_autoescuela) VALUES(5, 1, 0, 'O\\'Neil', '10', 7)",
                "INSERT INTO vehiculos_ficha_fotopracticos(id_vehiculo, id_orden, id_foto, tipo, "
                "bytes, id_autoescuela) VALUES(5, 2, 31, 'frontal', '4', 7)"}));
  EXPECT_EQ(Query("Cloud",
                  "SELECT id_orden, id_foto, tipo FROM vehiculos_ficha_fotopracticos ORDER BY 1"),
            (Filas{{"1", "0", "O'Neil"}, {"2", "31", "frontal"}}));

  // A cloud that does not take the statements: the vehicle is not done.
  sandbox().Control("status=500");
  EXPECT_FALSE(clsCloudPruebas::Practicos(5));
}
