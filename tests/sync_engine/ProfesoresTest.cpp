// Teacher cards against the test server, the cloud sandbox and the real FTP server: cards changed
// on one side or on both, the photo decision and its uploads, deleted cards, rows that can never go
// through, and cloud faults at any statement of a run, after which nothing is lost.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/Error.h"
#include "platform/os/Encoding.h"
#include "program_state/Globales.h"
#include "sync_engine/clsCloud.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/Program.h"
#include "tests/support/RawHttpServer.h"
#include "tests/support/TestServer.h"

using namespace nuba_test;
using platform::os::Ansi;

namespace {

constexpr const char* kSeleccionNube =
    "SELECT * FROM profesores_ficha WHERE modificado = 1 AND id_autoescuela = 7";

class Profesores : public EngineTest {
 protected:
  // One card; `nombre` and `fecha` are SQL expressions ("'Ana'", "NULL").
  void Ficha(const std::string& db, long id, const std::string& nombre, const std::string& fecha,
             int modificado, long foto = 0, long foto_bytes = 0,
             const std::string& password = "'clave'") {
    Run(db,
        "INSERT INTO profesores_ficha (id, id_autoescuela, foto, foto_bytes, nombre, movil, email, "
        "facebook, twitter, cargo, password, fecha_modificado, modificado) VALUES (" +
            std::to_string(id) + ", 7, " + std::to_string(foto) + ", " +
            std::to_string(foto_bytes) + ", " + nombre + ", '600', 'p@e.es', 'fb', 'tw', 'jefe', " +
            password + ", " + fecha + ", " + std::to_string(modificado) + ")");
  }
  // The photo `foto` as one piece in the school-side chunk table.
  void Foto(long foto, const std::string& bytes) {
    Run("nubalink", "INSERT INTO profesores_ficha_foto VALUES (" + std::to_string(foto) + ", " +
                        std::to_string(foto) + ", " + HexLiteral(bytes) + ")");
  }
  std::string Remoto(long foto) { return ftp().File("7/pro_7_" + std::to_string(foto) + ".jpg"); }
  Filas Fichas(const std::string& db) {
    return Query(db, "SELECT id, nombre, password, modificado FROM profesores_ficha ORDER BY id");
  }
  // Runs the operation; an error ends the run, as it ends a tick.
  bool Sincroniza() { return Corre(&clsCloud::subir_profesores); }
};

}  // namespace

TEST_F(Profesores, OneSidedChangesTravelWithTheExactStatements) {
  Ficha("nubalink", 5, "'O''Brien'", "'2024-01-01 10:00:00'", 1);
  // Changed in the cloud: only its password comes down.
  Ficha("nubalink", 6, "'Luis'", "'2023-01-01 00:00:00'", 0, 0, 0, "'vieja'");
  Ficha("Cloud", 6, "'Luis en la nube'", "'2024-02-02 11:00:00'", 1, 0, 0, "'nue''va'");
  // A name in Windows-1252 with a backslash arrives as it is.
  const std::string nombre = Ansi("Peña \\ € \"x\"");
  Ficha("nubalink", 7, HexLiteral(nombre), "'2024-01-01 10:00:00'", 1);
  ASSERT_TRUE(Sincroniza());

  EXPECT_EQ(Log(), "Subiendo profesores\r\n");
  const auto enviadas = sandbox().Statements(true);
  // Each replace reads the cloud's copy first.
  ASSERT_EQ(enviadas.size(), 8u);
  EXPECT_EQ(enviadas[0], kSeleccionNube);
  EXPECT_EQ(enviadas[1], "SELECT * FROM profesores_ficha WHERE id = 5 AND id_autoescuela = 7");
  EXPECT_EQ(enviadas[2], "DELETE FROM profesores_ficha WHERE id = 5 AND id_autoescuela = 7");
  EXPECT_EQ(enviadas[3],
            "INSERT INTO profesores_ficha(id, id_autoescuela, foto, foto_bytes, nombre, movil, "
            "email, facebook, twitter, cargo, password, fecha_modificado) VALUES(5, 7, '0','0',"
            "'O\\'Brien', '600', 'p@e.es', 'fb', 'tw', 'jefe', 'clave', '2024-01-01 10:00:00')");
  EXPECT_EQ(enviadas[7],
            "UPDATE profesores_ficha SET modificado = 0 WHERE id = 6 AND id_autoescuela = 7 AND "
            "fecha_modificado = '2024-02-02 11:00:00'");
  EXPECT_EQ(Fichas("nubalink"), (Filas{{"5", "O'Brien", "clave", "0"},
                                       {"6", "Luis", "nue'va", "0"},
                                       {"7", nombre, "clave", "0"}}));
  // The cloud's default gives the sent cards their modificado.
  EXPECT_EQ(Fichas("Cloud"), (Filas{{"5", "O'Brien", "clave", "0"},
                                    {"6", "Luis en la nube", "nue'va", "0"},
                                    {"7", nombre, "clave", "0"}}));
  EXPECT_EQ(Query("Cloud", "SELECT fecha_modificado FROM profesores_ficha WHERE id = 5"),
            (Filas{{"2024-01-01 10:00:00"}}));

  // Nothing left: only the selection goes out.
  ASSERT_TRUE(Sincroniza());
  EXPECT_EQ(sandbox().Statements(), std::vector<std::string>{kSeleccionNube});
}

