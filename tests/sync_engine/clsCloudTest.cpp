// The engine's remote-SQL request against a bare HTTP server on loopback: the exact request on the
// wire, the encoded statement, GET or POST, the host taken from base_url, the replies of every
// shape and status, the resends after 401 and 407, time-outs and a server that is not there.
#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>

#include "common/Base64.h"
#include "platform/Error.h"
#include "platform/net/HttpRequest.h"
#include "program_state/Ajustes.h"
#include "program_state/Globales.h"
#include "sync_engine/clsCloud.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/RawHttpServer.h"
#include "tests/support/TempFolder.h"

using namespace nuba_test;

// The request steps that the engine keeps private.
struct clsCloudPruebas {
  static RespuestaRemota Peticion(clsCloud& c, const std::string& ruta, const std::string& metodo,
                                  const std::string& parametros) {
    return c.PeticionHttp(ruta, metodo, parametros);
  }
  static void NuevoTick(clsCloud& c) { c.NuevoTick(); }
  static bool ConsultaCabecera(clsCloud& c, const platform::net::HttpRequest& peticion,
                               const std::string& texto, int nivel) {
    return c.ConsultaCabecera(peticion, texto, nivel);
  }
};

namespace {

std::string Body(const std::string& json) {
  std::string b = Base64().Encode(json);
  for (size_t p; (p = b.find("%2B")) != std::string::npos;) b.replace(p, 3, "+");
  return b;
}

class Request : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProgramState();
    WriteFile(folder_.File("Nubalink.ini"), "CuentaHttp = cuenta\n");
    AjustesPrograma().Carga(folder_.File("Nubalink.ini"));
    cloud_.accion = "/android/test_encrypt_new.php";
    Programa.token_api = "tok";
  }
  void TearDown() override { ResetProgramState(); }

  // The first line of a recorded request, and the value of parameter c in it.
  static std::string RequestLine(const std::string& request) {
    return request.substr(0, request.find("\r\n"));
  }
  static std::string Parametro(const std::string& request) {
    const std::string line = RequestLine(request);
    const size_t c = line.find("?c=");
    return line.substr(c + 3, line.rfind(" HTTP/") - c - 3);
  }

  TempFolder folder_;
  clsCloud cloud_;
};

}  // namespace

TEST_F(Request, ConsultaRemotaSendsAGetWithTheExactHeadersInHttp10) {
  RawHttpServer server({RawHttpServer::Reply(200, Body("[]"))});
  cloud_.base_url = server.Address();
  const RespuestaRemota r = cloud_.ConsultaRemota("SELECT 1");
  ASSERT_EQ(server.Requests().size(), 1u);
  const std::string req = server.Requests()[0];
  EXPECT_EQ(RequestLine(req),
            "GET /android/test_encrypt_new.php?c=" + Base64().Encode("SELECT 1") + " HTTP/1.0");
  for (const char* header :
       {"\r\nUser-Agent: http sample\r\n", "\r\nAccept-Language: en\r\n",
        "\r\nConnection: Keep-Alive\r\n", "\r\nContent-Type:application/x-www-form-urlencoded\r\n",
        "\r\nHost: 127.0.0.1:"})
    EXPECT_NE(req.find(header), std::string::npos) << header << " in " << req;
  EXPECT_EQ(req.find("\r\nAccept:"), std::string::npos) << req;  // no accepted types
  EXPECT_EQ(req.find("Authorization"), std::string::npos);
  EXPECT_TRUE(r.entregada);
  ASSERT_TRUE(r.respuesta && r.respuesta->EsLista());
  EXPECT_EQ(r.respuesta->Lista().Count(), 0);
}

TEST_F(Request, TheEncodedStatementKeepsItsLineBreaksPercentEncoded) {
  struct Caso {
    std::string sentencia;
    std::string parametro;  // as it stands on the request line
  };
  const std::string a72 = Base64().Encode(std::string(54, 'a')).substr(0, 72);
  const Caso casos[] = {
      // 54 characters fill one line of 72 and end with its line break.
      {std::string(54, 'a'), a72 + "%0D%0A"},
      // 55 characters: a second line of 4, with the padding.
      {std::string(55, 'a'), a72 + "%0D%0AYQ=="},
      // "+" goes as "%2B"; "/" and "=" unchanged.
      {">>>", "Pj4%2B"},
      {"???", "Pz8/"},
      {"a", "YQ=="},
  };
  RawHttpServer server({RawHttpServer::Reply(200, "")});
  cloud_.base_url = server.Address();
  for (const Caso& caso : casos) cloud_.ConsultaRemota(caso.sentencia);
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), std::size(casos));
  for (size_t i = 0; i < requests.size(); ++i)
    EXPECT_EQ(Parametro(requests[i]), casos[i].parametro) << casos[i].sentencia;
}

