// Vehicle cards against the test server, the cloud sandbox and the real FTP server: changed cards
// sent after their photo and practice photos, photos that fail, deleted cards removed in the
// confirmed order, and cloud faults at any statement of a run, after which nothing is lost.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/Error.h"
#include "platform/os/Encoding.h"
#include "platform/ui/Clock.h"
#include "program_state/Globales.h"
#include "sync_engine/clsCloud.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/RawHttpServer.h"
#include "tests/support/Scoped.h"
#include "tests/support/TestServer.h"

using namespace nuba_test;
using platform::os::Ansi;

namespace {

const std::string kBorraPracticos3 =
    "DELETE FROM vehiculos_ficha_fotopracticos WHERE id_autoescuela = 7 AND id_vehiculo = 3";
const std::string kBorraFicha3 = "DELETE FROM vehiculos_ficha WHERE id_autoescuela = 7 AND id = 3";

class Vehiculos : public EngineTest {
 protected:
  // One card; `marca` and `foto_bytes` are SQL expressions.
  void Ficha(const std::string& db, long id, const std::string& marca, int modificado,
             long foto = 0, const std::string& foto_bytes = "0", int eliminado = 0) {
    Run(db,
        "INSERT INTO vehiculos_ficha (id, id_autoescuela, marca, modelo, matricula, descripcion, "
        "foto, foto_bytes, modificado, eliminado) VALUES (" +
            std::to_string(id) + ", 7, " + marca + ", 'Ibiza', '1234ABC', 'gris', " +
            std::to_string(foto) + ", " + foto_bytes + ", " + std::to_string(modificado) + ", " +
            std::to_string(eliminado) + ")");
  }
  void Practico(const std::string& db, long vehiculo, long orden, long foto) {
    Run(db, "INSERT INTO vehiculos_ficha_fotopracticos VALUES (" + std::to_string(vehiculo) + ", " +
                std::to_string(orden) + ", " + std::to_string(foto) + ", 'frontal', '4', 7)");
  }
  void Foto(const std::string& tabla, long foto, const std::string& bytes) {
    Run("nubalink", "INSERT INTO " + tabla + " VALUES (" + std::to_string(foto) + ", " +
                        std::to_string(foto) + ", " + HexLiteral(bytes) + ")");
  }
  Filas Fichas(const std::string& db) {
    return Query(db, "SELECT id, marca, modificado FROM vehiculos_ficha ORDER BY id");
  }
  Filas Practicos(const std::string& db) {
    return Query(db,
                 "SELECT id_vehiculo, id_orden FROM vehiculos_ficha_fotopracticos ORDER BY 1, 2");
  }
  bool Sincroniza() { return Corre(&clsCloud::sincronizar_vehiculos); }
};

}  // namespace

TEST_F(Vehiculos, AChangedCardWithoutPhotosIsReplacedAtOnce) {
  Ficha("nubalink", 1, "'O''Brien'", 1, 0, "NULL");
  Ficha("Cloud", 1, "'vieja'", 0);
  Ficha("nubalink", 2, "'sin cambios'", 0);
  // The FTP server is never asked: the settings name a closed port.
  ASSERT_TRUE(Sincroniza());
  EXPECT_EQ(sandbox().Statements(true),
            (std::vector<std::string>{
                "SELECT * FROM vehiculos_ficha WHERE id = 1 AND id_autoescuela = 7",
                "DELETE FROM vehiculos_ficha WHERE id = 1 AND id_autoescuela = 7",
                "INSERT INTO vehiculos_ficha(id, id_autoescuela, marca, modelo, matricula, "
                "descripcion, foto, foto_bytes) VALUES(1, 7, 'O\\'Brien', 'Ibiza', '1234ABC', "
                "'gris', 0, NULL)"}));
  EXPECT_EQ(Fichas("nubalink"), (Filas{{"1", "O'Brien", "0"}, {"2", "sin cambios", "0"}}));
  EXPECT_EQ(Query("Cloud", "SELECT id, marca, foto_bytes FROM vehiculos_ficha"),
            (Filas{{"1", "O'Brien", "\\N"}}));
  // No marked card: nothing goes to the cloud.
  ASSERT_TRUE(Sincroniza());
  EXPECT_TRUE(sandbox().Statements().empty());
}