TEST_F(Profesores, BothSidesChangedAreSettledByTheNewerSide) {
  // The school's clock runs an hour ahead of the cloud's.
  Run("Aula", "INSERT INTO FechaReferencia VALUES (0, 3600)");
  struct Caso {
    long id;
    const char* local;
    const char* nube;
    bool gana_local;
  };
  const Caso casos[] = {
      {1, "'2024-05-01 11:00:00'", "'2024-05-01 10:00:00'", true},  // a tie after the offset
      {2, "'2024-05-01 10:59:59'", "'2024-05-01 10:00:00'", false},
      {40000, "'2024-05-02 00:00:00'", "'2024-05-01 23:59:59'", true},  // ids beyond 16 bits
  };
  for (const Caso& c : casos) {
    Ficha("nubalink", c.id, "'local'", c.local, 1, 0, 0, "'clave local'");
    Ficha("Cloud", c.id, "'nube'", c.nube, 1, 0, 0, "'clave nube'");
  }
  ASSERT_TRUE(Sincroniza());
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.id);
    const std::string donde =
        "SELECT nombre, password, modificado FROM profesores_ficha WHERE id = " +
        std::to_string(c.id);
    if (c.gana_local) {
      EXPECT_EQ(Query("nubalink", donde), (Filas{{"local", "clave local", "0"}}));
      EXPECT_EQ(Query("Cloud", donde), (Filas{{"local", "clave local", "0"}}));
    } else {
      // The local card takes the password and keeps the rest, still marked for the next run.
      EXPECT_EQ(Query("nubalink", donde), (Filas{{"local", "clave nube", "1"}}));
      EXPECT_EQ(Query("Cloud", donde), (Filas{{"nube", "clave nube", "0"}}));
    }
  }
}

TEST_F(Profesores, AChangedPhotoReachesTheFtpServerBeforeItsCard) {
  ftp().MakeFolder("7");
  // The cloud has no changed card at all: the photo goes up.
  Foto(11, "foto once");
  Ficha("nubalink", 1, "'uno'", "'2024-01-01 00:00:00'", 1, 11, 9);
  ASSERT_TRUE(Sincroniza());
  EXPECT_EQ(ReadFile(Remoto(11)), "foto once");
  EXPECT_EQ(Query("Cloud", "SELECT foto, foto_bytes FROM profesores_ficha"), (Filas{{"11", "9"}}));

  // The cloud has changed cards, of other teachers too. A card missing from the reply says
  // nothing about the cloud's photo, so its photo goes up; a card in the reply with the same size
  // keeps the cloud's photo.
  struct Caso {
    long id, foto, bytes_local;
    long bytes_nube;  // -1: no changed cloud row of this card
    bool sube;
    long foto_nube = 0;  // the cloud card's photo id; 0: the local card's
  };
  const Caso casos[] = {
      {2, 12, 4, -1, true},     // only changed locally, while another teacher changed in the cloud
      {3, 13, 4, 99, true},     // both sides, local newer, another size
      {4, 14, 4, 4, false},     // both sides, local newer, the same size
      {5, 15, 4, 4, true, 10},  // both sides, local newer, a new photo of the old one's size
  };
  for (const Caso& c : casos) {
    Foto(c.foto, "foto");
    Ficha("nubalink", c.id, "'local'", "'2024-06-01 00:00:00'", 1, c.foto, c.bytes_local);
    if (c.bytes_nube >= 0)
      Ficha("Cloud", c.id, "'nube'", "'2024-01-01 00:00:00'", 1, c.foto_nube ? c.foto_nube : c.foto,
            c.bytes_nube);
  }
  Ficha("Cloud", 9, "'otro profesor'", "'2024-01-01 00:00:00'", 1);
  ASSERT_TRUE(Sincroniza());
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(std::filesystem::exists(Remoto(c.foto)), c.sube);
    EXPECT_EQ(Query("Cloud", "SELECT nombre, foto_bytes FROM profesores_ficha WHERE id = " +
                                 std::to_string(c.id)),
              (Filas{{"local", std::to_string(c.bytes_local)}}));
    EXPECT_EQ(Query("nubalink",
                    "SELECT modificado FROM profesores_ficha WHERE id = " + std::to_string(c.id)),
              (Filas{{"0"}}));
  }
}