TEST_F(Request, OnlyGetAndPutInLowerCaseSendAGet) {
  struct Caso {
    const char* metodo;
    std::string linea;
    std::string cuerpo;
  };
  const Caso casos[] = {
      {"get", "GET /ruta?c=YQ== HTTP/1.0", ""},
      {"put", "GET /ruta?c=YQ== HTTP/1.0", ""},
      {"GET", "POST /ruta HTTP/1.0", "c=YQ=="},
      {"post", "POST /ruta HTTP/1.0", "c=YQ=="},
  };
  RawHttpServer server({RawHttpServer::Reply(200, "")});
  cloud_.base_url = server.Address();
  for (const Caso& caso : casos) clsCloudPruebas::Peticion(cloud_, "/ruta", caso.metodo, "c=YQ==");
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), std::size(casos));
  for (size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(RequestLine(requests[i]), casos[i].linea) << casos[i].metodo;
    EXPECT_EQ(requests[i].substr(requests[i].find("\r\n\r\n") + 4), casos[i].cuerpo)
        << casos[i].metodo;
  }
}

TEST_F(Request, ThePathOfBaseUrlIsNotUsed) {
  RawHttpServer server({RawHttpServer::Reply(200, "")});
  cloud_.base_url = server.Address() + "/prefijo/otro";
  cloud_.ConsultaRemota("SELECT 1");
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(RequestLine(server.Requests()[0]).rfind("GET /android/test_encrypt_new.php?c=", 0), 0u);
}

// The status decides first: a body is read only under 2xx. Outside 2xx the status is the whole
// answer, whatever the body holds: the HTML page a web server sends with 413, 414 or 431 (the
// statement can never go through) or with any other status (not delivered) is never decoded. A
// 2xx body that is not Base64 (a notice printed before it) is no reply, never an error.
TEST_F(Request, TheStatusDecidesBeforeTheBodyIsRead) {
  struct Caso {
    int status;
    std::string cuerpo;
    bool entregada;
    int items;  // -1: no reply
    std::string primero;
    bool demasiado_grande = false;
  };
  const std::string largo(5000, 'x');  // a body of several 2048-byte pieces
  const std::string pagina =
      "<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\">\n<html><head>\n<title>414 "
      "Request-URI Too Long</title>\n</head><body>\n<h1>Request-URI Too "
      "Long</h1>\n</body></html>\n";
  const std::string aviso = "<br />\n<b>Notice</b>:  Undefined index: x in /var/www/s.php<br />\n";
  const Caso casos[] = {
      {200, "", true, -1, ""},
      {200, Body("delete-exito"), true, 1, "delete-exito"},
      {200, Body("[]"), true, 0, ""},
      {200, Body("[{\"id\": 7, \"nombre\": \"" + largo + "\"}]"), true, 1, ""},
      {500, Body("[\"uno\", \"dos\"]"), false, -1, ""},       // the status says it: not read
      {200, Body("<html>no es JSON</html>"), false, -1, ""},  // an error page is no delivery
      {200, "abcde", false, -1, ""},                          // not Base64: no reply
      {200, aviso + Body("[]"), false, -1, ""},               // a notice before the Base64
      {200, pagina, false, -1, ""},
      {299, Body("[]"), true, 0, ""},
      {300, Body("[]"), false, -1, ""},
      {404, "", false, -1, ""},
      {204, "", true, -1, ""},
      {503, pagina, false, -1, ""},
      {413, pagina, false, -1, "", true},
      {414, pagina, false, -1, "", true},
      {431, pagina, false, -1, "", true},
      {414, "", false, -1, "", true},
      {414, Body("[]"), false, -1, "", true},
  };
  for (const Caso& caso : casos) {
    RawHttpServer server({RawHttpServer::Reply(caso.status, caso.cuerpo)});
    cloud_.base_url = server.Address();
    SCOPED_TRACE(std::to_string(caso.status) + " " + caso.cuerpo.substr(0, 40));
    RespuestaRemota r;
    try {
      r = cloud_.ConsultaRemota("SELECT 1");
    } catch (const platform::Error& e) {
      ADD_FAILURE() << e.Description();
      continue;
    }
    EXPECT_EQ(r.entregada, caso.entregada);
    EXPECT_EQ(r.estado, caso.status);
    EXPECT_EQ(r.DemasiadoGrande(), caso.demasiado_grande);
    EXPECT_EQ(cloud_.DemasiadoGrande(), caso.demasiado_grande);
    if (caso.items < 0) {
      EXPECT_FALSE(r.respuesta.has_value());
      continue;
    }
    ASSERT_TRUE(r.respuesta && r.respuesta->EsLista());
    EXPECT_EQ(r.respuesta->Lista().Count(), caso.items);
    if (!caso.primero.empty()) {
      EXPECT_EQ(r.respuesta->Lista().Item(1).Texto(), caso.primero);
    }
    if (caso.cuerpo.size() > 4096) {
      EXPECT_EQ(r.respuesta->Lista().Item(1).Objeto().Item("nombre").Texto(), largo);
    }
  }
}