TEST_F(Vehiculos, ThePhotoAndThePracticePhotosGoUpBeforeTheCard) {
  ftp().MakeFolder("7/vehiculos/practicos");
  Ficha("nubalink", 2, "'Seat'", 1, 21, "5");
  Foto("vehiculos_ficha_foto", 21, "coche");
  Practico("nubalink", 2, 1, 31);
  Foto("vehiculos_ficha_fotopracticos_foto", 31, "rueda");
  ASSERT_TRUE(Sincroniza());
  EXPECT_EQ(ReadFile(ftp().File("7/vehiculos/vf_7_21.jpg")), "coche");
  EXPECT_EQ(ReadFile(ftp().File("7/vehiculos/practicos/vfp_7_31.jpg")), "rueda");
  const auto enviadas = sandbox().Statements();
  // Each replace reads the cloud's copy first.
  ASSERT_EQ(enviadas.size(), 6u);
  // The practice-photo rows and the card are one replace: both copies read, then each replaced.
  EXPECT_EQ(enviadas[0].rfind("SELECT * FROM vehiculos_ficha_fotopracticos", 0), 0u);
  EXPECT_EQ(enviadas[2].rfind("DELETE FROM vehiculos_ficha_fotopracticos", 0), 0u);
  EXPECT_EQ(enviadas[4], "DELETE FROM vehiculos_ficha WHERE id = 2 AND id_autoescuela = 7");
  EXPECT_EQ(Practicos("Cloud"), (Filas{{"2", "1"}}));
  EXPECT_EQ(Query("Cloud", "SELECT foto, foto_bytes FROM vehiculos_ficha"), (Filas{{"21", "5"}}));
  EXPECT_EQ(Fichas("nubalink"), (Filas{{"2", "Seat", "0"}}));
}

// Practice-photo rows too large for the service: the photo goes up once, in the first run only,
// the cloud keeps the vehicle's rows and card, and the card keeps its mark.
TEST_F(Vehiculos, PracticePhotosTooLargeForTheServiceGoUpOnceAndKeepTheCloudsRows) {
  sandbox().Control("max_request_line=8192");  // the bound of common web servers
  ftp().MakeFolder("7/vehiculos/practicos");
  Run("nubalink", "ALTER TABLE vehiculos_ficha_fotopracticos MODIFY tipo TEXT");
  Ficha("nubalink", 2, "'Seat'", 1);
  Run("nubalink",
      "INSERT INTO vehiculos_ficha_fotopracticos VALUES (2, 1, 31, REPEAT('x', 7000), '4', 7)");
  Foto("vehiculos_ficha_fotopracticos_foto", 31, "rueda");
  Ficha("Cloud", 2, "'vieja'", 0);
  Practico("Cloud", 2, 9, 0);
  const std::string remota = ftp().File("7/vehiculos/practicos/vfp_7_31.jpg");
  const auto subidas = [&] {
    const std::string log = ftp().Log();
    size_t n = 0;
    for (size_t p = 0; (p = log.find(" STOR ", p)) != std::string::npos; ++p)
      n += log.substr(p, log.find('\n', p) - p).find("vfp_7_31.jpg") != std::string::npos;
    return n;
  };
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    ASSERT_TRUE(Sincroniza()) << Log();
    EXPECT_EQ(std::filesystem::exists(remota), run == 1);
    std::filesystem::remove(remota);
    EXPECT_EQ(Practicos("Cloud"), (Filas{{"2", "9"}}));
    EXPECT_EQ(Fichas("Cloud"), (Filas{{"2", "vieja", "0"}}));
    EXPECT_EQ(Fichas("nubalink"), (Filas{{"2", "Seat", "1"}}));
  }
  WaitFor([&] { return subidas() >= 1; }, std::chrono::seconds(5));
  EXPECT_EQ(subidas(), 1u) << ftp().Log();
}

