// The user cycle against the test server and the cloud sandbox: users changed on one side or on
// both, the deleted users sent again, block uploads and install downloads, values that can never
// go through, and cloud faults at any statement of a run, after which nothing is lost or doubled.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/Error.h"
#include "platform/os/Encoding.h"
#include "program_state/Globales.h"
#include "sync_engine/clsCloud.h"
#include "tests/support/EngineFixture.h"

using namespace nuba_test;
using platform::os::Ansi;

namespace {

constexpr const char* kSeleccionNube =
    "SELECT * FROM usuarios WHERE modificado = 1 AND id_autoescuela = 7";
constexpr const char* kSeleccionInstalados =
    "SELECT * FROM usuarios_instalado WHERE id > 0 AND id_autoescuela = 7 ORDER BY id";

class Usuarios : public EngineTest {
 protected:
  // One user; `nombre` and `actu` are SQL expressions ("'Ana'", "NULL").
  void Usuario(const std::string& db, long id, const std::string& nombre, const std::string& actu,
               int modificado, const std::string& email = "'a@b.es'") {
    Run(db,
        "INSERT INTO usuarios (id, dni, email, password, nombre, id_autoescuela, instalado, "
        "envio_email, pin_inicio, vt_practicos, actu_usuario, modificado) VALUES (" +
            std::to_string(id) + ", '1234Z', " + email + ", 'pw', " + nombre + ", 7, 1, 0, " +
            "'9999', 'vt', " + actu + ", " + std::to_string(modificado) + ")");
  }
  Filas Usuarios_(const std::string& db) {
    return Query(db, "SELECT id, nombre, actu_usuario, modificado FROM usuarios ORDER BY id");
  }
  // Runs the cycle's operations; an error ends the run, as it ends a tick.
  bool Sincroniza() { return Corre(&clsCloud::sincronizar_usuarios); }
};

}  // namespace

TEST_F(Usuarios, OneSidedChangesTravelWithTheExactStatementsAndLogLines) {
  Usuario("nubalink", 5, "'Ana'", "'2024-01-01 10:00:00'", 1);
  Usuario("Cloud", 6, "'Luis'", "'2024-02-02 11:00:00'", 1);
  ASSERT_TRUE(Sincroniza());

  EXPECT_EQ(Log(), "Sincronizando usuarios\r\nlocalid = 1\r\nonlineid = 1\r\n");
  EXPECT_EQ(sandbox().Statements(),
            (std::vector<std::string>{
                kSeleccionNube, "SELECT * FROM usuarios WHERE id = 5 AND id_autoescuela = 7",
                "DELETE FROM usuarios WHERE id = 5 AND id_autoescuela = 7",
                "INSERT INTO usuarios(id, dni, email, password, nombre, id_autoescuela, instalado, "
                "envio_email, pin_inicio, vt_practicos, actu_usuario, modificado) VALUES(5, "
                "'1234Z', 'a@b.es', 'pw', 'Ana', 7, 1, 0, '9999', 'vt', '2024-01-01 10:00:00', 0)",
                "UPDATE usuarios SET modificado = 0 WHERE id = 6 AND id_autoescuela = 7 AND "
                "actu_usuario = '2024-02-02 11:00:00'",
                kSeleccionInstalados}));
  const Filas ambos = {{"5", "Ana", "2024-01-01 10:00:00", "0"},
                       {"6", "Luis", "2024-02-02 11:00:00", "0"}};
  EXPECT_EQ(Usuarios_("nubalink"), ambos);
  EXPECT_EQ(Usuarios_("Cloud"), ambos);

  // Nothing left: the counts are 0 and only the selections go out.
  sandbox().Statements(true);
  ASSERT_TRUE(Sincroniza());
  EXPECT_EQ(sandbox().Statements(),
            (std::vector<std::string>{kSeleccionNube, kSeleccionInstalados}));
  EXPECT_NE(Log().find("localid = 0\r\nonlineid = 0\r\n"), std::string::npos);
}

