// The school check and the school-record upload against the real test server and the cloud
// sandbox: which copies get the school's row, the once-per-run local check, the row marked sent
// only once the cloud and the online cloud database have it, and texts that reach both intact.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/Error.h"
#include "platform/os/Encoding.h"
#include "program_state/Globales.h"
#include "sync_engine/clsCloud.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/Loopback.h"
#include "tests/support/TlsServer.h"

using namespace nuba_test;
using platform::os::Ansi;

namespace {

constexpr const char* kFila =
    "(7, 'Autoescuela Uno', 'l1', NULL, 'Calle 1', '28001', 'Madrid', '911', 'a@b.es', 'fb', "
    "'tw', '2024-01-02 03:04:05', NULL, '2024-02-03 04:05:06', '2024-03-04 05:06:07', 'mapa', "
    "'2020-05-06 07:08:09', 0)";

class Autoescuelas : public EngineTest {};

}  // namespace

TEST_F(Autoescuelas, ASchoolTheCloudDoesNotKnowIsNotCheckedLocally) {
  Run("Online", std::string("INSERT INTO autoescuelas VALUES ") + kFila);
  EXPECT_FALSE(Cloud.comprobarBaseDatos());
  EXPECT_FALSE(Programa.NoTieneAutoescuela);
  EXPECT_TRUE(Query("nubalink", "SELECT * FROM autoescuelas").empty());
  EXPECT_EQ(sandbox().Statements(),
            std::vector<std::string>{"SELECT * FROM autoescuelas WHERE id = 7"});
}

TEST_F(Autoescuelas, TheLocalCopyGetsTheOnlineRowOncePerRun) {
  Run("Cloud", std::string("INSERT INTO autoescuelas VALUES ") + kFila);
  Run("Online", std::string("INSERT INTO autoescuelas VALUES ") + kFila);
  Run("Online", "UPDATE autoescuelas SET nombre = 'O''Brien', sincronizado = 1");
  EXPECT_TRUE(Cloud.comprobarBaseDatos());
  EXPECT_TRUE(Programa.NoTieneAutoescuela);
  EXPECT_EQ(Query("nubalink",
                  "SELECT id, nombre, logo2, actu_autoescuela, actu_vehiculos, "
                  "fecha_alta, sincronizado FROM autoescuelas"),
            (Filas{{"7", "O'Brien", "", "0000-00-00 00:00:00", "2024-02-03 04:05:06",
                    "2020-05-06 07:08:09", "0"}}));

  // Later checks only ask the cloud, even when the local row is gone again.
  Run("nubalink", "DELETE FROM autoescuelas");
  sandbox().Statements(true);
  EXPECT_TRUE(Cloud.comprobarBaseDatos());
  EXPECT_EQ(sandbox().Statements().size(), 1u);
  EXPECT_TRUE(Query("nubalink", "SELECT * FROM autoescuelas").empty());
}

TEST_F(Autoescuelas, NoRowAnywhereStillEndsTheLocalCheck) {
  Run("Cloud", std::string("INSERT INTO autoescuelas VALUES ") + kFila);
  EXPECT_TRUE(Cloud.comprobarBaseDatos());
  EXPECT_TRUE(Programa.NoTieneAutoescuela);
  EXPECT_TRUE(Query("nubalink", "SELECT * FROM autoescuelas").empty());
}

TEST_F(Autoescuelas, AFailingLocalCheckIsTriedAgainAtTheNextCall) {
  Run("Cloud", std::string("INSERT INTO autoescuelas VALUES ") + kFila);
  Run("Online", std::string("INSERT INTO autoescuelas VALUES ") + kFila);
  school().settings["BaseDatosCloudOnline"] = "no_existe";
  ReloadSettings();
  EXPECT_THROW(Cloud.comprobarBaseDatos(), platform::Error);
  EXPECT_FALSE(Programa.NoTieneAutoescuela);
  school().settings["BaseDatosCloudOnline"] = school().Db("Online");
  ReloadSettings();
  EXPECT_TRUE(Cloud.comprobarBaseDatos());
  EXPECT_EQ(Query("nubalink", "SELECT id FROM autoescuelas"), (Filas{{"7"}}));
}

