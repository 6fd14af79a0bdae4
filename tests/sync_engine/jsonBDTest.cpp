// The exam-results API client against the HTTPS API sandbox on loopback: every operation, the
// login that keeps its token in escuela.mdb, values that reach the server as the same text, the
// path prefix, the fault switches, and certificates that must be refused.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "common/SQL.h"
#include "platform/Error.h"
#include "platform/net/HttpRequest.h"
#include "platform/os/Files.h"
#include "program_state/Ajustes.h"
#include "program_state/Globales.h"
#include "sync_engine/jsonBD.h"
#include "tests/support/ApiSandbox.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/Scoped.h"
#include "tests/support/TempFolder.h"

using namespace nuba_test;

// The private routines that the tests reach.
struct jsonBDPruebas {
  static void BorraToken(jsonBD& c) { c.BorraToken(); }
  static void CadenaABytes(jsonBD& c, std::vector<unsigned char>& b, const std::string& t) {
    c.CadenaABytes(b, t);
  }
  static std::optional<ValorJson> Peticion(jsonBD& c, const std::string& ruta,
                                           const std::string& metodo, const std::string& p) {
    return c.PeticionHttp(ruta, metodo, p);
  }
};

namespace {

// Every character that a form or a path could take for a separator or an escape.
const std::string kRaro = "a&b=c+d%e/f g?h#i";
const std::string kCuenta = "prog 1&x=y";

class Api : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProgramState();
    platform::os::SetProgramFolder(folder_.Path());
    WriteFile(folder_.File("Nubalink.ini"),
              "CuentaHttp = cuenta\nCertificadosCA = " + ApiSandbox::CaFile() + "\n");
    AjustesPrograma().Carga(folder_.File("Nubalink.ini"));
    // escuela.mdb with two TipoServidor rows: login writes every one.
    const std::string mdb = folder_.File("escuela.mdb");
    WriteFile(mdb, "");
    Connection c;
    c.ConnectionString = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + mdb + ";";
    c.Open();
    c.Execute(
        "CREATE TABLE TipoServidor (Tipo INTEGER, Ruta TEXT(255), password TEXT(100), "
        "token TEXT(100))");
    c.Execute("INSERT INTO TipoServidor (Tipo, Ruta, token) VALUES (1, 'a', 'viejo')");
    c.Execute("INSERT INTO TipoServidor (Tipo, Ruta, token) VALUES (2, 'b', 'viejo')");
    c.Close();
    api_.usuario = kCuenta;
    api_.password = kRaro + "'\\";
    Programa.token_api = "tok-arranque";
  }
  void TearDown() override { ResetProgramState(); }

  std::unique_ptr<ApiSandbox> Start(std::vector<std::string> switches = {},
                                    ApiCertificate cert = ApiCertificate::kGood) {
    auto s = std::make_unique<ApiSandbox>(kCuenta, kRaro + "'\\", std::move(switches), cert);
    api_.base_url = s->Address();
    return s;
  }
  // The (password, token) of each TipoServidor row.
  std::vector<std::pair<std::string, std::string>> Filas() {
    Connection c;
    c.ConnectionString =
        "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + folder_.File("escuela.mdb") + ";";
    c.Open();
    Recordset rs;
    std::vector<std::pair<std::string, std::string>> filas;
    for (Consulta(rs, c, "TipoServidor", "", "", "Tipo"); !rs.EOF(); rs.MoveNext())
      filas.emplace_back(rs.Fields("password").ToTextOrEmpty(), rs.Fields("token").ToTextOrEmpty());
    return filas;
  }

  TempFolder folder_;
  jsonBD api_;
};

}  // namespace