TEST_F(Vehiculos, APhotoThatFailsHoldsTheCardBack) {
  struct Caso {
    const char* carpeta;  // what the server has
    bool foto_subida;     // the vehicle photo went up
  };
  // The vehicle folder missing: no practice photo is tried. The practice folder missing: the
  // cloud keeps the vehicle's practice rows.
  const Caso casos[] = {{"7", false}, {"7/vehiculos", true}};
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.carpeta);
    for (const char* db : {"nubalink", "Cloud"}) {
      Run(db, "DELETE FROM vehiculos_ficha");
      Run(db, "DELETE FROM vehiculos_ficha_fotopracticos");
    }
    Run("nubalink", "DELETE FROM vehiculos_ficha_foto");
    Run("nubalink", "DELETE FROM vehiculos_ficha_fotopracticos_foto");
    StartFtp().MakeFolder(c.carpeta);
    Ficha("nubalink", 2, "'nueva'", 1, 21, "5");
    Ficha("Cloud", 2, "'vieja'", 0, 20, "4");
    Foto("vehiculos_ficha_foto", 21, "coche");
    Practico("nubalink", 2, 1, 31);
    Practico("Cloud", 2, 9, 30);
    Foto("vehiculos_ficha_fotopracticos_foto", 31, "rueda");
    sandbox().Statements(true);
    ASSERT_TRUE(Sincroniza());
    EXPECT_TRUE(sandbox().Statements().empty());
    EXPECT_EQ(std::filesystem::exists(ftp().File("7/vehiculos/vf_7_21.jpg")), c.foto_subida);
    EXPECT_EQ(Fichas("nubalink"), (Filas{{"2", "nueva", "1"}}));
    EXPECT_EQ(Fichas("Cloud"), (Filas{{"2", "vieja", "0"}}));
    EXPECT_EQ(Practicos("Cloud"), (Filas{{"2", "9"}}));
    // Once the folders are there the next run sends the whole vehicle.
    ftp().MakeFolder("7/vehiculos/practicos");
    ASSERT_TRUE(Sincroniza());
    EXPECT_EQ(Fichas("Cloud"), (Filas{{"2", "nueva", "0"}}));
    EXPECT_EQ(Practicos("Cloud"), (Filas{{"2", "1"}}));
    EXPECT_EQ(Fichas("nubalink"), (Filas{{"2", "nueva", "0"}}));
  }
}

// A wrong FTP password: the server's refusal (530) is named once per cloud tick, and no other
// login is tried in that tick, for any photo; the cards keep their marks for the next tick, which
// tries once again.
TEST_F(Vehiculos, ARefusedFtpLoginIsTriedOncePerTickAndNamedOnce) {
  const ScopedManualClock reloj(platform::ui::LocalTimePoint(2026, 12, 17, 10, 0, 0));
  ftp().MakeFolder("7/vehiculos/practicos");
  school().settings["ContraseñaFTP"] = "otra clave";
  ReloadSettings();
  for (long id : {2, 3}) {
    Ficha("nubalink", id, "'Seat'", 1, 20 + id, "5");
    Foto("vehiculos_ficha_foto", 20 + id, "coche");
    Practico("nubalink", id, 1, 30 + id);
    Foto("vehiculos_ficha_fotopracticos_foto", 30 + id, "rueda");
  }
  const auto cuenta = [](const std::string& texto, const std::string& buscado) {
    size_t n = 0;
    for (size_t p = 0; (p = texto.find(buscado, p)) != std::string::npos; ++p) ++n;
    return n;
  };
  const std::string linea = "Servidor FTP " + ftp().Address() +
                            Ansi(
                                ": inicio de sesión de upftpuser rechazado (530 Authentication "
                                "failed.); las fotos esperan al siguiente ciclo\r\n");
  for (size_t tick = 1; tick <= 2; ++tick) {
    SCOPED_TRACE(tick);
    ASSERT_TRUE(Corre(&clsCloud::subir_autoescuelas));  // the cloud tick's first operation
    ASSERT_TRUE(Sincroniza());
    // The server writes its log a moment after it answers.
    WaitFor([&] { return cuenta(ftp().Log(), "failed login") >= tick; }, std::chrono::seconds(5));
    EXPECT_EQ(cuenta(ftp().Log(), "failed login"), tick);
    EXPECT_EQ(cuenta(Log(), linea), tick) << Log();
    EXPECT_EQ(Fichas("nubalink"), (Filas{{"2", "Seat", "1"}, {"3", "Seat", "1"}}));
    EXPECT_TRUE(Fichas("Cloud").empty());
  }
}