TEST_F(Autoescuelas, NoCloudReplyIsAnErrorOfTheCheck) {
  sandbox().Control("body=empty");
  EXPECT_THROW(Cloud.comprobarBaseDatos(), platform::Error);
}

TEST_F(Autoescuelas, AChangedRowReachesTheCloudAndTheOnlineDatabaseIntact) {
  // An apostrophe, a backslash and Windows-1252 letters in the name; Null texts and dates.
  const std::string nombre = Ansi("Autoescuela O'Peña \\ Ñandú €");
  for (const char* db : {"Cloud", "Online"})
    Run(db, "INSERT INTO autoescuelas (id, nombre, sincronizado) VALUES (7, 'viejo', 1)");
  Run("nubalink", std::string("INSERT INTO autoescuelas VALUES ") + kFila);
  Run("nubalink",
      "UPDATE autoescuelas SET nombre = '" + Ansi("Autoescuela O\\'Peña \\\\ Ñandú €") + "'");
  Cloud.subir_autoescuelas();
  EXPECT_EQ(Log(), "Subiendo autoescuelas\r\n");
  const std::string columnas =
      "SELECT id, nombre, logo1, logo2, direccion, cp, ciudad, telefono, email, facebook, "
      "twitter, actu_encuesta, actu_autoescuela, actu_vehiculos, actu_profesores, mapa, "
      "fecha_alta FROM autoescuelas";
  const Filas esperadas = {{"7", nombre, "l1", "", "Calle 1", "28001", "Madrid", "911", "a@b.es",
                            "fb", "tw", "2024-01-02 03:04:05", "0000-00-00 00:00:00",
                            "2024-02-03 04:05:06", "2024-03-04 05:06:07", "mapa",
                            "2020-05-06 07:08:09"}};
  EXPECT_EQ(Query("Cloud", columnas), esperadas);
  EXPECT_EQ(Query("Online", columnas), esperadas);
  EXPECT_EQ(Query("nubalink", "SELECT sincronizado FROM autoescuelas"), (Filas{{"1"}}));
  const auto sent = sandbox().Statements();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].find("logo2 = '', "), std::string::npos) << sent[0];
  EXPECT_NE(sent[0].find(" WHERE id = 7"), std::string::npos);

  // Nothing left to send: the log line, and no request.
  sandbox().Statements(true);
  Cloud.subir_autoescuelas();
  EXPECT_TRUE(sandbox().Statements().empty());
}

TEST_F(Autoescuelas, TheRowStaysUnsentUntilBothCopiesHaveIt) {
  Run("Cloud", "INSERT INTO autoescuelas (id, nombre) VALUES (7, 'viejo')");
  Run("Online", "INSERT INTO autoescuelas (id, nombre) VALUES (7, 'viejo')");
  Run("nubalink", std::string("INSERT INTO autoescuelas VALUES ") + kFila);
  auto Sincronizado = [&] { return Query("nubalink", "SELECT sincronizado FROM autoescuelas"); };

  // The service fails: not delivered, not marked; the online copy is updated all the same.
  sandbox().Control("status=500&run=0");
  Cloud.subir_autoescuelas();
  EXPECT_EQ(Sincronizado(), (Filas{{"0"}}));
  EXPECT_EQ(Query("Online", "SELECT nombre FROM autoescuelas"), (Filas{{"Autoescuela Uno"}}));
  EXPECT_EQ(Query("Cloud", "SELECT nombre FROM autoescuelas"), (Filas{{"viejo"}}));

  sandbox().Control("status=200&run=1");
  Cloud.subir_autoescuelas();
  EXPECT_EQ(Sincronizado(), (Filas{{"1"}}));
  EXPECT_EQ(Query("Cloud", "SELECT nombre FROM autoescuelas"), (Filas{{"Autoescuela Uno"}}));
}

