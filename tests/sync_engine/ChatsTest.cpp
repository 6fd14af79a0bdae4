// The chat cycle's work against the test server and the cloud sandbox: the outbox sent message by
// message and emptied only for what the cloud took, the download above the local mark in ascending
// id order whatever the cloud's order, texts byte-exact, and cloud faults at every statement that
// lose no message and send one twice only where its delivery could not be confirmed.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "common/Base64.h"
#include "platform/Error.h"
#include "platform/os/Encoding.h"
#include "program_state/Globales.h"
#include "sync_engine/clsCloud.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/RawHttpServer.h"

using namespace nuba_test;
using platform::os::Ansi;

namespace {

class Chats : public EngineTest {
 protected:
  void Outbox(const std::string& mensaje_sql, const std::string& fecha = "2024-05-06 07:08:09") {
    Run("nubalink",
        "INSERT INTO chat_app_temporal (Mensaje, id_receptor, id_emisor, fecha_hora) VALUES (" +
            mensaje_sql + ", 'r1', 'e1', '" + fecha + "')");
  }
  Filas Mensajes(const std::string& db) {
    return Query(db, "SELECT id, mensaje FROM chat_app" +
                         std::string(db == "Cloud" ? " WHERE id_autoescuela = 7" : "") +
                         " ORDER BY id");
  }
};

}  // namespace

TEST_F(Chats, TheOutboxGoesUpAndComesBackByteExact) {
  // An apostrophe, a backslash and Windows-1252 letters; the second message has no date.
  Outbox("'" + Ansi("O\\'Peña \\\\ Ñandú €") + "'");
  Run("nubalink",
      "INSERT INTO chat_app_temporal (Mensaje, id_receptor, id_emisor) VALUES ('dos', 'r2', "
      "'e2')");
  Run("Cloud", "INSERT INTO chat_app (id, id_autoescuela, mensaje) VALUES (40, 7, 'antes')");
  Run("Cloud", "INSERT INTO chat_app (id, id_autoescuela, mensaje) VALUES (41, 8, 'otra')");
  Run("nubalink", "INSERT INTO chat_app (id, mensaje) VALUES (39, 'local')");

  Cloud.sincronizar_chats();

  const std::string texto = Ansi("O'Peña \\ Ñandú €");
  EXPECT_EQ(sandbox().Statements(),
            (std::vector<std::string>{
                "INSERT INTO chat_app(id_autoescuela, mensaje, id_receptor, id_emisor, "
                "fecha_hora) VALUES(7, '" +
                    Ansi("O\\'Peña \\\\ Ñandú €") + "', 'r1', 'e1','2024-05-06 07:08:09')",
                "INSERT INTO chat_app(id_autoescuela, mensaje, id_receptor, id_emisor, "
                "fecha_hora) VALUES(7, 'dos', 'r2', 'e2','')",
                "SELECT * FROM chat_app WHERE id > 39 AND id_autoescuela = 7"}));
  EXPECT_TRUE(Query("nubalink", "SELECT * FROM chat_app_temporal").empty());
  EXPECT_EQ(Query("Cloud",
                  "SELECT id, id_autoescuela, mensaje, id_receptor, id_emisor, "
                  "fecha_hora FROM chat_app WHERE id > 41"),
            (Filas{{"42", "7", texto, "r1", "e1", "2024-05-06 07:08:09"},
                   {"43", "7", "dos", "r2", "e2", "0000-00-00 00:00:00"}}));
  // Both sent messages came down in the same run, with the older one of the school.
  EXPECT_EQ(Query("nubalink", "SELECT id, mensaje, id_emisor, id_receptor FROM chat_app"),
            (Filas{{"39", "local", "\\N", "\\N"},
                   {"40", "antes", "", ""},
                   {"42", texto, "e1", "r1"},
                   {"43", "dos", "e2", "r2"}}));
  EXPECT_EQ(Log(), "");

  // An empty outbox sends nothing, and the download still runs.
  sandbox().Statements(true);
  Cloud.sincronizar_chats();
  EXPECT_EQ(
      sandbox().Statements(),
      std::vector<std::string>{"SELECT * FROM chat_app WHERE id > 43 AND id_autoescuela = 7"});
}