TEST_F(Api, LoginSendsTheAccountEncodedAndKeepsTheTokenEverywhere) {
  auto server = Start();
  ASSERT_TRUE(api_.login());
  EXPECT_EQ(api_.login_token, "tok-1");
  EXPECT_EQ(Programa.token_api, "tok-1");
  // The password written is the one sent, apostrophe and backslash included.
  EXPECT_EQ(Programa.password_api, kRaro + "'\\");
  const std::pair<std::string, std::string> fila{kRaro + "'\\", "tok-1"};
  EXPECT_EQ(Filas(), (std::vector{fila, fila}));
  // A second login: the second token everywhere.
  ASSERT_TRUE(api_.login());
  EXPECT_EQ(api_.login_token, "tok-2");
  EXPECT_EQ(Programa.token_api, "tok-2");
  EXPECT_EQ(Filas()[1].second, "tok-2");
  const auto requests = server->Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].substr(0, requests[0].find('\t')), "POST /users/login");
}

TEST_F(Api, ARefusedLoginChangesNothing) {
  struct Caso {
    const char* nombre;
    std::vector<std::string> switches;
    std::string password;
  };
  const Caso casos[] = {
      {"wrong password", {}, "otra"},
      {"error member", {"--fault", "login-error"}, kRaro + "'\\"},
      {"array", {"--fault", "array"}, kRaro + "'\\"},
      {"not JSON", {"--fault", "not-json"}, kRaro + "'\\"},
      {"cut short", {"--fault", "cut"}, kRaro + "'\\"},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    auto server = Start(caso.switches);
    api_.password = caso.password;
    api_.login_token = "anterior";
    EXPECT_FALSE(api_.login());
    EXPECT_EQ(api_.login_token, "anterior");
    EXPECT_EQ(Programa.token_api, "tok-arranque");
    EXPECT_EQ(Filas()[0], (std::pair<std::string, std::string>{"", "viejo"}));
  }
}

TEST_F(Api, EveryOperationAgainstTheSandbox) {
  auto server = Start({"--user", "7=" + kRaro, "--test", "3=Permiso B", "--question", "12=P-012"});
  ASSERT_TRUE(api_.login());
  // Nothing yet for this user and time.
  EXPECT_EQ(api_.buscar_id_resultado_examen("5", "3", "600", "2024-01-05 10:00", "b"), -1);
  const int32_t id = api_.insertar_resultado_test(
      "user_id=5&test_id=3&time=600&created_at=2024-01-05%2010%3A00", "b");
  EXPECT_EQ(id, 1);
  // The date's apostrophes go, its blank arrives as a blank.
  EXPECT_EQ(api_.buscar_id_resultado_examen("5", "3", "600", "'2024-01-05 10:00'", "b"), id);
  EXPECT_EQ(api_.insertar_respuesta("exam_result_id=1&question_id=12&answer=A", "b"), id);
  EXPECT_EQ(api_.buscar_usuario(kRaro, "b"), 7);
  // An object without the member read is an error for the caller.
  EXPECT_THROW(api_.buscar_usuario("nadie", "b"), platform::Error);
  EXPECT_EQ(api_.buscar_id_question(12, "b"), "P-012");

  const auto test = api_.buscar_test("3", "b");
  ASSERT_TRUE(test && test->EsObjeto());
  EXPECT_EQ(test->Objeto().Item("name").Texto(), "Permiso B");
  const auto resultado = api_.buscar_resultado_test(std::to_string(id), "b");
  ASSERT_TRUE(resultado && resultado->EsObjeto());
  EXPECT_EQ(resultado->Objeto().Item("responses").Lista().Item(1).Texto(), "12=A");

  auto pendientes = api_.test_sin_sincronizar("b");
  ASSERT_TRUE(pendientes && pendientes->EsObjeto());
  EXPECT_EQ(pendientes->Objeto().Item("exam_results").Lista().Count(), 1);
  EXPECT_TRUE(api_.marcar_sincronizado(id, "b").EsVacio());
  pendientes = api_.test_sin_sincronizar("b");
  EXPECT_EQ(pendientes->Objeto().Item("exam_results").Lista().Count(), 0);
  EXPECT_EQ(api_.login_token, "tok-1");

  // The paths and verbs on the wire; the token goes with every one.
  const auto requests = server->Requests();
  ASSERT_EQ(requests.size(), 13u);
  EXPECT_EQ(requests[2].substr(0, requests[2].find('\t')), "POST /api_b/exam_results/");
  EXPECT_EQ(requests[5].substr(0, requests[5].find('?')),
            "GET /api_b/users/" + std::string("a%26b%3Dc%2Bd%25e%2Ff%20g%3Fh%23i"));
  EXPECT_EQ(requests[11].substr(0, requests[11].find('\t')),
            "POST /api_b/exam_results/1/mark_as_synced");
  for (size_t i = 1; i < requests.size(); ++i)
    EXPECT_NE(requests[i].find("auth_token=tok-1"), std::string::npos) << requests[i];
}

