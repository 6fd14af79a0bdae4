// Encrypted MariaDB connections: TLS wherever the server offers it, and with a certificate
// authority in the connection string, a verified certificate or no connection at all. A second
// server that offers TLS stands beside the plain server of scripts/test.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/Error.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"
#include "tests/platform/DbTestSupport.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestServer.h"
#include "tests/support/TlsServer.h"

namespace {

using namespace platform::db;

std::string CadenaDe(const std::string& server, const std::string& user,
                     const std::string& password, const std::string& ca) {
  std::string text = "DRIVER={MySQL ODBC 3.51 Driver};SERVER=" + server + ";UID=" + user +
                     ";PWD=" + password + ";OPTION=16427";
  if (!ca.empty()) text += ";SSLCA=" + ca;
  return text;
}

// The cipher of an open connection; empty when it runs in clear.
std::string Cipher(Connection& c) {
  Recordset rs;
  rs.Open("SHOW SESSION STATUS LIKE 'Ssl_cipher'", c);
  return rs.Fields(1).ToText();
}

TEST(MariaDbTls, TlsWhereTheServerOffersItAndAVerifiedServerWithAnAuthority) {
  if (!nuba_test::ServerAvailable()) GTEST_SKIP() << "no test MariaDB: run through scripts/test";
  const nuba_test::TlsServer& tls = nuba_test::StartTlsServer();
  const nuba_test::ServerAccount& plain = nuba_test::Server();
  // The authority under a name with a letter beyond ASCII: a path of this machine, as it is.
  nuba_test::TempFolder folder;
  const std::string ca_acento = folder.File("formación/ca.pem");
  std::filesystem::create_directories(folder.File("formación"));
  std::filesystem::copy_file(tls.ca_file, ca_acento);
  struct Caso {
    const char* nombre;
    std::string cadena;
    bool cifrada;  // opened, and over TLS
    bool abre;
  };
  const Caso casos[] = {
      {"TLS offered, no authority", CadenaDe(tls.address, tls.user, tls.password, ""), true, true},
      {"TLS offered, its authority", CadenaDe(tls.address, tls.user, tls.password, tls.ca_file),
       true, true},
      {"TLS offered, its authority under a name with \"ó\"",
       CadenaDe(tls.address, tls.user, tls.password, ca_acento), true, true},
      {"TLS offered, another authority",
       CadenaDe(tls.address, tls.user, tls.password, tls.other_ca), false, false},
      {"no TLS, no authority", CadenaDe(plain.Address(), plain.user, plain.password, ""), false,
       true},
      {"no TLS, an authority", CadenaDe(plain.Address(), plain.user, plain.password, tls.ca_file),
       false, false},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    Connection c;
    c.ConnectionString = caso.cadena;
    const platform::Error e = nuba_test::ErrorOf([&] { c.Open(); });
    if (!caso.abre) {
      EXPECT_EQ(e.Number(), platform::kErrProviderFailure) << e.Description();
      continue;
    }
    ASSERT_EQ(e.Number(), 0) << e.Description();
    EXPECT_EQ(!Cipher(c).empty(), caso.cifrada);
    c.Close();
  }
}

}  // namespace