TEST_F(Usuarios, BothSidesChangedKeepTheNewerCopyWithItsOwnTime) {
  // The school's clock runs a day and an hour ahead of the cloud's.
  Run("Aula", "INSERT INTO FechaReferencia VALUES (1, 3600)");
  struct Caso {
    long id;  // ids beyond 16 bits pair as any other
    const char* local;
    const char* nube;
    bool gana_local;
  };
  const Caso casos[] = {
      {1, "'2024-05-02 11:00:00'", "'2024-05-01 10:00:00'", true},       // a tie after the offsets
      {2, "'2024-05-02 10:59:59'", "'2024-05-01 10:00:00'", false},      // a second older
      {40000, "'2024-05-03 00:10:00'", "'2024-05-02 00:05:00'", false},  // -3000 s, same day
      {70000, "'2024-05-04 00:00:00'", "'2024-05-02 23:59:59'", true},
      {100000, "NULL", "'2024-05-01 00:00:00'", false},  // the side with a time wins
      {100001, "'2024-05-01 00:00:00'", "NULL", true},
  };
  for (const Caso& c : casos) {
    Usuario("nubalink", c.id, "'local'", c.local, 1);
    Usuario("Cloud", c.id, "'nube'", c.nube, 1);
  }
  ASSERT_TRUE(Sincroniza());
  EXPECT_NE(Log().find("localid = 3\r\nonlineid = 3\r\n"), std::string::npos) << Log();
  for (const Caso& c : casos) {
    const std::string donde = " FROM usuarios WHERE id = " + std::to_string(c.id);
    const std::string hora = c.gana_local ? c.local : c.nube;
    const Filas esperada = {{c.gana_local ? "local" : "nube",
                             hora == "NULL" ? "\\N" : hora.substr(1, hora.size() - 2), "0"}};
    for (const char* db : {"nubalink", "Cloud"})
      EXPECT_EQ(Query(db, "SELECT nombre, actu_usuario, modificado" + donde), esperada)
          << db << " " << c.id;
  }
}

// A fraction of a second is part of the time that the comparison reads: a cloud copy a quarter of
// a second newer than the local one wins, as does one a year newer. The school's column keeps the
// whole second (cut); both copies are then synchronised, so the next run has nothing to settle.
TEST_F(Usuarios, ACloudTimeWithAFractionOfASecondIsComparedWhole) {
  Run("Cloud", "ALTER TABLE usuarios MODIFY actu_usuario DATETIME(3) NULL");
  Usuario("nubalink", 1, "'local'", "'2025-01-01 10:00:00'", 1);
  Usuario("Cloud", 1, "'nube'", "'2025-01-01 10:00:00.250'", 1);
  Usuario("nubalink", 2, "'local'", "'2024-01-01 00:00:00'", 1);
  Usuario("Cloud", 2, "'nube'", "'2025-01-01 10:00:00.250'", 1);
  Usuario("nubalink", 3, "'local'", "'2025-01-01 10:00:01'", 1);
  Usuario("Cloud", 3, "'nube'", "'2025-01-01 10:00:00.999'", 1);
  ASSERT_TRUE(Sincroniza());
  EXPECT_NE(Log().find("localid = 1\r\nonlineid = 2\r\n"), std::string::npos) << Log();
  EXPECT_EQ(Usuarios_("nubalink"), (Filas{{"1", "nube", "2025-01-01 10:00:00", "0"},
                                          {"2", "nube", "2025-01-01 10:00:00", "0"},
                                          {"3", "local", "2025-01-01 10:00:01", "0"}}));
  EXPECT_EQ(Usuarios_("Cloud"), (Filas{{"1", "nube", "2025-01-01 10:00:00.250", "0"},
                                       {"2", "nube", "2025-01-01 10:00:00.250", "0"},
                                       {"3", "local", "2025-01-01 10:00:01.000", "0"}}));
  ASSERT_TRUE(Sincroniza());
  EXPECT_NE(Log().rfind("localid = 0\r\nonlineid = 0\r\n"), std::string::npos) << Log();
}

// A user never changed at the school carries no mark there (modificado Null, as a row written by
// another program may): a change in the cloud replaces it like that of a user marked 0.
TEST_F(Usuarios, AUserWithoutAMarkAtTheSchoolTakesTheCloudsChange) {
  Usuario("nubalink", 3, "'escuela'", "'2024-01-01 00:00:00'", 0);
  Usuario("nubalink", 4, "'escuela'", "'2024-01-01 00:00:00'", 0);
  Run("nubalink", "UPDATE usuarios SET modificado = NULL WHERE id = 3");
  Usuario("Cloud", 3, "'nube'", "'2024-02-01 00:00:00'", 1);
  Usuario("Cloud", 4, "'nube'", "'2024-02-01 00:00:00'", 1);
  ASSERT_TRUE(Sincroniza());
  const Filas ambos = {{"3", "nube", "2024-02-01 00:00:00", "0"},
                       {"4", "nube", "2024-02-01 00:00:00", "0"}};
  EXPECT_EQ(Usuarios_("nubalink"), ambos);
  EXPECT_EQ(Usuarios_("Cloud"), ambos);
}

