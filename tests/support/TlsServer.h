// Second MariaDB servers beside the plain server of scripts/test, each started once by the first
// test that asks for it (by the tests' own sandbox script) and stopped when the test program ends:
// one that offers TLS, for the tests of encrypted connections (certificates made with openssl),
// one that runs NO_BACKSLASH_ESCAPES and one that forces its own character sets, for the tests of
// escaping.
#pragma once

#include <string>

namespace nuba_test {

struct TlsServer {
  std::string address;  // "127.0.0.1:port"
  std::string user;     // an administrative account
  std::string password;
  std::string ca_file;     // the authority that signed the server's certificate for 127.0.0.1
  std::string other_ca;    // an authority that signed nothing the server shows
  std::string plain_user;  // an account without administrative rights, of the same password
};

// The running server; a test fails with the start log when it cannot be started.
const TlsServer& StartTlsServer();

// A server without TLS whose sql_mode is NO_BACKSLASH_ESCAPES (and NO_ENGINE_SUBSTITUTION), as a
// server set up for ANSI-minded clients runs; `address`, `user` and `password` as above.
const TlsServer& StartNoBackslashEscapesServer();

// A server that forces its own character sets on every session, as servers set up for UTF-8 or a
// national set do: it ignores the set the client asks for (character-set-client-handshake=OFF,
// gbk for every session), and its init_connect sets big5 for accounts without administrative
// rights (`plain_user`). Without TLS; `address`, `user` and `password` as above.
const TlsServer& StartForcedCharacterSetServer();

// A certificate authority and a server certificate of it for 127.0.0.1, made in `folder`: ca.pem,
// server-cert.pem, server-key.pem; `authority` is the authority's common name (authorities that
// must be told apart in one store need names of their own). Throws when openssl fails.
void MakeTlsCertificates(const std::string& folder, const std::string& authority = "nuba test CA");
// In a folder made by MakeTlsCertificates, two certificates of its authority that a client must
// refuse, with its server key: expired-cert.pem and otherhost-cert.pem (for otro.example).
void MakeRefusedCertificates(const std::string& folder);

}  // namespace nuba_test