TEST_F(Vehiculos, ADeletedCardLeavesBothSidesInTheConfirmedOrder) {
  struct Caso {
    const char* fallo;  // "" for none
    std::vector<std::string> enviadas;
    Filas practicos_nube, fichas_nube, fichas_locales;
  };
  const Caso casos[] = {
      {"", {kBorraPracticos3, kBorraFicha3}, {}, {}, {}},
      // The first deletion not confirmed: the second is not sent, nothing changes locally.
      {"fault_at=1&status=500&run=0",
       {kBorraPracticos3},
       {{"3", "1"}},
       {{"3", "x", "0"}},
       {{"3", "x", "0"}}},
      {"fault_at=1&body=empty", {kBorraPracticos3}, {}, {{"3", "x", "0"}}, {{"3", "x", "0"}}},
      // The second not confirmed: the cloud card and both school-side rows stay.
      {"fault_at=2&status=500&run=0",
       {kBorraPracticos3, kBorraFicha3},
       {},
       {{"3", "x", "0"}},
       {{"3", "x", "0"}}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.fallo);
    for (const char* db : {"nubalink", "Cloud"}) {
      Run(db, "DELETE FROM vehiculos_ficha");
      Run(db, "DELETE FROM vehiculos_ficha_fotopracticos");
      Ficha(db, 3, "'x'", 0, 0, "0", db == std::string("nubalink") ? 1 : 0);
      Practico(db, 3, 1, 0);
    }
    sandbox().Statements(true);
    if (*c.fallo) sandbox().Control(c.fallo);
    ASSERT_TRUE(Sincroniza());
    EXPECT_EQ(sandbox().Statements(true), c.enviadas);
    EXPECT_EQ(Practicos("Cloud"), c.practicos_nube);
    EXPECT_EQ(Fichas("Cloud"), c.fichas_nube);
    EXPECT_EQ(Fichas("nubalink"), c.fichas_locales);
    EXPECT_EQ(Practicos("nubalink"), (c.fichas_locales.empty() ? Filas{} : Filas{{"3", "1"}}));
  }
}

TEST_F(Vehiculos, ACardRestoredAtTheSchoolDuringItsDeletionStays) {
  Ficha("nubalink", 3, "'Seat'", 0, 0, "0", 1);
  Practico("nubalink", 3, 1, 0);
  Ficha("Cloud", 3, "'Seat'", 0);
  // The school restores the card while the cloud deletes it.
  Run("Cloud", "CREATE TRIGGER restaurada AFTER DELETE ON vehiculos_ficha FOR EACH ROW UPDATE " +
                   school().Db("nubalink") +
                   ".vehiculos_ficha SET eliminado = 0, modificado = 1 WHERE id = OLD.id");
  ASSERT_TRUE(Sincroniza());
  EXPECT_TRUE(Fichas("Cloud").empty());
  EXPECT_EQ(Query("nubalink", "SELECT id, modificado, eliminado FROM vehiculos_ficha"),
            (Filas{{"3", "1", "0"}}));
  EXPECT_EQ(Practicos("nubalink"), (Filas{{"3", "1"}}));
  // Marked changed, it goes up again next run with its practice photos.
  Run("Cloud", "DROP TRIGGER restaurada");
  ASSERT_TRUE(Sincroniza());
  EXPECT_EQ(Fichas("Cloud"), (Filas{{"3", "Seat", "0"}}));
  EXPECT_EQ(Practicos("Cloud"), (Filas{{"3", "1"}}));
}