TEST_F(Profesores, APhotoThatFailsThreeTimesHoldsItsCardBack) {
  // The school's folder is missing on the server: every upload fails.
  ftp();
  Foto(11, "foto once");
  Ficha("nubalink", 1, "'con foto'", "'2024-01-01 00:00:00'", 1, 11, 9);
  Ficha("nubalink", 2, "'sin foto'", "'2024-01-01 00:00:00'", 1);
  ASSERT_TRUE(Sincroniza());
  // Three calls, each logged in once (the server writes its log a moment after it answers).
  const auto sesiones = [&] {
    const std::string log = ftp().Log();
    size_t n = 0;
    for (size_t p = 0; (p = log.find("logged in", p)) != std::string::npos; ++p) ++n;
    return n;
  };
  WaitFor([&] { return sesiones() >= 3; }, std::chrono::seconds(5));
  EXPECT_EQ(sesiones(), 3u) << ftp().Log();
  // The other card went on.
  EXPECT_EQ(Query("Cloud", "SELECT id FROM profesores_ficha"), (Filas{{"2"}}));
  EXPECT_EQ(Query("nubalink", "SELECT id, modificado FROM profesores_ficha ORDER BY id"),
            (Filas{{"1", "1"}, {"2", "0"}}));

  // With the folder in place the next run settles the card.
  ftp().MakeFolder("7");
  ASSERT_TRUE(Sincroniza());
  EXPECT_EQ(ReadFile(Remoto(11)), "foto once");
  EXPECT_EQ(Query("nubalink", "SELECT modificado FROM profesores_ficha WHERE id = 1"),
            (Filas{{"0"}}));
  EXPECT_EQ(Query("Cloud", "SELECT id FROM profesores_ficha ORDER BY id"), (Filas{{"1"}, {"2"}}));
}

TEST_F(Profesores, ADeletedCardLeavesOnlyOnceTheCloudConfirmed) {
  const std::string borrado = "DELETE FROM profesores_ficha WHERE id_autoescuela = 7 AND id = 3";
  for (const char* fallo : {"status=500", "status=500&run=0", "body=empty", "body=not-json"}) {
    SCOPED_TRACE(fallo);
    Run("nubalink", "DELETE FROM profesores_ficha");
    Run("Cloud", "DELETE FROM profesores_ficha");
    Ficha("nubalink", 3, "'borrada'", "NULL", 0);
    Run("nubalink", "UPDATE profesores_ficha SET eliminado = 1");
    Ficha("Cloud", 3, "'borrada'", "NULL", 0);
    sandbox().Statements(true);
    sandbox().Control(std::string("fault_at=2&") + fallo);
    ASSERT_TRUE(Sincroniza());
    EXPECT_EQ(sandbox().Statements(true), (std::vector<std::string>{kSeleccionNube, borrado}));
    EXPECT_EQ(Query("nubalink", "SELECT id FROM profesores_ficha"), (Filas{{"3"}}));
    // Sent again on the next run, and removed once confirmed.
    ASSERT_TRUE(Sincroniza());
    EXPECT_EQ(sandbox().Statements(), (std::vector<std::string>{kSeleccionNube, borrado}));
    EXPECT_TRUE(Query("nubalink", "SELECT id FROM profesores_ficha").empty());
    EXPECT_TRUE(Query("Cloud", "SELECT id FROM profesores_ficha").empty());
  }
}