// An error status never fails for the size of its page: the status stands, however large the
// body that comes with it (a 2xx body over the bound is a failed request, as shown below).
TEST_F(Request, AnErrorPageLargerThanTheBoundStillGivesItsStatus) {
  cloud_.tamano_maximo_respuesta = 1000;
  RawHttpServer server({RawHttpServer::Reply(414, "<html>" + std::string(5000, 'x') + "</html>")});
  cloud_.base_url = server.Address();
  const RespuestaRemota r = cloud_.ConsultaRemota("SELECT 1");
  EXPECT_EQ(r.estado, 414);
  EXPECT_TRUE(r.DemasiadoGrande());
}

// A body that ends early (HTTP/1.0 without a length: the service closed the connection) is no
// reply and no delivery, whatever the reader kept of it. A row holding a value that does not read
// is a malformed row of a reply that was read whole: the reply is delivered, the row marked.
TEST_F(Request, AReplyCutShortIsNoReplyAndARowThatDoesNotReadIsMarked) {
  const std::string filas = R"([{"id":1,"mensaje":"uno"},{"id":2,"mensaje":"dos"}])";
  const std::string cortadas[] = {
      filas.substr(0, 30),  // cut inside the second row, on a Base64 boundary
      filas.substr(0, filas.size() - 1),
      R"([{"id":1,"mensaje":"trunc)",
      R"([{"id":1,"n":-1e400},{"id":2)",
  };
  for (const std::string& json : cortadas) {
    SCOPED_TRACE(json);
    RawHttpServer server({"HTTP/1.0 200 OK\r\n\r\n" + Body(json)});
    cloud_.base_url = server.Address();
    const RespuestaRemota r = cloud_.ConsultaRemota("SELECT * FROM chat_app");
    EXPECT_FALSE(r.entregada);
    EXPECT_FALSE(r.respuesta.has_value());
  }
  for (const std::string json :
       {R"([{"id":1,"n":-1e400},{"id":2}])", R"([{"id":1,"n":1-2},{"id":2}])"}) {
    SCOPED_TRACE(json);
    RawHttpServer server({"HTTP/1.0 200 OK\r\n\r\n" + Body(json)});
    cloud_.base_url = server.Address();
    const RespuestaRemota r = cloud_.ConsultaRemota("SELECT * FROM chat_app");
    EXPECT_TRUE(r.entregada);
    ASSERT_TRUE(r.respuesta && r.respuesta->EsLista());
    ASSERT_EQ(r.respuesta->Lista().Count(), 2);
    EXPECT_TRUE(r.respuesta->Lista().Item(1).Incompleto());
    EXPECT_FALSE(r.respuesta->Lista().Item(2).Incompleto());
  }
  // The whole reply, also without a length, is read.
  RawHttpServer server({"HTTP/1.0 200 OK\r\n\r\n" + Body(filas)});
  cloud_.base_url = server.Address();
  const RespuestaRemota r = cloud_.ConsultaRemota("SELECT * FROM chat_app");
  EXPECT_TRUE(r.entregada);
  ASSERT_TRUE(r.respuesta && r.respuesta->EsLista());
  EXPECT_EQ(r.respuesta->Lista().Count(), 2);
}