TEST_F(Vehiculos, AListThatIsNotTheConfirmationKeepsTheDeletedCard) {
  for (const char* respuesta : {"[\"error\"]", "[{\"id\":3}]"}) {
    // The practice rows' deletion answered so, and then the card's.
    for (size_t en : {1, 2}) {
      SCOPED_TRACE(std::string(respuesta) + " to deletion " + std::to_string(en));
      Run("nubalink", "DELETE FROM vehiculos_ficha");
      Ficha("nubalink", 3, "'x'", 0, 0, "0", 1);
      std::vector<std::string> respuestas = {RawHttpServer::ServiceReply(respuesta)};
      if (en == 2)
        respuestas.insert(respuestas.begin(), RawHttpServer::ServiceReply("delete-exito"));
      RawHttpServer nube(respuestas);
      Cloud.base_url = nube.Address();
      ASSERT_TRUE(Sincroniza());
      EXPECT_EQ(nube.Requests().size(), en);
      EXPECT_EQ(Fichas("nubalink"), (Filas{{"3", "x", "0"}}));
    }
  }
}

TEST_F(Vehiculos, AnInsertThatFailsAfterItsDeleteIsSentAgainAtOnce) {
  struct Caso {
    const char* fallo;  // the sandbox's one fault; "" when the cloud refuses every card
    size_t enviadas;    // statements of the run
    Filas fichas_nube, fichas_locales, practicos_nube;
  };
  // The practice rows and the card are one replace: both read, then the practice row's DELETE
  // and INSERT, then the card's; a failed INSERT sends the DELETEs and INSERTs again whole. A card
  // the cloud refuses for its data (a check on the make) gets its copy back, and so do its
  // practice rows (the cloud had none).
  const Caso casos[] = {
      {"fault_at=4&status=500&run=0",
       8,
       {{"3", "nueva", "0"}},
       {{"3", "nueva", "0"}},
       {{"3", "1"}}},
      {"fault_at=6&status=500&run=0",
       10,
       {{"3", "nueva", "0"}},
       {{"3", "nueva", "0"}},
       {{"3", "1"}}},
      {"", 17, {{"3", "vieja", "0"}}, {{"3", "nueva", "1"}}, {}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.fallo);
    for (const char* db : {"nubalink", "Cloud"}) {
      Run(db, "DELETE FROM vehiculos_ficha");
      Run(db, "DELETE FROM vehiculos_ficha_fotopracticos");
    }
    Ficha("nubalink", 3, "'nueva'", 1);
    Ficha("Cloud", 3, "'vieja'", 0);
    Practico("nubalink", 3, 1, 0);
    sandbox().Statements(true);
    if (*c.fallo)
      sandbox().Control(c.fallo);
    else
      Run("Cloud",
          "CREATE TRIGGER rechaza BEFORE INSERT ON vehiculos_ficha FOR EACH ROW "
          "IF NEW.marca = 'nueva' THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'rechazado'; "
          "END IF");
    ASSERT_TRUE(Sincroniza());
    EXPECT_EQ(sandbox().Statements().size(), c.enviadas);
    EXPECT_EQ(Practicos("Cloud"), c.practicos_nube);
    EXPECT_EQ(Fichas("Cloud"), c.fichas_nube);
    EXPECT_EQ(Fichas("nubalink"), c.fichas_locales);
    EXPECT_EQ(
        Log().find(Ansi("Sin entregar la inserción de vehiculos_ficha id 3")) != std::string::npos,
        !*c.fallo)
        << Log();
  }
}

TEST_F(Vehiculos, ACardChangedAndDeletedIsReplacedThenDeletedInOneRun) {
  Ficha("nubalink", 4, "'se va'", 1, 0, "0", 1);
  ASSERT_TRUE(Sincroniza());
  const auto enviadas = sandbox().Statements();
  ASSERT_EQ(enviadas.size(), 5u);
  EXPECT_EQ(enviadas[0], "SELECT * FROM vehiculos_ficha WHERE id = 4 AND id_autoescuela = 7");
  EXPECT_EQ(enviadas[1], "DELETE FROM vehiculos_ficha WHERE id = 4 AND id_autoescuela = 7");
  EXPECT_EQ(enviadas[2].rfind("INSERT INTO vehiculos_ficha(", 0), 0u);
  EXPECT_EQ(enviadas[4], "DELETE FROM vehiculos_ficha WHERE id_autoescuela = 7 AND id = 4");
  EXPECT_TRUE(Fichas("nubalink").empty());
  EXPECT_TRUE(Fichas("Cloud").empty());
}