// The online cloud database is a peer of its own: away, refusing the login or lacking the
// database, it costs only its copy of the row. The upload ends normally (the rest of the cycle
// runs), one line names the settings and the database, and the row keeps its mark until a later
// tick brings that copy too.
TEST_F(Autoescuelas, AnOnlineDatabaseThatFailsCostsOnlyItsCopy) {
  int puerto = 0;
  ::close(ListenOnLoopback(1, puerto));  // a port that nobody listens on
  const std::string cerrado = "127.0.0.1:" + std::to_string(puerto);
  struct Caso {
    const char* nombre;
    const char* ajuste;
    std::string valor;
    const char* motivo;  // part of the line's reason
  };
  const Caso casos[] = {
      {"server away", "ServidorCloudOnline", cerrado, "error "},
      {"login refused", "ContraseñaCloudOnline", "otra", "Access denied"},
      {"unknown database", "BaseDatosCloudOnline", "no_existe", "no_existe"},
  };
  auto Sincronizado = [&] { return Query("nubalink", "SELECT sincronizado FROM autoescuelas"); };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    for (const char* db : {"nubalink", "Cloud", "Online"}) Run(db, "DELETE FROM autoescuelas");
    Run("Cloud", "INSERT INTO autoescuelas (id, nombre) VALUES (7, 'viejo')");
    Run("Online", "INSERT INTO autoescuelas (id, nombre) VALUES (7, 'viejo')");
    Run("nubalink", std::string("INSERT INTO autoescuelas VALUES ") + kFila);
    const std::string ajuste = c.ajuste;  // the settings file is UTF-8
    const std::string antes = school().settings[ajuste];
    school().settings[ajuste] = c.valor;
    ReloadSettings();
    const size_t inicio = Log().size();

    EXPECT_NO_THROW(Cloud.subir_autoescuelas());
    EXPECT_EQ(Sincronizado(), (Filas{{"0"}}));
    EXPECT_EQ(Query("Cloud", "SELECT nombre FROM autoescuelas"), (Filas{{"Autoescuela Uno"}}));
    EXPECT_EQ(Query("Online", "SELECT nombre FROM autoescuelas"), (Filas{{"viejo"}}));
    const std::string log = Log().substr(inicio);
    const std::string linea = "Base de datos cloud online no disponible (ServidorCloudOnline " +
                              school().settings["ServidorCloudOnline"] + ", BaseDatosCloudOnline " +
                              school().settings["BaseDatosCloudOnline"] + "): ";
    ASSERT_EQ(log.rfind("Subiendo autoescuelas\r\n" + linea, 0), 0u) << log;
    EXPECT_NE(log.find(c.motivo), std::string::npos) << log;
    EXPECT_NE(log.find("; autoescuelas id 7 queda sin enviar a ella hasta otro ciclo\r\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("otra"), std::string::npos) << log;  // no password in the line

    // The database is back: the next run brings its copy and marks the row sent.
    school().settings[ajuste] = antes;
    ReloadSettings();
    Cloud.subir_autoescuelas();
    EXPECT_EQ(Sincronizado(), (Filas{{"1"}}));
    EXPECT_EQ(Query("Online", "SELECT nombre FROM autoescuelas"), (Filas{{"Autoescuela Uno"}}));
  }
}

TEST_F(Autoescuelas, ARowChangedWhileItWasSentStaysUnsent) {
  for (const char* db : {"Cloud", "Online"})
    Run(db, "INSERT INTO autoescuelas (id, nombre, sincronizado) VALUES (7, 'viejo', 1)");
  Run("nubalink", std::string("INSERT INTO autoescuelas VALUES ") + kFila);
  // The school changes its record while the update is at the cloud.
  Run("Cloud",
      "CREATE TRIGGER cambia_en_la_escuela AFTER UPDATE ON autoescuelas FOR EACH ROW "
      "UPDATE " +
          school().Db("nubalink") +
          ".autoescuelas SET nombre = 'Autoescuela Dos', actu_autoescuela = "
          "'2024-09-09 09:09:09', sincronizado = 0 WHERE id = NEW.id");
  Cloud.subir_autoescuelas();
  EXPECT_EQ(Query("nubalink", "SELECT nombre, sincronizado FROM autoescuelas"),
            (Filas{{"Autoescuela Dos", "0"}}));
  Run("Cloud", "DROP TRIGGER cambia_en_la_escuela");
  Cloud.subir_autoescuelas();
  EXPECT_EQ(Query("nubalink", "SELECT sincronizado FROM autoescuelas"), (Filas{{"1"}}));
  for (const char* db : {"Cloud", "Online"})
    EXPECT_EQ(Query(db, "SELECT nombre, actu_autoescuela FROM autoescuelas"),
              (Filas{{"Autoescuela Dos", "2024-09-09 09:09:09"}}))
        << db;
}

TEST_F(Autoescuelas, AnErrorPageUnder200IsNoDelivery) {
  Run("Cloud", "INSERT INTO autoescuelas (id, nombre) VALUES (7, 'viejo')");
  Run("Online", "INSERT INTO autoescuelas (id, nombre) VALUES (7, 'viejo')");
  Run("nubalink", std::string("INSERT INTO autoescuelas VALUES ") + kFila);
  // The service ran the statement but answered with the Base64 of an HTML page.
  sandbox().Control("body=not-json");
  Cloud.subir_autoescuelas();
  EXPECT_EQ(Query("nubalink", "SELECT sincronizado FROM autoescuelas"), (Filas{{"0"}}));
  sandbox().Control("body=normal");
  Cloud.subir_autoescuelas();
  EXPECT_EQ(Query("nubalink", "SELECT sincronizado FROM autoescuelas"), (Filas{{"1"}}));
}

TEST_F(Autoescuelas, AStatementTheOnlineDatabaseRefusesIsLoggedAndTheRowMarkedSent) {
  Run("Cloud", "INSERT INTO autoescuelas (id, nombre) VALUES (7, 'viejo')");
  Run("Online", "INSERT INTO autoescuelas (id, nombre) VALUES (7, 'viejo')");
  Run("nubalink", std::string("INSERT INTO autoescuelas VALUES ") + kFila);
  // The online copy refuses the update itself, on every attempt: it lacks a column.
  Run("Online", "ALTER TABLE autoescuelas DROP COLUMN mapa");
  auto Sincronizado = [&] { return Query("nubalink", "SELECT sincronizado FROM autoescuelas"); };

  // While the cloud fails too, the row waits for it.
  sandbox().Control("status=500&run=0");
  EXPECT_NO_THROW(Cloud.subir_autoescuelas());
  EXPECT_EQ(Sincronizado(), (Filas{{"0"}}));

  sandbox().Control("status=200&run=1");
  EXPECT_NO_THROW(Cloud.subir_autoescuelas());
  EXPECT_EQ(Sincronizado(), (Filas{{"1"}}));
  EXPECT_EQ(Query("Cloud", "SELECT nombre FROM autoescuelas"), (Filas{{"Autoescuela Uno"}}));
  EXPECT_EQ(Query("Online", "SELECT nombre FROM autoescuelas"), (Filas{{"viejo"}}));
  const std::string log = Log();
  EXPECT_NE(log.find("Registro omitido: autoescuelas id 7: error 1054, Unknown column 'mapa'"),
            std::string::npos)
      << log;
}

TEST_F(Autoescuelas, WithAnAuthorityAnOnlineServerWithoutTlsIsRefused) {
  Run("Cloud", "INSERT INTO autoescuelas (id, nombre) VALUES (7, 'viejo')");
  Run("nubalink", std::string("INSERT INTO autoescuelas VALUES ") + kFila);
  // The test server offers no TLS, so no certificate of this authority can come from it.
  MakeTlsCertificates(school().File("tls"));
  school().settings["CertificadosCAMySQL"] = school().File("tls/ca.pem");
  ReloadSettings();
  // The online copy waits, and the line says why; the upload itself ends normally.
  EXPECT_NO_THROW(Cloud.subir_autoescuelas());
  EXPECT_NE(Log().find("Base de datos cloud online no disponible (ServidorCloudOnline "),
            std::string::npos)
      << Log();
  EXPECT_NE(Log().find("SSL"), std::string::npos) << Log();
  EXPECT_EQ(Query("nubalink", "SELECT sincronizado FROM autoescuelas"), (Filas{{"0"}}));
}