TEST_F(Api, ABaseUrlWithAPrefixPutsItBeforeEveryPath) {
  auto server = Start({"--prefix", "/v2/api", "--question", "4=Q4"});
  api_.base_url = server->Address() + "/v2/api";
  ASSERT_TRUE(api_.login());
  EXPECT_EQ(api_.buscar_id_question(4, "x"), "Q4");
  // "put" sends a GET too.
  jsonBDPruebas::Peticion(api_, "/api_x/questions/4", "put", "auth_token=tok-1");
  const auto requests = server->Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].substr(0, requests[0].find('\t')), "POST /v2/api/users/login");
  EXPECT_EQ(requests[1].substr(0, requests[1].find('\t')),
            "GET /v2/api/api_x/questions/4?auth_token=tok-1");
  EXPECT_EQ(requests[2], requests[1]);
  // Without the prefix the same sandbox knows no path.
  api_.base_url = server->Address();
  EXPECT_FALSE(api_.login());
}

// A reply cut short is no reply, even where what came before the cut holds the member read.
TEST_F(Api, RepliesOfAnotherShapeGiveEachOperationsFailureResult) {
  auto server = Start({"--question", "4=Q4", "--user", "7=dni"});
  ASSERT_TRUE(api_.login());
  for (const char* fault : {"array", "not-json", "cut"}) {
    SCOPED_TRACE(fault);
    server->Control(std::string("fault=") + fault);
    EXPECT_EQ(api_.buscar_usuario("x", "b"), -1);
    EXPECT_EQ(api_.buscar_usuario("dni", "b"), -1);
    EXPECT_EQ(api_.insertar_respuesta("exam_result_id=1", "b"), 0);
    EXPECT_EQ(api_.insertar_resultado_test("user_id=1", "b"), 0);
    EXPECT_EQ(api_.buscar_id_question(4, "b"), "");
    EXPECT_EQ(api_.buscar_id_resultado_examen("1", "2", "3", "4", "b"), -1);
    EXPECT_EQ(api_.buscar_test("1", "b").has_value(), std::string(fault) == "array");
  }
  EXPECT_EQ(api_.login_token, "tok-1");
}

// The API's replies are small: a body over the client's own bound (16 MB) is a failed request.
TEST_F(Api, AReplyOverTheSizeBoundIsNoReply) {
  EXPECT_EQ(api_.tamano_maximo_respuesta, size_t{16} << 20);
  auto server = Start();
  api_.tamano_maximo_respuesta = 10;  // the login reply is longer
  EXPECT_FALSE(api_.login());
  EXPECT_EQ(api_.login_token, "");
  api_.tamano_maximo_respuesta = 64;
  EXPECT_TRUE(api_.login());
}

TEST_F(Api, AStatus500MemberEmptiesTheClientsTokenOnlyForTheUnsyncedList) {
  auto server = Start({"--question", "4=Q4"});
  ASSERT_TRUE(api_.login());
  server->Control("fault=500");
  // Other operations leave the token alone.
  EXPECT_TRUE(api_.buscar_test("1", "b").has_value());
  EXPECT_EQ(api_.login_token, "tok-1");
  const auto r = api_.test_sin_sincronizar("b");
  ASSERT_TRUE(r && r->EsObjeto());
  EXPECT_EQ(r->Objeto().Item("status").Numero(), 500);
  EXPECT_EQ(api_.login_token, "");
  EXPECT_EQ(Programa.token_api, "tok-1");
}

