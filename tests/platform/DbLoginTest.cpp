// The login methods of MariaDB connections: none that hands the password to a server that has not
// proven who it is (a fake server that asks for them records what arrives), and the ordinary
// logins that must still work: native password and ed25519 on the real server, caching SHA-2
// (MySQL 8's, which no Debian server speaks) on the fake one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"
#include "tests/platform/DbTestSupport.h"
#include "tests/support/FakeMySqlServer.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestServer.h"
#include "tests/support/TlsServer.h"

namespace {

using namespace platform::db;
using nuba_test::ErrorOf;
using nuba_test::FakeMySqlServer;

constexpr const char* kPassword = "clave-que-nunca-sale-4711";

std::string Cadena(const std::string& server, const std::string& user, const std::string& password,
                   const std::string& ca = "") {
  std::string text = "DRIVER={MySQL ODBC 3.51 Driver};SERVER=" + QuoteConnectionValue(server) +
                     ";UID=" + QuoteConnectionValue(user) +
                     ";PWD=" + QuoteConnectionValue(password) + ";OPTION=16427";
  if (!ca.empty()) text += ";SSLCA=" + QuoteConnectionValue(ca);
  return text;
}

// An authority and a certificate of it for 127.0.0.1, for the fake server's TLS.
struct Certificates {
  nuba_test::TempFolder folder;
  std::string ca, cert, key;
  Certificates() {
    nuba_test::MakeTlsCertificates(folder.Path());
    ca = folder.File("ca.pem");
    cert = folder.File("server-cert.pem");
    key = folder.File("server-key.pem");
  }
};

const Certificates& TestCertificates() {
  static const Certificates certificates;
  return certificates;
}

std::vector<std::string> With(std::vector<std::string> switches,
                              const std::vector<std::string>& more) {
  switches.insert(switches.end(), more.begin(), more.end());
  return switches;
}

TEST(MariaDbLogin, NoMethodThatWouldHandOverThePasswordIsUsed) {
  const Certificates& certs = TestCertificates();
  const std::vector<std::string> tls = {"--tls-cert", certs.cert, "--tls-key", certs.key};
  const std::vector<std::string> sha2_full = {"--method", "caching_sha2_password", "--sha2",
                                              "full"};
  const struct {
    const char* nombre;
    std::vector<std::string> switches;
  } casos[] = {
      {"the greeting names mysql_clear_password", {"--method", "mysql_clear_password"}},
      {"a switch to mysql_clear_password", {"--switch-to", "mysql_clear_password"}},
      {"a switch to mysql_clear_password over TLS",
       With({"--switch-to", "mysql_clear_password"}, tls)},
      {"a switch to dialog", {"--switch-to", "dialog"}},
      {"a switch to sha256_password", {"--switch-to", "sha256_password"}},
      {"caching_sha2_password's full login without TLS", sha2_full},
      {"caching_sha2_password's full login over TLS without an authority", With(sha2_full, tls)},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    FakeMySqlServer server(kPassword, caso.switches);
    Connection c;
    c.ConnectionString = Cadena(server.Address(), "nuba", kPassword);
    const platform::Error e = ErrorOf([&] { c.Open(); });
    EXPECT_EQ(e.Number(), platform::kErrProviderFailure);
    EXPECT_NE(e.Description().find("no se ha enviado la contrase\361a"), std::string::npos)
        << e.Description();
    EXPECT_EQ(c.State(), adStateClosed);
    EXPECT_EQ(server.Received().find(kPassword), std::string::npos);
  }
}

TEST(MariaDbLogin, CachingSha2LogsInByItsScrambleAndGivesThePasswordOnlyToAVerifiedServer) {
  const Certificates& certs = TestCertificates();
  const std::vector<std::string> tls = {"--tls-cert", certs.cert, "--tls-key", certs.key};
  const std::vector<std::string> sha2 = {"--method", "caching_sha2_password"};
  const struct {
    const char* nombre;
    std::vector<std::string> switches;
    std::string ca;
    bool password_sent;
  } casos[] = {
      {"fast login without TLS", sha2, "", false},
      {"fast login after a switch", {"--switch-to", "caching_sha2_password"}, "", false},
      {"fast login over TLS without an authority", With(sha2, tls), "", false},
      {"fast login over TLS verified by its authority", With(sha2, tls), certs.ca, false},
      {"full login over TLS verified by its authority",
       With({"--method", "caching_sha2_password", "--sha2", "full"}, tls), certs.ca, true},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    FakeMySqlServer server(kPassword, caso.switches);
    Connection c;
    c.ConnectionString = Cadena(server.Address(), "nuba", kPassword, caso.ca);
    const platform::Error e = ErrorOf([&] { c.Open(); });
    ASSERT_EQ(e.Number(), 0) << e.Description();
    EXPECT_EQ(c.State(), adStateOpen);
    c.Close();
    EXPECT_EQ(server.Received().find(kPassword) != std::string::npos, caso.password_sent);
  }
  // A wrong password is refused by the server that checks the scramble: the scramble is real.
  FakeMySqlServer server(kPassword, sha2);
  Connection c;
  c.ConnectionString = Cadena(server.Address(), "nuba", "otra");
  EXPECT_EQ(ErrorOf([&] { c.Open(); }).Number(), platform::kErrProviderFailure);
}

// The ed25519 login method of the test server, installed once for every test program.
void InstallEd25519() {
  const auto active = [] {
    return nuba_test::AdminQuery(
               "SELECT COUNT(*) FROM information_schema.PLUGINS WHERE PLUGIN_NAME = 'ed25519' "
               "AND PLUGIN_STATUS = 'ACTIVE'")
               .at(0)
               .at(0) == "1";
  };
  if (active()) return;
  try {
    nuba_test::AdminExecute("INSTALL SONAME 'auth_ed25519'");
  } catch (const platform::Error&) {
    // Another test program may have installed it meanwhile.
  }
  ASSERT_TRUE(active());
}

TEST(MariaDbLogin, NativePasswordAndEd25519AccountsStillLogIn) {
  NUBA_REQUIRE_SERVER();
  InstallEd25519();
  const std::string password = "Clave; {de} prueba=1 ";
  const struct {
    const char* nombre;
    std::string identified;
  } casos[] = {
      {"mysql_native_password", "IDENTIFIED BY " + nuba_test::Quoted(password)},
      {"ed25519", "IDENTIFIED VIA ed25519 USING PASSWORD(" + nuba_test::Quoted(password) + ")"},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    const std::string user = nuba_test::UniqueUser("login");
    nuba_test::AdminExecute("CREATE USER '" + user + "'@'127.0.0.1' " + caso.identified);
    Connection c;
    c.ConnectionString = Cadena(nuba_test::Server().Address(), user, password);
    const platform::Error e = ErrorOf([&] { c.Open(); });
    EXPECT_EQ(e.Number(), 0) << e.Description();
    if (e.Number() == 0) {
      Recordset rs;
      rs.Open("SELECT CURRENT_USER() AS u", c);
      EXPECT_EQ(rs.Fields("u").ToText(), user + "@127.0.0.1");
      rs.Close();
      c.Close();
    }
    c.ConnectionString = Cadena(nuba_test::Server().Address(), user, "otra");
    const platform::Error wrong = ErrorOf([&] { c.Open(); });
    EXPECT_EQ(wrong.Number(), platform::kErrProviderFailure);
    EXPECT_EQ(wrong.Description().find("no se ha enviado la contrase\361a"), std::string::npos);
    nuba_test::AdminExecute("DROP USER '" + user + "'@'127.0.0.1'");
  }
}

}  // namespace