TEST_F(Vehiculos, ACardThatCanNeverGoThroughIsSkippedAndTheRunGoesOn) {
  Run("nubalink", "ALTER TABLE vehiculos_ficha MODIFY foto_bytes VARCHAR(20)");
  Ficha("nubalink", 1, "'mala'", 1, 0, "'mucho'");
  Ficha("nubalink", 2, "'buena'", 1);
  ASSERT_TRUE(Sincroniza());
  EXPECT_EQ(Fichas("Cloud"), (Filas{{"2", "buena", "0"}}));
  EXPECT_EQ(Fichas("nubalink"), (Filas{{"1", "mala", "1"}, {"2", "buena", "0"}}));
  EXPECT_NE(Log().find("Registro omitido: vehiculos_ficha id 1: error 13, 'mucho' no es un n"),
            std::string::npos)
      << Log();
}

// A run that moves everything once. Its statements, in order: 1-2 the practice rows of card 1
// replaced; 3-4 card 1 replaced; 5-6 the deletion of card 3, practice rows first.
class VehiculosFallos : public Vehiculos, public ::testing::WithParamInterface<const char*> {
 protected:
  void Escuela() {
    for (const char* db : {"nubalink", "Cloud"}) {
      Run(db, "DELETE FROM vehiculos_ficha");
      Run(db, "DELETE FROM vehiculos_ficha_fotopracticos");
    }
    Ficha("nubalink", 1, "'nueva'", 1);
    Practico("nubalink", 1, 1, 0);
    Ficha("Cloud", 1, "'vieja'", 0);
    Practico("Cloud", 1, 9, 0);
    for (const char* db : {"nubalink", "Cloud"}) {
      Ficha(db, 3, "'borrada'", 0, 0, "0", db == std::string("nubalink") ? 1 : 0);
      Practico(db, 3, 1, 0);
    }
  }
  void ExpectSettled() {
    EXPECT_EQ(Fichas("nubalink"), (Filas{{"1", "nueva", "0"}}));
    EXPECT_EQ(Fichas("Cloud"), (Filas{{"1", "nueva", "0"}}));
    EXPECT_EQ(Practicos("nubalink"), (Filas{{"1", "1"}}));
    EXPECT_EQ(Practicos("Cloud"), (Filas{{"1", "1"}}));
  }
};

TEST_P(VehiculosFallos, AFaultAtAnyStatementLosesNothingAndTheNextRunSettles) {
  Cloud.tiempo_espera_ms = 1500;  // room for a loaded machine; late answers come after it
  // A practice-photo statement that lands late, after the retries of the same run went through,
  // cannot be told from a new one, so late answers are tried on the card's and the deletion's.
  const bool tarde = std::string(GetParam()).rfind("delay", 0) == 0;
  for (int en = tarde ? 3 : 1; en <= 6; ++en) {
    SCOPED_TRACE(std::string(GetParam()) + " at statement " + std::to_string(en));
    Escuela();
    sandbox().Control("fault_at=" + std::to_string(en) + "&" + GetParam());
    Sincroniza();
    if (tarde) {
      EXPECT_TRUE(sandbox().WaitUntilIdle());
    }
    ASSERT_TRUE(Sincroniza()) << Log();
    ExpectSettled();
    sandbox().Statements(true);
    ASSERT_TRUE(Sincroniza());
    EXPECT_TRUE(sandbox().Statements().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Respuestas, VehiculosFallos,
                         ::testing::Values("status=500", "status=500&run=0", "body=empty",
                                           "body=not-base64", "body=not-json", "delay_ms=3500"));