// The account answers every challenge; without the setting (it is optional) the answer is an
// empty account, never a configuration fault.
TEST_F(Api, ChallengesAreAnsweredOnceWithTheAccountOrAnEmptyOne) {
  for (const std::string cuenta : {"CuentaHttp = cuenta\n", ""}) {
    SCOPED_TRACE(cuenta.empty() ? "without the account" : "with the account");
    WriteFile(folder_.File("Nubalink.ini"),
              cuenta + "CertificadosCA = " + ApiSandbox::CaFile() + "\n");
    AjustesPrograma().Carga(folder_.File("Nubalink.ini"));
    api_.login_token = "";
    auto server = Start({"--question", "4=Q4"});
    ASSERT_TRUE(api_.login());
    // 401 once: the resend carries the account and gets the answer.
    server->Control("fault=401-once");
    EXPECT_EQ(api_.buscar_id_question(4, "b"), "Q4");
    auto requests = server->Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1], requests[2]);
    EXPECT_EQ(api_.login_token, "tok-1");
    // 401 always: the second body is read, both tokens emptied.
    server->Control("fault=401-always");
    const auto r = jsonBDPruebas::Peticion(api_, "/api_b/questions/4", "get", "auth_token=tok-1");
    ASSERT_TRUE(r && r->EsObjeto());
    EXPECT_EQ(r->Objeto().Item("error").Texto(), "unauthorized");
    EXPECT_EQ(api_.login_token, "");
    EXPECT_EQ(Programa.token_api, "");
    EXPECT_EQ(server->Requests().size(), 5u);
    // 407: answered once too; the tokens stay.
    api_.login_token = "tok-1";
    Programa.token_api = "tok-1";
    server->Control("fault=407");
    // The second 407's body is read: an object without the member asked for.
    EXPECT_THROW(api_.buscar_id_question(4, "b"), platform::Error);
    EXPECT_EQ(server->Requests().size(), 7u);
    EXPECT_EQ(api_.login_token, "tok-1");
    EXPECT_EQ(Programa.token_api, "tok-1");
  }
}

// A private authority given in the settings, under a name with a letter beyond ASCII, is trusted
// in place of the system's store. The system's store is a store of the test's own here (an
// authority in a bundle file and in a folder of hashed certificates, as Debian keeps it).
TEST_F(Api, TheSettingsAuthorityIsTrustedInPlaceOfTheSystemsStore) {
  const std::string almacen = folder_.File("sistema");
  std::filesystem::create_directories(almacen + "/certs");
  std::filesystem::copy_file(ApiSandbox::OtherCaFile(), almacen + "/ca-certificates.crt");
  std::filesystem::copy_file(ApiSandbox::OtherCaFile(), almacen + "/certs/otra.pem");
  ASSERT_EQ(std::system(("openssl rehash '" + almacen + "/certs' 2>/dev/null").c_str()), 0);
  platform::net::SetSystemAuthorities(almacen + "/ca-certificates.crt", almacen + "/certs");
  struct RestauraAlmacen {
    ~RestauraAlmacen() { platform::net::SetSystemAuthorities("", ""); }
  } restaura;
  const std::string privada = folder_.File("autoridad de la formación/ca.pem");
  std::filesystem::create_directories(std::filesystem::path(privada).parent_path());
  std::filesystem::copy_file(ApiSandbox::CaFile(), privada);

  struct Caso {
    const char* nombre;
    bool con_fichero;  // CertificadosCA names the private authority
    ApiCertificate cert;
    bool acepta;
  };
  const Caso casos[] = {
      {"the file's authority", true, ApiCertificate::kGood, true},
      {"the system's authority, a file given", true, ApiCertificate::kOtherAuthority, false},
      {"an authority in neither, a file given", true, ApiCertificate::kThirdAuthority, false},
      {"the system's authority, no file", false, ApiCertificate::kOtherAuthority, true},
      {"the file's authority, no file", false, ApiCertificate::kGood, false},
      {"an authority in neither, no file", false, ApiCertificate::kThirdAuthority, false},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    WriteFile(folder_.File("Nubalink.ini"),
              caso.con_fichero ? "CertificadosCA = " + privada + "\n" : std::string("\n"));
    AjustesPrograma().Carga(folder_.File("Nubalink.ini"));
    auto server = Start({}, caso.cert);
    EXPECT_EQ(api_.login(), caso.acepta);
  }
}

