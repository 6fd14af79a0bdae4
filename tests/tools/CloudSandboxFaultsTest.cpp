// The cloud sandbox's faults aimed at one statement, as the engine's fault table uses them: the
// N-th statement holding a text gets the fault and the others are answered normally, and the
// pages, notices and lost connections are those of real web servers (Apache 2.4 and nginx 1.22
// in Debian's defaults, PHP with display_errors on).
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "common/Base64.h"
#include "platform/net/HttpRequest.h"
#include "tests/support/CloudSandbox.h"
#include "tests/support/Program.h"
#include "tests/support/School.h"
#include "tests/support/TestServer.h"

using namespace nuba_test;
using Filas = std::vector<std::vector<std::string>>;

namespace {

struct Respuesta {
  bool completa = false;
  long estado = 0;
  std::string cuerpo;
};

// One statement sent as the engine sends it: Base64 in parameter "c" of a GET; `relleno` more
// characters on the request line.
Respuesta Envia(CloudSandbox& nube, const std::string& sentencia, size_t relleno = 0) {
  std::string c = Base64().Encode(sentencia);
  for (size_t p; (p = c.find("\r\n")) != std::string::npos;) c.erase(p, 2);
  platform::net::HttpRequest peticion;
  EXPECT_TRUE(peticion.Open("test", nube.Address(), false, "GET",
                            "/android/x.php?c=" + c + "&r=" + std::string(relleno, 'r'),
                            "HTTP/1.0"));
  peticion.SetTimeouts(5000, 5000, 5000);
  Respuesta r;
  r.completa = peticion.Send();
  r.estado = peticion.StatusCode();
  char buffer[4096];
  for (size_t n; r.completa && (n = peticion.ReadBody(buffer, sizeof buffer)) > 0;)
    r.cuerpo.append(buffer, n);
  return r;
}

class CloudSandboxFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    NUBA_REQUIRE_SERVER();
    school_ = std::make_unique<School>();
    nube_ = CloudFor(*school_);
  }
  Filas Mensajes() {
    return AdminQuery("SELECT mensaje FROM chat_app ORDER BY id", school_->Db("Cloud"));
  }
  std::unique_ptr<School> school_;
  std::unique_ptr<CloudSandbox> nube_;
};

}  // namespace

TEST_F(CloudSandboxFaults, OnlyTheChosenOccurrenceOfATextMeetsTheFault) {
  nube_->Control("fault_for=INSERT%20INTO%20chat_app&fault_at=2&status=503&body=html&run=0");
  const std::string insercion = "INSERT INTO chat_app (id_autoescuela, mensaje) VALUES (7, ";
  EXPECT_EQ(Envia(*nube_, "SELECT 1").estado, 200);
  EXPECT_EQ(Envia(*nube_, insercion + "'uno')").estado, 200);
  const Respuesta segunda = Envia(*nube_, insercion + "'dos')");
  EXPECT_EQ(segunda.estado, 503);
  EXPECT_NE(segunda.cuerpo.find("<title>503 Service Unavailable</title>"), std::string::npos)
      << segunda.cuerpo;
  EXPECT_NE(segunda.cuerpo.find("Apache/2.4"), std::string::npos);
  EXPECT_EQ(Envia(*nube_, insercion + "'tres')").estado, 200);  // the fault is over
  EXPECT_EQ(Mensajes(), (Filas{{"uno"}, {"tres"}}));
  EXPECT_EQ(nube_->Hits(), 1);

  // Without fault_at every statement holding the text meets it, as a refusal of a row's data.
  nube_->Control("fault_for='cuatro'&status=500&body=html&run=0");
  for (int i = 0; i < 2; ++i) EXPECT_EQ(Envia(*nube_, insercion + "'cuatro')").estado, 500);
  EXPECT_EQ(Envia(*nube_, insercion + "'cinco')").estado, 200);
  EXPECT_EQ(nube_->Hits(), 3);
}

TEST_F(CloudSandboxFaults, AnswersAsRealWebServersDo) {
  // A PHP notice before the Base64 of the reply, the statement run.
  nube_->Control("body=notice");
  Respuesta r = Envia(*nube_, "INSERT INTO chat_app (id_autoescuela, mensaje) VALUES (7, 'uno')");
  EXPECT_EQ(r.estado, 200);
  EXPECT_EQ(r.cuerpo.rfind("<br />\n<b>Notice</b>:  ", 0), 0u) << r.cuerpo;
  EXPECT_EQ(r.cuerpo.substr(r.cuerpo.find("<br />\n", 6) + 7), Base64().Encode("[]"));
  EXPECT_EQ(Mensajes(), (Filas{{"uno"}}));

  // A request line over the bound: each server's 414 page, nothing run.
  struct Caso {
    const char* servidor;
    const char* titulo;
    const char* firma;
  } casos[] = {{"apache", "<title>414 Request-URI Too Long</title>", "Apache/2.4"},
               {"nginx", "<title>414 Request-URI Too Large</title>", "nginx/1.22"}};
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.servidor);
    nube_->Control(std::string("body=normal&max_request_line=8190&web_server=") + c.servidor);
    EXPECT_EQ(Envia(*nube_, "SELECT 1", 8000).estado, 200);
    r = Envia(*nube_, "INSERT INTO chat_app (id_autoescuela, mensaje) VALUES (7, 'no')", 8200);
    EXPECT_EQ(r.estado, 414);
    EXPECT_NE(r.cuerpo.find(c.titulo), std::string::npos) << r.cuerpo;
    EXPECT_NE(r.cuerpo.find(c.firma), std::string::npos) << r.cuerpo;
  }
  EXPECT_EQ(Mensajes(), (Filas{{"uno"}}));

  // The service going down while it answers: no exchange completes; a statement it ran stays.
  nube_->Control("max_request_line=0&body=drop&run=1");
  r = Envia(*nube_, "INSERT INTO chat_app (id_autoescuela, mensaje) VALUES (7, 'dos')");
  EXPECT_FALSE(r.completa);
  // The connection closes as the process ends: its end is waited for, not assumed.
  EXPECT_TRUE(WaitFor([&] { return !nube_->Up(); }, std::chrono::seconds(30)));
  EXPECT_EQ(Mensajes(), (Filas{{"uno"}, {"dos"}}));
}