TEST_F(Chats, TheDownloadAppliesRowsInAscendingIdOrderAndSkipsRowsThatCanNeverGoThrough) {
  // The cloud answers out of order, with a row without a usable id and one with a list where a
  // text goes.
  RawHttpServer nube({RawHttpServer::ServiceReply(
      "[{\"id\":9,\"mensaje\":\"nueve\",\"estado\":null,\"leido\":1},"
      "{\"id\":\"x\",\"mensaje\":\"mal\"},"
      "{\"id\":3,\"mensaje\":\"tres\",\"id_emisor\":\"e\",\"fecha_hora\":"
      "\"2024-01-02 03:04:05\"},"
      "{\"id\":7,\"mensaje\":[1]},"
      "{\"id\":5,\"mensaje\":\"O'Brien\"}]")});
  Cloud.base_url = nube.Address();
  Run("nubalink", "CREATE TABLE orden (n INT AUTO_INCREMENT PRIMARY KEY, id INT)");
  Run("nubalink",
      "CREATE TRIGGER chat_orden AFTER INSERT ON chat_app FOR EACH ROW "
      "INSERT INTO orden (id) VALUES (NEW.id)");

  Cloud.sincronizar_chats();

  EXPECT_EQ(Query("nubalink", "SELECT id FROM orden ORDER BY n"), (Filas{{"3"}, {"5"}, {"9"}}));
  EXPECT_EQ(
      Query("nubalink", "SELECT id, mensaje, id_emisor, fecha_hora, estado, leido FROM chat_app"),
      (Filas{{"3", "tres", "e", "2024-01-02 03:04:05", "", ""},
             {"5", "O'Brien", "", "0000-00-00 00:00:00", "", ""},
             {"9", "nueve", "", "0000-00-00 00:00:00", "", "1"}}));
  const std::string log = Log();
  EXPECT_NE(log.find("Registro omitido: chat_app id x: "), std::string::npos) << log;
  EXPECT_NE(log.find("Registro omitido: chat_app id 7: "), std::string::npos) << log;
}

TEST_F(Chats, AReplyThatIsNoListEndsTheRunWithoutInserting) {
  for (const std::string& json : {std::string("delete-exito"), std::string("{\"id\":4}")}) {
    RawHttpServer nube({RawHttpServer::ServiceReply(json)});
    Cloud.base_url = nube.Address();
    Cloud.sincronizar_chats();
    EXPECT_TRUE(Query("nubalink", "SELECT * FROM chat_app").empty()) << json;
  }
}

namespace {

// The statement that a request to the web service carried in parameter "c".
std::string Sentencia(const std::string& peticion) {
  const std::string linea = peticion.substr(0, peticion.find("\r\n"));
  std::string c = linea.substr(linea.find("?c=") + 3);
  c = c.substr(0, c.rfind(" HTTP/"));
  for (size_t p; (p = c.find("%0D%0A")) != std::string::npos;) c.erase(p, 6);
  for (size_t p; (p = c.find("%2B")) != std::string::npos;) c.replace(p, 3, "+");
  return Base64().Decode(c);
}

}  // namespace

// The service closes the connection in the middle of an HTTP/1.0 reply without a length, on a
// Base64 boundary inside a message: nothing of the reply is stored, and the next run asks again
// from below the message, which then comes down whole.
TEST_F(Chats, AReplyCutShortStoresNothingAndTheNextRunAsksFromBelowIt) {
  Run("nubalink", "INSERT INTO chat_app (id, mensaje) VALUES (3010, 'local')");
  const std::string largo(120, 'm');
  const std::string json = "[{\"id\":3011,\"mensaje\":\"" + largo +
                           "\",\"id_emisor\":\"e\"},{\"id\":3012,\"mensaje\":\"otro\"}]";
  size_t corte = json.find(largo) + 41;
  corte -= corte % 3;  // whole Base64 groups: the body decodes without an error
  std::string cortado = Base64().Encode(json.substr(0, corte));
  for (size_t p; (p = cortado.find("%2B")) != std::string::npos;) cortado.replace(p, 3, "+");
  RawHttpServer nube({"HTTP/1.0 200 OK\r\n\r\n" + cortado, RawHttpServer::ServiceReply(json)});
  Cloud.base_url = nube.Address();

  Cloud.sincronizar_chats();
  EXPECT_EQ(Query("nubalink", "SELECT id FROM chat_app"), (Filas{{"3010"}}));

  Cloud.sincronizar_chats();
  const auto peticiones = nube.Requests();
  ASSERT_EQ(peticiones.size(), 2u);
  for (const std::string& peticion : peticiones)
    EXPECT_EQ(Sentencia(peticion), "SELECT * FROM chat_app WHERE id > 3010 AND id_autoescuela = 7");
  EXPECT_EQ(Query("nubalink", "SELECT id, mensaje FROM chat_app ORDER BY id"),
            (Filas{{"3010", "local"}, {"3011", largo}, {"3012", "otro"}}));
}