TEST_F(Profesores, AListThatIsNotTheConfirmationKeepsTheDeletedCard) {
  for (const char* respuesta : {"[\"error\"]", "[{\"id\":3}]"}) {
    SCOPED_TRACE(respuesta);
    Run("nubalink", "DELETE FROM profesores_ficha");
    Ficha("nubalink", 3, "'borrada'", "NULL", 0);
    Run("nubalink", "UPDATE profesores_ficha SET eliminado = 1");
    // The cloud's changed cards (none), then the answer to the DELETE.
    RawHttpServer nube({RawHttpServer::ServiceReply("[]"), RawHttpServer::ServiceReply(respuesta)});
    Cloud.base_url = nube.Address();
    ASSERT_TRUE(Sincroniza());
    EXPECT_EQ(nube.Requests().size(), 2u);
    EXPECT_EQ(Query("nubalink", "SELECT id, eliminado FROM profesores_ficha"), (Filas{{"3", "1"}}));
  }
}

TEST_F(Profesores, ACardChangedWhileItWasSentKeepsItsMark) {
  Ficha("nubalink", 5, "'Ana'", "'2024-01-01 10:00:00'", 1);
  // The school changes the card while its INSERT is at the cloud.
  Run("Cloud",
      "CREATE TRIGGER cambia_en_la_escuela AFTER INSERT ON profesores_ficha FOR EACH ROW "
      "UPDATE " +
          school().Db("nubalink") +
          ".profesores_ficha SET nombre = 'Ana Mar', fecha_modificado = "
          "'2024-01-01 10:00:05', modificado = 1 WHERE id = NEW.id");
  ASSERT_TRUE(Sincroniza());
  EXPECT_EQ(Fichas("nubalink"), (Filas{{"5", "Ana Mar", "clave", "1"}}));
  Run("Cloud", "DROP TRIGGER cambia_en_la_escuela");
  ASSERT_TRUE(Sincroniza());
  EXPECT_EQ(Query("Cloud", "SELECT nombre, fecha_modificado FROM profesores_ficha"),
            (Filas{{"Ana Mar", "2024-01-01 10:00:05"}}));
  EXPECT_EQ(Fichas("nubalink"), (Filas{{"5", "Ana Mar", "clave", "0"}}));
}