TEST_F(Request, A401IsAnsweredOnceWithTheAccountAndASecondClearsTheApiToken) {
  const std::string challenge =
      "HTTP/1.0 401 X\r\nWWW-Authenticate: Basic realm=\"r\"\r\nContent-Length: 0\r\n\r\n";
  const std::string second401 =
      "HTTP/1.0 401 X\r\nWWW-Authenticate: Basic realm=\"r\"\r\n"
      "Content-Length: " +
      std::to_string(Body("[\"no\"]").size()) + "\r\n\r\n" + Body("[\"no\"]");
  {
    RawHttpServer server({challenge, RawHttpServer::Reply(200, Body("[\"si\"]"))});
    cloud_.base_url = server.Address();
    const RespuestaRemota r = cloud_.ConsultaRemota("SELECT 1");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].find("Authorization"), std::string::npos);
    EXPECT_NE(requests[1].find("Authorization: Basic " + Base64().Encode("cuenta:cuenta")),
              std::string::npos)
        << requests[1];
    EXPECT_TRUE(r.entregada);
    EXPECT_EQ(r.respuesta->Lista().Item(1).Texto(), "si");
    EXPECT_EQ(Programa.token_api, "tok");
  }
  {
    RawHttpServer server({challenge, second401});
    cloud_.base_url = server.Address();
    const RespuestaRemota r = cloud_.ConsultaRemota("SELECT 1");
    EXPECT_EQ(server.Requests().size(), 2u);
    EXPECT_FALSE(r.entregada);
    EXPECT_EQ(r.estado, 401);
    EXPECT_FALSE(r.respuesta.has_value());  // the status decides: the second body is not read
    EXPECT_EQ(Programa.token_api, "");
  }
}

TEST_F(Request, A407IsAnsweredOnceAndTheSecondIsTheAnswer) {
  const std::string proxy =
      "HTTP/1.0 407 X\r\nProxy-Authenticate: Basic realm=\"p\"\r\n"
      "Content-Length: " +
      std::to_string(Body("[1]").size()) + "\r\n\r\n" + Body("[1]");
  RawHttpServer server({proxy});
  cloud_.base_url = server.Address();
  const RespuestaRemota r = cloud_.ConsultaRemota("SELECT 1");
  EXPECT_EQ(server.Requests().size(), 2u);
  EXPECT_FALSE(r.entregada);
  EXPECT_EQ(r.estado, 407);
  EXPECT_FALSE(r.respuesta.has_value());
  EXPECT_EQ(Programa.token_api, "tok");  // only a second 401 clears it
}

TEST_F(Request, A401WithoutTheAccountSettingIsAConfigurationError) {
  WriteFile(folder_.File("Nubalink.ini"), "\n");
  AjustesPrograma().Carga(folder_.File("Nubalink.ini"));
  RawHttpServer server({"HTTP/1.0 401 X\r\nContent-Length: 0\r\n\r\n"});
  cloud_.base_url = server.Address();
  try {
    cloud_.ConsultaRemota("SELECT 1");
    FAIL() << "no error";
  } catch (const platform::Error& e) {
    EXPECT_EQ(e.Number(), Ajustes::kErrAjusteFalta);
    EXPECT_NE(e.Description().find("CuentaHttp"), std::string::npos);
  }
}

TEST_F(Request, NoServerOrASilentOneGivesNoReply) {
  {
    // A port that nobody listens on: the server's own, once it is gone.
    std::string address;
    {
      RawHttpServer gone({RawHttpServer::Reply(200, "")});
      address = gone.Address();
    }
    cloud_.base_url = address;
    const RespuestaRemota r = cloud_.ConsultaRemota("SELECT 1");
    EXPECT_FALSE(r.entregada);
    EXPECT_FALSE(r.respuesta.has_value());
  }
  {
    // An answer later than the receive time-out, by more than a loaded machine's delays.
    RawHttpServer slow({RawHttpServer::Reply(200, Body("[]"))}, 2500);
    cloud_.base_url = slow.Address();
    cloud_.tiempo_espera_ms = 200;
    const auto start = std::chrono::steady_clock::now();
    const RespuestaRemota r = cloud_.ConsultaRemota("SELECT 1");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
    EXPECT_FALSE(r.entregada);
    EXPECT_FALSE(r.respuesta.has_value());
  }
  {
    cloud_.base_url = "host with blanks";
    EXPECT_FALSE(cloud_.ConsultaRemota("SELECT 1").respuesta.has_value());
  }
}