// A fault at the n-th statement of a run, then a healthy run: the outbox is empty, the school side
// holds exactly the school's cloud messages, and every message is in the cloud once, also when the
// fault hit its INSERT after the service had carried it out (it is read back before it is sent
// again).
TEST_F(Chats, CloudFaultsAtEveryStatementLoseNoMessage) {
  struct Caso {
    const char* nombre;
    const char* control;
    bool ejecutada;  // the service carried the statement out, but its delivery is not confirmed
    bool error;      // the run ends with an error
  };
  const Caso casos[] = {
      {"500 after running", "status=500", true, false},
      {"500 without running", "status=500&run=0", false, false},
      {"empty body", "body=empty", false, false},
      {"garbage", "body=not-base64", true, false},
      {"time-out", "delay_ms=3500", true, false},
  };
  Cloud.tiempo_espera_ms = 1500;  // room for a loaded machine; late answers come after it
  // A run sends two INSERTs and the download's SELECT.
  for (const Caso& caso : casos)
    for (int sentencia = 1; sentencia <= 3; ++sentencia) {
      SCOPED_TRACE(std::string(caso.nombre) + " at statement " + std::to_string(sentencia));
      for (const char* db : {"nubalink", "Cloud"}) Run(db, "DELETE FROM chat_app");
      Run("Cloud", "INSERT INTO chat_app (id_autoescuela, mensaje) VALUES (7, 'antes')");
      Outbox("'uno'");
      Outbox("'dos'");
      sandbox().Control(std::string(caso.control) + "&fault_at=" + std::to_string(sentencia));
      if (caso.error)
        EXPECT_THROW(Cloud.sincronizar_chats(), platform::Error);
      else
        Cloud.sincronizar_chats();
      // A late answer is carried out after the client gave up on it.
      if (std::string(caso.nombre) == "time-out") {
        EXPECT_TRUE(sandbox().WaitUntilIdle());
      }
      Cloud.sincronizar_chats();

      EXPECT_TRUE(Query("nubalink", "SELECT * FROM chat_app_temporal").empty());
      EXPECT_EQ(Mensajes("nubalink"), Mensajes("Cloud"));
      std::map<std::string, int> veces;
      for (const auto& fila : Mensajes("Cloud")) ++veces[fila[1]];
      EXPECT_EQ(veces["antes"], 1);
      EXPECT_EQ(veces["uno"], 1);
      EXPECT_EQ(veces["dos"], 1);
    }
}

TEST_F(Chats, AMessageThatDidNotGetThroughWaitsWithTheOnesAfterIt) {
  Outbox("'uno'");
  Outbox("'dos'");
  sandbox().Stop();
  Cloud.sincronizar_chats();
  EXPECT_EQ(Query("nubalink", "SELECT Mensaje FROM chat_app_temporal ORDER BY id"),
            (Filas{{"uno"}, {"dos"}}));
  sandbox().Start();
  Cloud.sincronizar_chats();
  EXPECT_TRUE(Query("nubalink", "SELECT * FROM chat_app_temporal").empty());
  EXPECT_EQ(Query("Cloud", "SELECT mensaje FROM chat_app ORDER BY id"), (Filas{{"uno"}, {"dos"}}));
}