TEST_F(Usuarios, TextsNullsAndNumbersArriveExactOnBothSides) {
  const std::string nombre = Ansi("O'Peña \\ Ñandú € \"x\"");
  Usuario("nubalink", 1, HexLiteral(nombre), "'2024-01-01 00:00:00'", 1);
  Usuario("Cloud", 2, HexLiteral(nombre + "2"), "'2024-01-01 00:00:00'", 1);
  Run("nubalink", "UPDATE usuarios SET instalado = NULL, envio_email = NULL, dni = NULL");
  Run("Cloud", "UPDATE usuarios SET instalado = NULL, envio_email = 3, pin_inicio = NULL");
  ASSERT_TRUE(Sincroniza());
  const std::string columnas =
      "SELECT id, dni, nombre, instalado, envio_email, pin_inicio FROM usuarios ORDER BY id";
  // A Null text travels as '' (the peers rely on it); a Null number stays NULL.
  EXPECT_EQ(Query("nubalink", columnas), (Filas{{"1", "\\N", nombre, "\\N", "\\N", "9999"},
                                                {"2", "1234Z", nombre + "2", "\\N", "3", ""}}));
  EXPECT_EQ(Query("Cloud", columnas), (Filas{{"1", "", nombre, "\\N", "\\N", "9999"},
                                             {"2", "1234Z", nombre + "2", "\\N", "3", "\\N"}}));
  EXPECT_NE(sandbox().Statements()[3].find(", 7, NULL, NULL, '9999'"), std::string::npos);
}

TEST_F(Usuarios, DeletedUsersAreSentAgainOnEveryRun) {
  Usuario("nubalink", 9, "'Borrado'", "NULL", 0, "'eliminado@NULL'");
  Run("nubalink", "UPDATE usuarios SET modificado = NULL, password = 'p''w'");
  Usuario("Cloud", 9, "'Borrado'", "NULL", 0);
  const std::string reenvio =
      "UPDATE usuarios SET email = 'eliminado@NULL', password = 'p\\'w', nombre = 'Borrado', "
      "modificado = NULL WHERE id = 9 AND id_autoescuela = 7";
  ASSERT_TRUE(Sincroniza());
  EXPECT_EQ(sandbox().Statements(true),
            (std::vector<std::string>{kSeleccionNube, reenvio, kSeleccionInstalados}));
  EXPECT_EQ(Query("Cloud", "SELECT email, password, modificado FROM usuarios"),
            (Filas{{"eliminado@NULL", "p'w", "\\N"}}));
  EXPECT_EQ(Query("nubalink", "SELECT modificado FROM usuarios"), (Filas{{"0"}}));
  ASSERT_TRUE(Sincroniza());
  EXPECT_EQ(sandbox().Statements()[1],
            "UPDATE usuarios SET email = 'eliminado@NULL', password = 'p\\'w', nombre = "
            "'Borrado', modificado = 0 WHERE id = 9 AND id_autoescuela = 7");
}

TEST_F(Usuarios, ARowThatCanNeverGoThroughIsSkippedAndTheRunGoesOn) {
  // The service hands numbers as texts; one of them is no number.
  Run("Cloud", "ALTER TABLE usuarios MODIFY instalado VARCHAR(20)");
  Usuario("Cloud", 11, "'mala'", "'2024-01-01 00:00:00'", 1);
  Run("Cloud", "UPDATE usuarios SET instalado = 'dos' WHERE id = 11");
  Usuario("Cloud", 12, "'buena'", "'2024-01-01 00:00:00'", 1);
  // The local database refuses user 13's new copy for its data: its old copy stays whole.
  Usuario("nubalink", 13, "'vieja'", "'2023-01-01 00:00:00'", 0);
  Usuario("Cloud", 13, "'nueva'", "'2024-01-01 00:00:00'", 1);
  Run("nubalink", "ALTER TABLE usuarios ADD CONSTRAINT rechazado CHECK (nombre <> 'nueva')");
  // A cloud time that is not a date is read as a local one is: user 14 is skipped, never stored
  // with the zero date.
  Run("Cloud", "ALTER TABLE usuarios MODIFY actu_usuario VARCHAR(30)");
  Usuario("Cloud", 14, "'sin fecha'", "'ayer'", 1);
  // A good user replaced after the refused one: the refused replace was undone before it, so
  // user 13's old copy is still there once this one is committed.
  Usuario("Cloud", 15, "'buena 2'", "'2024-01-01 00:00:00'", 1);
  ASSERT_TRUE(Sincroniza());
  EXPECT_EQ(Usuarios_("nubalink"), (Filas{{"12", "buena", "2024-01-01 00:00:00", "0"},
                                          {"13", "vieja", "2023-01-01 00:00:00", "0"},
                                          {"15", "buena 2", "2024-01-01 00:00:00", "0"}}));
  EXPECT_EQ(Query("Cloud", "SELECT id, modificado FROM usuarios ORDER BY id"),
            (Filas{{"11", "1"}, {"12", "0"}, {"13", "1"}, {"14", "1"}, {"15", "0"}}));
  EXPECT_NE(Log().find(Ansi("Registro omitido: usuarios id 11: 'dos' no es un número\r\n")),
            std::string::npos)
      << Log();
  EXPECT_NE(Log().find("Registro omitido: usuarios id 13: error 4025, "), std::string::npos)
      << Log();
  EXPECT_NE(Log().find("rechazado"), std::string::npos) << Log();
  EXPECT_NE(Log().find("Registro omitido: usuarios id 14: 'ayer' no es una fecha\r\n"),
            std::string::npos)
      << Log();
}

