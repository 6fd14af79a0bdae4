// A second MariaDB server that offers TLS, for the tests of encrypted connections: started once
// by the first test that asks for it (certificates made with openssl, the server by the tests'
// own sandbox script), stopped when the test program ends.
#pragma once

#include <string>

namespace nuba_test {

struct TlsServer {
  std::string address;  // "127.0.0.1:port"
  std::string user;     // an administrative account
  std::string password;
  std::string ca_file;   // the authority that signed the server's certificate for 127.0.0.1
  std::string other_ca;  // an authority that signed nothing the server shows
};

// The running server; a test fails with the start log when it cannot be started.
const TlsServer& StartTlsServer();

// A certificate authority and a server certificate of it for 127.0.0.1, made in `folder`: ca.pem,
// server-cert.pem, server-key.pem; `authority` is the authority's common name (authorities that
// must be told apart in one store need names of their own). Throws when openssl fails.
void MakeTlsCertificates(const std::string& folder, const std::string& authority = "nuba test CA");
// In a folder made by MakeTlsCertificates, two certificates of its authority that a client must
// refuse, with its server key: expired-cert.pem and otherhost-cert.pem (for otro.example).
void MakeRefusedCertificates(const std::string& folder);

}  // namespace nuba_test