// The service refuses only the first message: neither leaves the outbox, the second is not even
// sent, and the refusal is noted in cloud_log. A refused INSERT may still have run, so the next
// run first asks the cloud whether it holds the message (refused too: it waits). Once the service
// takes it, both go in order, once.
TEST_F(Chats, AMessageTheServiceRefusesHoldsBackTheOnesAfterIt) {
  Outbox("'uno'");
  Outbox("'dos'");
  sandbox().Control("refuse=uno");
  Cloud.sincronizar_chats();
  Cloud.sincronizar_chats();  // the same tick: not noted twice
  EXPECT_EQ(Query("nubalink", "SELECT Mensaje FROM chat_app_temporal ORDER BY id"),
            (Filas{{"uno"}, {"dos"}}));
  EXPECT_TRUE(Mensajes("Cloud").empty());
  for (const std::string& s : sandbox().Statements())
    EXPECT_EQ(s.find("'dos'"), std::string::npos) << s;
  EXPECT_EQ(Log(), Ansi("Sentencia no entregada: chat_app_temporal id 1: estado 500\r\n"
                        "Sentencia no entregada: chat_app_temporal id 1: estado 500\r\n"
                        "Envío interrumpido de chat_app_temporal id 1: sigue pendiente\r\n"));

  sandbox().Control("refuse=");
  Cloud.sincronizar_chats();
  EXPECT_TRUE(Query("nubalink", "SELECT * FROM chat_app_temporal").empty());
  EXPECT_EQ(Query("Cloud", "SELECT mensaje FROM chat_app ORDER BY id"), (Filas{{"uno"}, {"dos"}}));
}

// A message over the service's bound on the request line (about 8 KB on common web servers) is
// refused as too large on every tick: it stays in the outbox with its line, and the messages
// after it go. A failing service still holds them back, so that they keep their order.
TEST_F(Chats, AMessageTooLargeForTheServiceStaysAndTheOnesAfterItGo) {
  struct Caso {
    const char* control;
    bool demasiado_grande;
  };
  const Caso casos[] = {
      {"max_request_line=8192", true},
      {"fault_at=1&status=503&run=0", false},
      {"fault_at=1&status=429&run=0", false},
      {"fault_at=1&status=408&run=0", false},
  };
  const std::string largo = "uno " + std::string(8000, 'x');
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.control);
    for (const char* db : {"nubalink", "Cloud"}) Run(db, "DELETE FROM chat_app");
    Run("nubalink", "DELETE FROM chat_app_temporal");
    Outbox("'" + largo + "'");
    Outbox("'dos'");
    Outbox("'tres'");
    sandbox().Control("max_request_line=0&refuse=");
    sandbox().Control(c.control);
    Cloud.sincronizar_chats();
    const Filas quedan = Query("nubalink", "SELECT Mensaje FROM chat_app_temporal ORDER BY id");
    if (c.demasiado_grande) {
      EXPECT_EQ(quedan, (Filas{{largo}}));
      EXPECT_EQ(Query("Cloud", "SELECT mensaje FROM chat_app ORDER BY id"),
                (Filas{{"dos"}, {"tres"}}));
      EXPECT_NE(Log().find(Ansi("Registro omitido: chat_app_temporal id ")), std::string::npos)
          << Log();
      EXPECT_NE(Log().find(Ansi(": el servicio web rechaza la sentencia por su tamaño (estado "
                                "414)\r\n")),
                std::string::npos)
          << Log();
    } else {
      EXPECT_EQ(quedan, (Filas{{largo}, {"dos"}, {"tres"}}));
      EXPECT_TRUE(Mensajes("Cloud").empty());
    }
  }
}

TEST_F(Chats, TenThousandNewMessagesComeDownInOneRun) {
  Run("Cloud",
      "INSERT INTO chat_app (id, id_autoescuela, mensaje, id_emisor, id_receptor, fecha_hora) "
      "SELECT seq, 7, CONCAT('mensaje ', seq), 'e', 'r', '2024-01-02 03:04:05' "
      "FROM seq_1_to_10000");
  Cloud.sincronizar_chats();
  EXPECT_EQ(Query("nubalink", "SELECT COUNT(*), MIN(id), MAX(id) FROM chat_app"),
            (Filas{{"10000", "1", "10000"}}));
}