TEST_F(Usuarios, ALocalWinnerWhoseUploadFailedWinsAgainNextRun) {
  Usuario("nubalink", 3, "'nueva'", "'2024-06-01 00:00:00'", 1);
  Usuario("Cloud", 3, "'vieja'", "'2024-01-01 00:00:00'", 1);
  sandbox().Control("fault_at=3&status=500&run=0");  // the INSERT after the DELETE
  ASSERT_TRUE(Sincroniza());
  EXPECT_EQ(Query("nubalink", "SELECT modificado FROM usuarios"), (Filas{{"1"}}));
  // The cloud lost its copy to the DELETE; the local one is sent again and kept.
  ASSERT_TRUE(Sincroniza());
  const Filas nueva = {{"3", "nueva", "2024-06-01 00:00:00", "0"}};
  EXPECT_EQ(Usuarios_("nubalink"), nueva);
  EXPECT_EQ(Usuarios_("Cloud"), nueva);
}

TEST_F(Usuarios, ADeletedUserWhoseUploadFailedKeepsItsMarkThroughTheResend) {
  Usuario("nubalink", 9, "'borrado'", "'2024-06-01 00:00:00'", 1, "'eliminado@NULL'");
  Run("nubalink", "UPDATE usuarios SET dni = '5678X'");
  Usuario("Cloud", 9, "'borrado'", "'2024-01-01 00:00:00'", 1, "'eliminado@NULL'");
  sandbox().Control("fault_at=2&status=500&run=0");  // the upload's DELETE
  ASSERT_TRUE(Sincroniza());
  // Re-sent as deleted, but the upload did not go through: the mark stays.
  EXPECT_EQ(Query("nubalink", "SELECT modificado FROM usuarios"), (Filas{{"1"}}));
  // Next run the local copy still wins and goes up whole; the cloud's older copy never comes down.
  ASSERT_TRUE(Sincroniza());
  const Filas local = {{"9", "5678X", "2024-06-01 00:00:00", "0"}};
  const std::string columnas = "SELECT id, dni, actu_usuario, modificado FROM usuarios";
  EXPECT_EQ(Query("nubalink", columnas), local);
  EXPECT_EQ(Query("Cloud", columnas), local);
}

TEST_F(Usuarios, AUserChangedWhileItWasSentKeepsItsMark) {
  // The school changes the user while its statement is at the cloud: a trigger of the cloud's
  // table writes the change into the school-side copy at that very moment.
  struct Caso {
    const char* email;
    const char* sentencia;  // the statement of the run during which the change is made
    int modificado;
  };
  const Caso casos[] = {
      {"'a@b.es'", "INSERT", 1},          // the upload of a changed user
      {"'eliminado@NULL'", "UPDATE", 0},  // the re-send of a deleted user
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.sentencia);
    for (const char* db : {"nubalink", "Cloud"}) Run(db, "DELETE FROM usuarios");
    Run("Cloud", "DROP TRIGGER IF EXISTS cambia_en_la_escuela");
    Usuario("nubalink", 5, "'Ana'", "'2024-01-01 10:00:00'", c.modificado, c.email);
    Usuario("Cloud", 5, "'Ana'", "'2024-01-01 10:00:00'", 0, c.email);
    Run("Cloud", std::string("CREATE TRIGGER cambia_en_la_escuela AFTER ") + c.sentencia +
                     " ON usuarios FOR EACH ROW UPDATE " + school().Db("nubalink") +
                     ".usuarios SET nombre = 'Ana Mar', actu_usuario = '2024-01-01 10:00:05', "
                     "modificado = 1 WHERE id = NEW.id");
    ASSERT_TRUE(Sincroniza());
    EXPECT_EQ(Query("nubalink", "SELECT nombre, modificado FROM usuarios"),
              (Filas{{"Ana Mar", "1"}}));
    // The next run sends the change.
    Run("Cloud", "DROP TRIGGER cambia_en_la_escuela");
    ASSERT_TRUE(Sincroniza());
    const Filas enviada = {{"5", "Ana Mar", "2024-01-01 10:00:05", "0"}};
    EXPECT_EQ(Usuarios_("nubalink"), enviada);
    EXPECT_EQ(Usuarios_("Cloud"), enviada);
  }
}