// The school changes a card after the run read it: a trigger of the cloud's table writes the
// change into the school-side copy while the run's statement is at the cloud. The run's write
// chosen by what it read does not overwrite the change.
TEST_F(Profesores, ACardChangedAtTheSchoolDuringTheRunIsNotOverwritten) {
  struct Caso {
    const char* nombre;
    const char* disparo;  // when the cloud's trigger runs
    const char* cambio;   // what it changes at the school
    Filas local;          // card 2 at the school after the run
    Filas nube;           // the cloud's card 2 (id, modificado) after the run
  };
  const Caso casos[] = {
      {"a password that comes down",
       "AFTER UPDATE ON profesores_ficha FOR EACH ROW UPDATE {db}.profesores_ficha SET "
       "password = 'escuela', fecha_modificado = '2024-03-01 00:00:00', modificado = 1 "
       "WHERE id = 2 AND NEW.id = 1",
       "",
       {{"2", "Luis", "escuela", "1"}},
       {{"2", "1"}}},
      {"a card deleted at the school and restored",
       "AFTER DELETE ON profesores_ficha FOR EACH ROW UPDATE {db}.profesores_ficha SET "
       "eliminado = 0, modificado = 1 WHERE id = OLD.id",
       "UPDATE profesores_ficha SET eliminado = 1 WHERE id = 2",
       {{"2", "Luis", "vieja", "1"}},
       {}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    for (const char* db : {"nubalink", "Cloud"}) Run(db, "DELETE FROM profesores_ficha");
    Run("Cloud", "DROP TRIGGER IF EXISTS cambia_en_la_escuela");
    for (long id : {1, 2}) {
      Ficha("nubalink", id, "'Luis'", "'2023-01-01 00:00:00'", 0, 0, 0, "'vieja'");
      Ficha("Cloud", id, "'Luis'", "'2024-02-02 11:00:00'", *c.cambio ? 0 : 1, 0, 0, "'nueva'");
    }
    if (*c.cambio) {
      Run("nubalink", c.cambio);
      Run("Cloud", "DELETE FROM profesores_ficha WHERE id = 1");
    }
    std::string disparo = c.disparo;
    disparo.replace(disparo.find("{db}"), 4, school().Db("nubalink"));
    Run("Cloud", "CREATE TRIGGER cambia_en_la_escuela " + disparo);
    ASSERT_TRUE(Sincroniza());
    EXPECT_EQ(Query("nubalink",
                    "SELECT id, nombre, password, modificado FROM profesores_ficha "
                    "WHERE id = 2"),
              c.local);
    EXPECT_EQ(Query("Cloud", "SELECT id, modificado FROM profesores_ficha WHERE id = 2"), c.nube);
    Run("Cloud", "DROP TRIGGER cambia_en_la_escuela");
  }
}

// The second case is a cloud that refuses the new copy for its data (a check on the name): the
// cloud's former copy is put back, never lost.
TEST_F(Profesores, AnInsertThatFailsAfterItsDeleteIsSentAgainAtOnce) {
  const std::string borrado = "DELETE FROM profesores_ficha WHERE id = 5 AND id_autoescuela = 7";
  struct Caso {
    bool siempre;       // the cloud refuses every INSERT of the new copy, not only the first
    size_t reemplazos;  // DELETE and INSERT sent so often, the put-back included
    Filas nube, local;
  };
  const Caso casos[] = {
      {false, 2, {{"5", "Ana", "clave", "0"}}, {{"5", "Ana", "clave", "0"}}},
      {true, 4, {{"5", "vieja", "clave", "0"}}, {{"5", "Ana", "clave", "1"}}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.siempre);
    for (const char* db : {"nubalink", "Cloud"}) Run(db, "DELETE FROM profesores_ficha");
    Ficha("nubalink", 5, "'Ana'", "'2024-01-01 10:00:00'", 1);
    Ficha("Cloud", 5, "'vieja'", "'2023-01-01 10:00:00'", 0);
    sandbox().Statements(true);
    if (c.siempre)
      Run("Cloud",
          "CREATE TRIGGER rechaza BEFORE INSERT ON profesores_ficha FOR EACH ROW "
          "IF NEW.nombre = 'Ana' THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'rechazado'; "
          "END IF");
    else
      sandbox().Control("fault_at=4&status=500&run=0");  // the INSERT after the DELETE
    ASSERT_TRUE(Sincroniza());
    const auto enviadas = sandbox().Statements();
    // The selection and the reading of the cloud's copy, then the replaces.
    ASSERT_EQ(enviadas.size(), 2 + 2 * c.reemplazos);
    EXPECT_EQ(enviadas[1], "SELECT * FROM profesores_ficha WHERE id = 5 AND id_autoescuela = 7");
    for (size_t i = 2; i < enviadas.size(); i += 2) {
      EXPECT_EQ(enviadas[i], borrado);
      EXPECT_EQ(enviadas[i + 1].rfind("INSERT INTO profesores_ficha(", 0), 0u);
    }
    EXPECT_EQ(Fichas("Cloud"), c.nube);
    EXPECT_EQ(Fichas("nubalink"), c.local);
    EXPECT_EQ(
        Log().find(Ansi("Sin entregar la inserción de profesores_ficha id 5")) != std::string::npos,
        c.siempre)
        << Log();
  }
}

TEST_F(Profesores, ARowThatCanNeverGoThroughIsSkippedAndTheRunGoesOn) {
  // The service hands the cloud's ids as texts; one of them is no number.
  Run("Cloud", "ALTER TABLE profesores_ficha MODIFY id VARCHAR(10)");
  Ficha("Cloud", 0, "'mala'", "'2024-01-01 00:00:00'", 1);
  Run("Cloud", "UPDATE profesores_ficha SET id = 'x1' WHERE id = '0'");
  Ficha("Cloud", 8, "'buena'", "'2024-01-01 00:00:00'", 1, 0, 0, "'de la nube'");
  Ficha("nubalink", 8, "'buena'", "'2023-01-01 00:00:00'", 0);
  // A local card whose id does not fit in 32 bits can never be paired.
  Run("nubalink", "ALTER TABLE profesores_ficha MODIFY id BIGINT");
  Ficha("nubalink", 5000000000, "'enorme'", "'2024-01-01 00:00:00'", 1);
  Ficha("nubalink", 9, "'normal'", "'2024-01-01 00:00:00'", 1);
  ASSERT_TRUE(Sincroniza());
  EXPECT_EQ(Query("nubalink", "SELECT id, password, modificado FROM profesores_ficha ORDER BY id"),
            (Filas{{"8", "de la nube", "0"}, {"9", "clave", "0"}, {"5000000000", "clave", "1"}}));
  EXPECT_NE(Log().find(Ansi("Registro omitido: profesores_ficha id x1: 'x1' no es un número\r\n")),
            std::string::npos)
      << Log();
  EXPECT_NE(Log().find("Registro omitido: profesores_ficha id 5000000000: "), std::string::npos)
      << Log();
}

TEST_F(Profesores, AFailedCloudSelectionWritesNothingWhileLocalChangesWait) {
  Ficha("nubalink", 1, "'local'", "'2024-01-01 00:00:00'", 1);
  Ficha("Cloud", 1, "'nube'", "'2025-01-01 00:00:00'", 1, 0, 0, "'de la nube'");
  for (const char* fallo :
       {"fault_at=1&status=500", "fault_at=1&body=empty", "fault_at=1&body=not-json"}) {
    sandbox().Statements(true);
    sandbox().Control(fallo);
    EXPECT_FALSE(Sincroniza()) << fallo;
    EXPECT_EQ(sandbox().Statements(), std::vector<std::string>{kSeleccionNube}) << fallo;
    EXPECT_EQ(Fichas("nubalink"), (Filas{{"1", "local", "clave", "1"}}));
    EXPECT_EQ(Fichas("Cloud"), (Filas{{"1", "nube", "de la nube", "1"}}));
  }
}

// A run that moves everything once. Its statements, in order: 1 the cloud selection; 2-3 DELETE
// and INSERT of card 1 (with its photo); 4 the cloud mark of card 2; 5 the deletion of card 3.
class ProfesoresFallos : public Profesores, public ::testing::WithParamInterface<const char*> {
 protected:
  void Escuela() {
    for (const char* db : {"nubalink", "Cloud"}) Run(db, "DELETE FROM profesores_ficha");
    Foto(11, "foto once");
    Ficha("nubalink", 1, "'local 1'", "'2024-01-01 00:00:00'", 1, 11, 9);
    Ficha("nubalink", 2, "'local 2'", "'2023-01-01 00:00:00'", 0);
    Ficha("Cloud", 2, "'nube 2'", "'2024-01-01 00:00:00'", 1, 0, 0, "'nube'");
    Ficha("nubalink", 3, "'borrada'", "NULL", 0);
    Run("nubalink", "UPDATE profesores_ficha SET eliminado = 1 WHERE id = 3");
    Ficha("Cloud", 3, "'borrada'", "NULL", 0);
  }
  void ExpectSettled() {
    EXPECT_EQ(Fichas("nubalink"),
              (Filas{{"1", "local 1", "clave", "0"}, {"2", "local 2", "nube", "0"}}));
    EXPECT_EQ(Fichas("Cloud"),
              (Filas{{"1", "local 1", "clave", "0"}, {"2", "nube 2", "nube", "0"}}));
    EXPECT_EQ(ReadFile(Remoto(11)), "foto once");
  }
};

TEST_P(ProfesoresFallos, AFaultAtAnyStatementLosesNothingAndTheNextRunSettles) {
  Cloud.tiempo_espera_ms = 1500;  // room for a loaded machine; late answers come after it
  ftp().MakeFolder("7");
  for (int en = 1; en <= 5; ++en) {
    SCOPED_TRACE(std::string(GetParam()) + " at statement " + std::to_string(en));
    Run("nubalink", "DELETE FROM profesores_ficha_foto");
    Escuela();
    sandbox().Control("fault_at=" + std::to_string(en) + "&" + GetParam());
    Sincroniza();
    // A late answer's statement still runs at the service: let it land before the next run.
    if (std::string(GetParam()).rfind("delay", 0) == 0) {
      EXPECT_TRUE(sandbox().WaitUntilIdle());
    }
    ASSERT_TRUE(Sincroniza()) << Log();
    ExpectSettled();
    sandbox().Statements(true);
    ASSERT_TRUE(Sincroniza());
    EXPECT_EQ(sandbox().Statements(), std::vector<std::string>{kSeleccionNube});
  }
}

INSTANTIATE_TEST_SUITE_P(Respuestas, ProfesoresFallos,
                         ::testing::Values("status=500", "status=500&run=0", "body=empty",
                                           "body=not-base64", "body=not-json", "delay_ms=3500"));