TEST_F(Request, TestSendsToTheOlderScriptAndGivesTheFirstItem) {
  RawHttpServer server({RawHttpServer::Reply(200, Body("[\"hola\", \"adios\"]")),
                        RawHttpServer::Reply(200, Body("[5, \"adios\"]")),
                        RawHttpServer::Reply(200, Body("[]")), RawHttpServer::Reply(200, "")});
  cloud_.base_url = server.Address();
  EXPECT_EQ(cloud_.test("abc"), "hola");
  EXPECT_EQ(cloud_.test("abc"), "5");                 // a number as its text
  EXPECT_THROW(cloud_.test("abc"), platform::Error);  // no items
  EXPECT_THROW(cloud_.test("abc"), platform::Error);  // no reply
  ASSERT_EQ(server.Requests().size(), 4u);
  EXPECT_EQ(RequestLine(server.Requests()[0]), "GET /android/test_encrypt.php?c=YWJj HTTP/1.0");
}

// A reply over the size bound is a failed request, noted in cloud_log once per tick; one at the
// bound is read.
TEST_F(Request, AReplyOverTheSizeBoundIsAFailedRequestLoggedOncePerTick) {
  const std::string rows = Body("[\"" + std::string(3000, 'x') + "\"]");
  RawHttpServer server({RawHttpServer::Reply(200, rows)});
  cloud_.base_url = server.Address();
  RegistroCiclo.Abre(folder_.File("cloud_log"));
  cloud_.tamano_maximo_respuesta = rows.size();
  EXPECT_TRUE(cloud_.ConsultaRemota("SELECT 1").respuesta.has_value());

  cloud_.tamano_maximo_respuesta = rows.size() - 1;
  for (int tick = 0; tick < 2; ++tick) {
    clsCloudPruebas::NuevoTick(cloud_);
    for (int i = 0; i < 3; ++i) {
      const RespuestaRemota r = cloud_.ConsultaRemota("SELECT 1");
      EXPECT_FALSE(r.entregada);
      EXPECT_FALSE(r.respuesta.has_value());
    }
  }
  RegistroCiclo.Cierra();
  // Each tick: the reason, and the statement that it left undelivered.
  const std::string line = "Respuesta del servicio web descartada: supera los " +
                           std::to_string(rows.size() - 1) + " bytes\r\n" +
                           "Sentencia no entregada: ?: sin respuesta\r\n";
  EXPECT_EQ(ReadFile(folder_.File("cloud_log")), line + line);
}

// A request that gets no reply is noted in cloud_log once per tick, with what made it fail, so a
// service that stopped answering shows in the log.
TEST_F(Request, ARequestWithoutReplyIsLoggedOncePerTick) {
  std::string address;
  {
    RawHttpServer gone({RawHttpServer::Reply(200, "")});
    address = gone.Address();
  }
  cloud_.base_url = address;
  RegistroCiclo.Abre(folder_.File("cloud_log"));
  for (int tick = 0; tick < 2; ++tick) {
    clsCloudPruebas::NuevoTick(cloud_);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(cloud_.ConsultaRemota("SELECT 1").entregada);
  }
  RegistroCiclo.Cierra();
  const std::string log = ReadFile(folder_.File("cloud_log"));
  const std::string prefix = "Sin respuesta del servicio web: ";
  const std::string nota = "\r\nSentencia no entregada: ?: sin respuesta\r\n";
  ASSERT_EQ(log.rfind(prefix, 0), 0u) << log;
  const size_t second = log.find(prefix, prefix.size());
  ASSERT_NE(second, std::string::npos) << log;
  EXPECT_EQ(log.find(prefix, second + prefix.size()), std::string::npos) << log;
  // Each tick: the reason, then the statement that it left undelivered.
  EXPECT_EQ(log.substr(second - nota.size(), nota.size()), nota) << log;
  EXPECT_EQ(log.substr(log.size() - nota.size()), nota) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 4) << log;
}