TEST_F(Usuarios, AUserChangedAtTheSchoolDuringTheDownloadIsNotOverwritten) {
  // Users 1 and 2 come down. When the cloud takes user 1's mark, a trigger of the cloud's table
  // changes user 2 at the school: after the selection, before user 2's replace.
  struct Caso {
    const char* nombre;
    int modificado;  // user 2 at the school when the run reads it
    const char* actu;
  };
  const Caso casos[] = {
      {"not changed at the school", 0, "'2024-01-01 00:00:00'"},
      {"changed, older than the cloud's", 1, "'2023-01-01 00:00:00'"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    for (const char* db : {"nubalink", "Cloud"}) Run(db, "DELETE FROM usuarios");
    Run("Cloud", "DROP TRIGGER IF EXISTS cambia_en_la_escuela");
    // User 1 as user 2, so that both come down in id order.
    for (long id : {1, 2}) Usuario("nubalink", id, "'escuela'", c.actu, c.modificado);
    Usuario("Cloud", 1, "'nube 1'", "'2024-02-01 00:00:00'", 1);
    Usuario("Cloud", 2, "'nube 2'", "'2024-02-01 00:00:00'", 1);
    Run("Cloud",
        "CREATE TRIGGER cambia_en_la_escuela AFTER UPDATE ON usuarios FOR EACH ROW "
        "UPDATE " +
            school().Db("nubalink") +
            ".usuarios SET nombre = 'cambiado', actu_usuario = '2024-03-01 00:00:00', "
            "modificado = 1 WHERE id = 2 AND NEW.id = 1");
    ASSERT_TRUE(Sincroniza());
    // The replace saw the change and left the user alone: no key clash was ever met.
    EXPECT_EQ(Log().find("Registro omitido: "), std::string::npos) << Log();
    // The school's change stays, marked; the cloud's copy keeps its mark too.
    EXPECT_EQ(Usuarios_("nubalink"), (Filas{{"1", "nube 1", "2024-02-01 00:00:00", "0"},
                                            {"2", "cambiado", "2024-03-01 00:00:00", "1"}}));
    EXPECT_EQ(Query("Cloud", "SELECT id, modificado FROM usuarios ORDER BY id"),
              (Filas{{"1", "0"}, {"2", "1"}}));
    // The next run compares the two: the school's change is the newer and goes up.
    Run("Cloud", "DROP TRIGGER cambia_en_la_escuela");
    ASSERT_TRUE(Sincroniza());
    const Filas ambos = {{"1", "nube 1", "2024-02-01 00:00:00", "0"},
                         {"2", "cambiado", "2024-03-01 00:00:00", "0"}};
    EXPECT_EQ(Usuarios_("nubalink"), ambos);
    EXPECT_EQ(Usuarios_("Cloud"), ambos);
  }
}

TEST_F(Usuarios, AStatementWithNoReplyEndsTheUploadAndTheUsersNotTriedGoNextRun) {
  Cloud.tiempo_espera_ms = 1500;  // room for a loaded machine; the late answer comes after it
  for (long id : {1, 2, 3}) Usuario("nubalink", id, "'local'", "'2024-01-01 00:00:00'", 1);
  // The first user's DELETE (after the reading of its cloud copy) gets no reply: a time-out.
  sandbox().Control("fault_at=3&delay_ms=3500");
  Sincroniza();
  ASSERT_TRUE(sandbox().WaitUntilIdle());  // the late DELETE lands
  // No user after it was tried, and none of the operation's later steps ran (the late DELETE is
  // recorded once it is answered).
  std::vector<std::string> enviadas = sandbox().Statements(true);
  std::sort(enviadas.begin(), enviadas.end());
  EXPECT_EQ(enviadas,
            (std::vector<std::string>{"DELETE FROM usuarios WHERE id = 1 AND id_autoescuela = 7",
                                      "SELECT * FROM usuarios WHERE id = 1 AND id_autoescuela = 7",
                                      kSeleccionNube}));
  EXPECT_EQ(Query("nubalink", "SELECT modificado FROM usuarios ORDER BY id"),
            (Filas{{"1"}, {"1"}, {"1"}}));
  const std::string log = Log();
  size_t lineas = 0;
  for (size_t p = 0; (p = log.find("Sentencia no entregada: usuarios", p)) != std::string::npos;
       ++p)
    ++lineas;
  EXPECT_EQ(lineas, 1u) << log;
  EXPECT_NE(log.find("Sentencia no entregada: usuarios id 1: sin respuesta\r\n"), std::string::npos)
      << log;

  ASSERT_TRUE(Sincroniza());
  const Filas enviados = {{"1", "local", "2024-01-01 00:00:00", "0"},
                          {"2", "local", "2024-01-01 00:00:00", "0"},
                          {"3", "local", "2024-01-01 00:00:00", "0"}};
  EXPECT_EQ(Usuarios_("nubalink"), enviados);
  EXPECT_EQ(Usuarios_("Cloud"), enviados);
}

TEST_F(Usuarios, AUserTooLargeForTheServiceIsSkippedAndTheOthersGoUp) {
  sandbox().Control("max_request_line=8192");  // the bound of common web servers
  Run("nubalink", "ALTER TABLE usuarios MODIFY nombre TEXT");
  Usuario("nubalink", 1, "'" + std::string(7000, 'x') + "'", "'2024-01-01 00:00:00'", 1);
  Usuario("nubalink", 2, "'corto'", "'2024-01-01 00:00:00'", 1);
  ASSERT_TRUE(Sincroniza());
  EXPECT_EQ(Query("Cloud", "SELECT id, nombre FROM usuarios"), (Filas{{"2", "corto"}}));
  EXPECT_EQ(Query("nubalink", "SELECT id, modificado FROM usuarios ORDER BY id"),
            (Filas{{"1", "1"}, {"2", "0"}}));
  EXPECT_NE(Log().find(Ansi("Registro omitido: usuarios id 1: el servicio web rechaza la "
                            "sentencia por su tamaño (estado 414)\r\n")),
            std::string::npos)
      << Log();
}

TEST_F(Usuarios, ACloudSelectionThatFailedWritesNothingWhileLocalChangesWait) {
  // An error status, even with rows in the body, tells nothing about the cloud's changes.
  for (const char* fallo :
       {"fault_at=1&status=500", "fault_at=1&body=empty", "fault_at=1&body=not-json"}) {
    Run("nubalink", "DELETE FROM usuarios");
    Run("Cloud", "DELETE FROM usuarios");
    Usuario("nubalink", 1, "'local'", "'2024-01-01 00:00:00'", 1);
    Usuario("Cloud", 1, "'nube'", "'2025-01-01 00:00:00'", 1);
    sandbox().Statements(true);
    sandbox().Control(fallo);
    EXPECT_FALSE(Sincroniza()) << fallo;
    EXPECT_EQ(sandbox().Statements(), std::vector<std::string>{kSeleccionNube}) << fallo;
    EXPECT_EQ(Query("nubalink", "SELECT nombre, modificado FROM usuarios"),
              (Filas{{"local", "1"}}));
    EXPECT_EQ(Query("Cloud", "SELECT nombre, modificado FROM usuarios"), (Filas{{"nube", "1"}}));
  }
  // With no local change the run goes on as if the cloud had none.
  Run("nubalink", "UPDATE usuarios SET modificado = 0");
  sandbox().Control("fault_at=1&status=500");
  EXPECT_TRUE(Sincroniza());
  EXPECT_EQ(Query("nubalink", "SELECT nombre FROM usuarios"), (Filas{{"local"}}));
}

TEST_F(Usuarios, FlaggedBlocksReplaceTheUsersCloudRows) {
  struct Caso {
    const char* bandera;
    const char* tabla;
    const char* filas;  // three local rows of user 1, the last of another school
    const char* primera_insercion;
  };
  const Caso casos[] = {
      {"subir_test", "usuarios_bloques_test",
       "(1, 1, 7, 10, 3, 12.5, 1, 0, 1), (2, 1, 7, 11, 3, NULL, 0, 1, 0), "
       "(3, 1, 9, 12, 3, 100, 1, 1, 1)",
       "INSERT INTO usuarios_bloques_test(id, id_usuario, id_autoescuela, id_bloque_test, "
       "id_autoescuela_test,porcentaje,aula,web,movil) VALUES(1, 1, 7, 10, 3, 12.5,1,0,1)"},
      {"subir_temario", "usuarios_bloques_temario",
       "(1, 1, 7, 10, 1, 0, 1), (2, 1, 7, 11, NULL, 1, 0), (3, 1, 9, 12, 1, 1, 1)",
       "INSERT INTO usuarios_bloques_temario(id, id_usuario, id_autoescuela, "
       "id_bloque_temario,aula,web,movil) VALUES(1, 1, 7, 10,1,0,1)"},
  };
  for (const Caso& c : casos) {
    const std::string tabla = c.tabla;
    Run("nubalink", "DELETE FROM usuarios");
    Usuario("nubalink", 1, "'con bloques'", "NULL", 0);
    Usuario("nubalink", 2, "'sin bloques'", "NULL", 0);
    Run("nubalink", std::string("UPDATE usuarios SET ") + c.bandera + " = 1");
    Run("nubalink", "INSERT INTO " + tabla + " VALUES " + c.filas);
    // The cloud's old rows of both users go; another user's stay.
    Run("Cloud", "INSERT INTO " + tabla +
                     " (id, id_usuario, id_autoescuela) VALUES "
                     "(50, 1, 7), (51, 2, 7), (52, 8, 7)");
    sandbox().Statements(true);
    ASSERT_TRUE(Sincroniza()) << tabla;
    const auto enviadas = sandbox().Statements();
    // Each user's replace reads its cloud rows first.
    ASSERT_EQ(enviadas.size(), 9u) << tabla;
    EXPECT_EQ(enviadas[1],
              "SELECT * FROM " + tabla + " WHERE id_usuario = 1 AND id_autoescuela = 7");
    EXPECT_EQ(enviadas[2], "DELETE FROM " + tabla + " WHERE id_usuario = 1 AND id_autoescuela = 7");
    EXPECT_EQ(enviadas[3], c.primera_insercion);
    EXPECT_EQ(enviadas[7], "DELETE FROM " + tabla + " WHERE id_usuario = 2 AND id_autoescuela = 7");
    EXPECT_EQ(
        Query("Cloud", "SELECT id, id_usuario, id_autoescuela FROM " + tabla + " ORDER BY id"),
        (Filas{{"1", "1", "7"}, {"2", "1", "7"}, {"3", "1", "7"}, {"52", "8", "7"}}))
        << tabla;
    EXPECT_EQ(Query("nubalink", std::string("SELECT ") + c.bandera + " FROM usuarios"),
              (Filas{{"0"}, {"0"}}));
    // Sent: the next run has nothing for these users.
    sandbox().Statements(true);
    ASSERT_TRUE(Sincroniza());
    EXPECT_EQ(sandbox().Statements(),
              (std::vector<std::string>{kSeleccionNube, kSeleccionInstalados}))
        << tabla;
  }
}

TEST_F(Usuarios, InstallsAboveTheLocalHighestIdArriveInOrder) {
  Run("Cloud",
      "INSERT INTO usuarios_instalado VALUES (118, 1, 7, '2024-01-01 00:00:00'), "
      "(121, 2, 7, '2024-01-02 03:04:05'), (125, 3, 7, NULL), (122, 4, 9, '2024-01-03 00:00:00')");
  // Empty on the school side: every row of the school arrives.
  ASSERT_TRUE(Sincroniza());
  EXPECT_EQ(Query("nubalink", "SELECT * FROM usuarios_instalado ORDER BY id"),
            (Filas{{"118", "1", "7", "2024-01-01 00:00:00"},
                   {"121", "2", "7", "2024-01-02 03:04:05"},
                   {"125", "3", "7", "0000-00-00 00:00:00"}}));
  // Above 120 only: 118 is never fetched again.
  Run("nubalink", "DELETE FROM usuarios_instalado WHERE id <> 118");
  Run("nubalink", "UPDATE usuarios_instalado SET id = 120");
  sandbox().Statements(true);
  ASSERT_TRUE(Sincroniza());
  EXPECT_EQ(sandbox().Statements().back(),
            "SELECT * FROM usuarios_instalado WHERE id > 120 AND id_autoescuela = 7 ORDER BY id");
  EXPECT_EQ(Query("nubalink", "SELECT id FROM usuarios_instalado ORDER BY id"),
            (Filas{{"120"}, {"121"}, {"125"}}));
}

// A run that moves everything once: users both ways and on both sides, a deleted user, blocks of
// both kinds and installs. Its statements, in order:
//   1 cloud selection; 2-7 DELETE and INSERT of users 1, 2, 5; 8-9 the cloud marks of users 3
//   and 4; 10 the deleted user 6; 11-13 the test blocks of user 1; 14-15 the syllabus block of
//   user 2; 16 the install selection.
class UsuariosFallos : public Usuarios, public ::testing::WithParamInterface<const char*> {
 protected:
  void Escuela() {
    Usuario("nubalink", 1, "'local 1'", "'2024-01-01 00:00:00'", 1);
    Usuario("nubalink", 2, "'local 2'", "'2024-01-01 00:00:00'", 1);
    Usuario("Cloud", 3, "'nube 3'", "'2024-01-01 00:00:00'", 1);
    Usuario("Cloud", 4, "'nube 4'", "'2024-01-01 00:00:00'", 1);
    Usuario("nubalink", 5, "'local 5'", "'2024-03-01 00:00:00'", 1);
    Usuario("Cloud", 5, "'nube 5'", "'2024-02-01 00:00:00'", 1);
    Usuario("nubalink", 6, "'borrado'", "NULL", 0, "'eliminado@NULL'");
    Usuario("Cloud", 6, "'borrado'", "NULL", 1, "'eliminado@NULL'");
    Run("nubalink", "UPDATE usuarios SET subir_test = 1 WHERE id = 1");
    Run("nubalink", "UPDATE usuarios SET subir_temario = 1 WHERE id = 2");
    Run("nubalink",
        "INSERT INTO usuarios_bloques_test (id, id_usuario, id_autoescuela) VALUES "
        "(1, 1, 7), (2, 1, 7)");
    Run("nubalink",
        "INSERT INTO usuarios_bloques_temario (id, id_usuario, id_autoescuela) VALUES "
        "(1, 2, 7)");
    Run("Cloud",
        "INSERT INTO usuarios_bloques_test (id, id_usuario, id_autoescuela) VALUES "
        "(9, 1, 7)");
    Run("Cloud",
        "INSERT INTO usuarios_instalado VALUES (1, 1, 7, '2024-01-01 00:00:00'), "
        "(2, 3, 7, '2024-01-01 00:00:00')");
  }
  // Both sides once everything has settled.
  void ExpectSettled() {
    const Filas usuarios = {{"1", "local 1", "0"}, {"2", "local 2", "0"}, {"3", "nube 3", "0"},
                            {"4", "nube 4", "0"},  {"5", "local 5", "0"}, {"6", "borrado", "0"}};
    const std::string u = "SELECT id, nombre, modificado FROM usuarios ORDER BY id";
    EXPECT_EQ(Query("nubalink", u), usuarios);
    EXPECT_EQ(Query("Cloud", u), usuarios);
    EXPECT_EQ(Query("nubalink", "SELECT subir_test, subir_temario FROM usuarios WHERE id < 3"),
              (Filas{{"0", "0"}, {"0", "0"}}));
    EXPECT_EQ(Query("Cloud", "SELECT id, id_usuario FROM usuarios_bloques_test ORDER BY id"),
              (Filas{{"1", "1"}, {"2", "1"}}));
    EXPECT_EQ(Query("Cloud", "SELECT id, id_usuario FROM usuarios_bloques_temario"),
              (Filas{{"1", "2"}}));
    EXPECT_EQ(Query("nubalink", "SELECT id FROM usuarios_instalado ORDER BY id"),
              (Filas{{"1"}, {"2"}}));
  }
};

TEST_P(UsuariosFallos, AFaultAtAnyStatementLosesNothingAndTheNextRunSettles) {
  Cloud.tiempo_espera_ms = 1500;  // room for a loaded machine; late answers come after it
  for (int en : {1, 12, 16}) {
    SCOPED_TRACE(std::string(GetParam()) + " at statement " + std::to_string(en));
    for (const char* t :
         {"usuarios", "usuarios_bloques_test", "usuarios_bloques_temario", "usuarios_instalado"})
      for (const char* db : {"nubalink", "Cloud"}) Run(db, std::string("DELETE FROM ") + t);
    Escuela();
    sandbox().Control("fault_at=" + std::to_string(en) + "&" + GetParam());
    Sincroniza();
    // A late answer's statement still runs at the service: let it land before the next run.
    if (std::string(GetParam()).rfind("delay", 0) == 0) {
      EXPECT_TRUE(sandbox().WaitUntilIdle());
    }
    ASSERT_TRUE(Sincroniza()) << Log();
    ExpectSettled();
    // Settled: a third run moves nothing but the deleted user's re-send.
    sandbox().Statements(true);
    ASSERT_TRUE(Sincroniza());
    EXPECT_EQ(sandbox().Statements().size(), 3u);
  }
}

INSTANTIATE_TEST_SUITE_P(Respuestas, UsuariosFallos,
                         ::testing::Values("status=500", "status=500&run=0", "body=empty",
                                           "body=not-base64", "body=not-json", "delay_ms=3500"));