TEST_F(Api, RefusedCertificatesAndSilentServersGiveNoReply) {
  struct Caso {
    const char* nombre;
    ApiCertificate cert;
  };
  for (const Caso& caso : {Caso{"another authority", ApiCertificate::kOtherAuthority},
                           Caso{"expired", ApiCertificate::kExpired},
                           Caso{"another host name", ApiCertificate::kOtherHost}}) {
    SCOPED_TRACE(caso.nombre);
    auto server = Start({"--question", "4=Q4"}, caso.cert);
    EXPECT_FALSE(api_.login());
    api_.login_token = "tok-1";
    EXPECT_EQ(api_.buscar_id_question(4, "b"), "");
    EXPECT_EQ(api_.buscar_usuario("x", "b"), -1);
    EXPECT_EQ(api_.buscar_usuario("dni", "b"), -1);
    EXPECT_FALSE(api_.test_sin_sincronizar("b").has_value());
    EXPECT_EQ(Filas()[0].second, "viejo");
  }
  {
    // Without the private authority the system's authorities do not know the certificate.
    WriteFile(folder_.File("Nubalink.ini"), "CuentaHttp = cuenta\n");
    AjustesPrograma().Carga(folder_.File("Nubalink.ini"));
    auto server = Start();
    EXPECT_FALSE(api_.login());
  }
  {
    WriteFile(folder_.File("Nubalink.ini"), "CertificadosCA = " + ApiSandbox::CaFile() + "\n");
    AjustesPrograma().Carga(folder_.File("Nubalink.ini"));
    // The answer comes well after the time-out, so that a loaded machine cannot blur the two.
    auto server = Start({"--delay-ms", "5000"});
    api_.tiempo_espera_ms = 200;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(api_.login());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3500));
  }
  {
    std::string address;
    {
      auto gone = Start();
      address = gone->Address();
    }
    api_.base_url = address;
    EXPECT_EQ(api_.insertar_respuesta("a=1", "b"), 0);
    EXPECT_FALSE(api_.buscar_resultado_test("1", "b").has_value());
  }
}

TEST_F(Api, BorraTokenEmptiesTheTokenEverywhere) {
  auto server = Start();
  ASSERT_TRUE(api_.login());
  jsonBDPruebas::BorraToken(api_);
  EXPECT_EQ(api_.login_token, "");
  EXPECT_EQ(Programa.token_api, "");
  for (const auto& fila : Filas()) {
    EXPECT_EQ(fila.first, kRaro + "'\\");
    EXPECT_EQ(fila.second, "");
  }
}

TEST_F(Api, LoginEndsTheProgramWhenEscuelaCannotBeOpened) {
  auto server = Start();
  std::filesystem::remove(folder_.File("escuela.mdb"));
  ScopedScriptedFrontEnd ui;
  ScopedEndProgramThrows end;
  EXPECT_THROW(api_.login(), ProgramEnded);
  EXPECT_EQ(ui.front.messages.size(), 1u);
}

TEST_F(Api, CadenaABytesAndTheDocumentCompleteMessage) {
  std::vector<unsigned char> bytes{9};
  jsonBDPruebas::CadenaABytes(api_, bytes, "");
  EXPECT_EQ(bytes, std::vector<unsigned char>{9});  // an empty text leaves the array
  jsonBDPruebas::CadenaABytes(api_, bytes, "a b\xE9");
  EXPECT_EQ(bytes, (std::vector<unsigned char>{'a', '+', 'b', 0xE9}));

  ScopedScriptedFrontEnd ui;
  api_.web_DocumentComplete("<p>Hecho</p>", "https://x/");
  ASSERT_EQ(ui.front.messages.size(), 1u);
  EXPECT_EQ(ui.front.messages[0].text, "<p>Hecho</p>");
}