// A statement that was not delivered (an error status, a body that is not JSON) is noted with
// the table, the record's id and the status: once per tick for the same statement, again on the
// next tick. The statement itself, which may hold a password, is never written.
TEST_F(Request, AStatementNotDeliveredIsNotedOncePerTickWithItsTableIdAndStatus) {
  const std::string fila = Body("[]");
  RawHttpServer server({RawHttpServer::Reply(500, fila), RawHttpServer::Reply(500, fila),
                        RawHttpServer::Reply(500, fila), RawHttpServer::Reply(500, fila),
                        RawHttpServer::Reply(200, Body("<html>error</html>")),
                        RawHttpServer::Reply(200, fila)});
  cloud_.base_url = server.Address();
  RegistroCiclo.Abre(folder_.File("cloud_log"));
  const std::string insercion = "INSERT INTO usuarios(id, password) VALUES(5, 'secreto')";
  clsCloudPruebas::NuevoTick(cloud_);
  EXPECT_FALSE(cloud_.ConsultaRemota(insercion, "usuarios", "5").entregada);
  EXPECT_FALSE(cloud_.ConsultaRemota(insercion, "usuarios", "5").entregada);
  EXPECT_FALSE(
      cloud_.ConsultaRemota("DELETE FROM usuarios WHERE id = 6", "usuarios", "6").entregada);
  clsCloudPruebas::NuevoTick(cloud_);
  EXPECT_FALSE(cloud_.ConsultaRemota(insercion, "usuarios", "5").entregada);
  EXPECT_FALSE(cloud_.ConsultaRemota("SELECT * FROM chat_app", "chat_app").entregada);
  EXPECT_TRUE(cloud_.ConsultaRemota("SELECT * FROM chat_app", "chat_app").entregada);
  RegistroCiclo.Cierra();
  EXPECT_EQ(ReadFile(folder_.File("cloud_log")),
            "Sentencia no entregada: usuarios id 5: estado 500\r\n"
            "Sentencia no entregada: usuarios id 6: estado 500\r\n"
            "Sentencia no entregada: usuarios id 5: estado 500\r\n"
            "Sentencia no entregada: chat_app: estado 200, la respuesta no es JSON\r\n");
}

// A reply header can be read at each information level when it is there and fits the 1024-character
// buffer; a missing one, one too long, an unknown level and a request without reply cannot.
TEST_F(Request, ReplyHeadersAreReadByInformationLevel) {
  const std::string largo(1100, 'x');
  RawHttpServer server({"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nX-Corta: si\r\nX-Larga: " +
                        largo + "\r\nContent-Length: 2\r\n\r\nok"});
  platform::net::HttpRequest peticion;
  ASSERT_TRUE(peticion.Open("http sample", server.Address(), false, "GET", "/", "HTTP/1.0"));
  EXPECT_FALSE(clsCloudPruebas::ConsultaCabecera(cloud_, peticion, "", 19));  // no reply yet
  ASSERT_TRUE(peticion.Send());
  const struct {
    int nivel;
    const char* texto;
    bool leida;
  } casos[] = {
      {1, "", true},                // Content-Type
      {5, "", true},                // Content-Length
      {19, "", true},               // the status
      {19 | 0x20000000, "", true},  // the same, asked for as a number
      {22, "", false},              // every header, longer than the buffer here
      {65, "X-Corta:", true},       // a header named by the text
      {65, "X-Larga:", false},      // too long for the buffer
      {65, "X-Falta:", false},      // not in the reply
      {7, "", false},               // a level nobody answers
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(std::to_string(c.nivel) + " " + c.texto);
    EXPECT_EQ(clsCloudPruebas::ConsultaCabecera(cloud_, peticion, c.texto, c.nivel), c.leida);
  }
}

// The time-outs count silence; a reply that trickles in is bounded by the whole request's time.
TEST_F(Request, AReplyThatTricklesInEndsOnTheOverallBound) {
  // Trickled whole, the reply would take about 10 s: far beyond the bound and its margin.
  RawHttpServer server({RawHttpServer::Reply(200, Body("[\"" + std::string(360, 'x') + "\"]"))}, 0,
                       20);
  cloud_.base_url = server.Address();
  cloud_.tiempo_espera_ms = 500;
  cloud_.tiempo_total_ms = 800;
  const auto start = std::chrono::steady_clock::now();
  const RespuestaRemota r = cloud_.ConsultaRemota("SELECT 1");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4000));
  EXPECT_FALSE(r.entregada);
  EXPECT_FALSE(r.respuesta.has_value());
}
