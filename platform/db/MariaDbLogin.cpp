// The login methods of MariaDB connections: the list that Connector/C may use, and our
// caching_sha2_password, which gives the server the scramble and never a password it has not
// earned by showing a verified certificate.
#include "platform/db/MariaDbLogin.h"

#include <errmsg.h>
#include <mysql.h>
#include <mysql/plugin_auth.h>
#include <openssl/evp.h>

#include <cstdarg>
#include <cstring>
#include <mutex>

namespace platform::db::detail {
namespace {

// Connector/C's record of an authentication plugin, as mysql/client_plugin.h lays it out (the
// plugin interface is the library's ABI; Debian's copy of that header includes one that the
// package does not ship): the common plugin header, then the login routine.
constexpr int kAuthenticationPlugin = 2;               // MYSQL_CLIENT_AUTHENTICATION_PLUGIN
constexpr unsigned kAuthenticationInterface = 0x0100;  // ..._PLUGIN_INTERFACE_VERSION
struct AuthenticationPlugin {
  int type;
  unsigned interface_version;
  const char* name;
  const char* author;
  const char* desc;
  unsigned version[3];
  const char* license;
  void* mysql_api;
  int (*init)(char*, size_t, int, va_list);
  int (*deinit)();
  int (*options)(const char*, const void*);
  int (*authenticate_user)(MYSQL_PLUGIN_VIO*, MYSQL*);
};

// The caching_sha2_password exchange (MySQL 8): the server's 20-byte nonce, our 32-byte
// scramble, then one byte: 3 when the server knew the account's hash (done), 4 when it wants
// the password itself.
constexpr int kNonceLength = 20;
constexpr int kDigestLength = 32;
constexpr unsigned char kFastLoginDone = 3;
constexpr unsigned char kPasswordWanted = 4;

// Our error on the handle for a full login refused; IsRefusedLoginMethod tells it by number and
// text.
constexpr const char* kRefusedFullLogin =
    "caching_sha2_password: el servidor ha pedido la propia contrase\361a, que solo se da a un "
    "servidor cuyo certificado se ha verificado (SSLCA); no se ha enviado";

bool Sha256(const unsigned char* a, size_t a_length, const unsigned char* b, size_t b_length,
            unsigned char* out) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1 &&
            EVP_DigestUpdate(ctx, a, a_length) == 1 &&
            (b_length == 0 || EVP_DigestUpdate(ctx, b, b_length) == 1) &&
            EVP_DigestFinal_ex(ctx, out, nullptr) == 1;
  EVP_MD_CTX_free(ctx);
  return ok;
}

// The server proved who it is: the link runs over TLS and its certificate was checked against
// the authority of the connection string (the connection fails before the login otherwise). The
// authority must have been given (SSLCA, from CertificadosCAMySQL), not only the library's
// verify option: a library that verifies by default against its own store, or checks a
// self-signed certificate only after the login, would otherwise pass an unproven server.
bool ServerProven(MYSQL* mysql) {
  if (!mysql_get_ssl_cipher(mysql)) return false;
  const char* authority = nullptr;
  if (mysql_get_optionv(mysql, MYSQL_OPT_SSL_CA, &authority) != 0 || !authority || !*authority)
    return false;
  my_bool verify = 0;
  if (mysql_get_optionv(mysql, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &verify) != 0) return false;
  return verify != 0;
}

int CachingSha2Login(MYSQL_PLUGIN_VIO* vio, MYSQL* mysql) {
  unsigned char* packet = nullptr;
  int length = vio->read_packet(vio, &packet);
  if (length < 0) return CR_ERROR;
  // The nonce, with or without its closing NUL.
  if (length != kNonceLength && length != kNonceLength + 1) return CR_SERVER_HANDSHAKE_ERR;
  unsigned char nonce[kNonceLength];
  std::memcpy(nonce, packet, kNonceLength);

  const char* password = mysql->passwd ? mysql->passwd : "";
  const size_t password_length = std::strlen(password);
  if (password_length == 0) return vio->write_packet(vio, nullptr, 0) ? CR_ERROR : CR_OK;

  // XOR(SHA256(pw), SHA256(SHA256(SHA256(pw)), nonce)): proves the password without giving it.
  unsigned char hash[kDigestLength], hash2[kDigestLength], salted[kDigestLength];
  const auto* pw = reinterpret_cast<const unsigned char*>(password);
  if (!Sha256(pw, password_length, nullptr, 0, hash) ||
      !Sha256(hash, kDigestLength, nullptr, 0, hash2) ||
      !Sha256(hash2, kDigestLength, nonce, kNonceLength, salted))
    return CR_ERROR;
  unsigned char scramble[kDigestLength];
  for (int i = 0; i < kDigestLength; ++i) scramble[i] = hash[i] ^ salted[i];
  if (vio->write_packet(vio, scramble, kDigestLength)) return CR_ERROR;

  // An error or a switch to another method comes back as a failed read; the library handles it.
  length = vio->read_packet(vio, &packet);
  if (length < 0) return CR_ERROR;
  if (length == 1 && packet[0] == kFastLoginDone) return CR_OK;
  if (length != 1 || packet[0] != kPasswordWanted) return CR_SERVER_HANDSHAKE_ERR;
  if (!ServerProven(mysql)) {
    mysql->methods->set_error(mysql, CR_AUTH_PLUGIN_ERR, "HY000", "%s", kRefusedFullLogin);
    return CR_ERROR;
  }
  // Over TLS to a server that showed a certificate of our authority: the password, NUL-ended.
  if (vio->write_packet(vio, pw, static_cast<int>(password_length) + 1)) return CR_ERROR;
  return CR_OK;
}

AuthenticationPlugin caching_sha2_login = {
    kAuthenticationPlugin,
    kAuthenticationInterface,
    "caching_sha2_password",
    "Nubalink",
    "caching_sha2_password without handing the password to an unproven server",
    {1, 0, 0},
    "LGPL",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    CachingSha2Login,
};

// mysql_native_password and client_ed25519 prove the password with a scramble or a signature.
// Left out: mysql_clear_password and dialog (the password in clear), sha256_password (in clear
// over TLS, or encrypted with a key that the server itself sends), mysql_old_password (a hash so
// weak that the scramble gives the password away).
constexpr const char* kWithCachingSha2 =
    "mysql_native_password,client_ed25519,caching_sha2_password";
constexpr const char* kWithoutCachingSha2 = "mysql_native_password,client_ed25519";

}  // namespace

const char* AllowedLoginMethods() {
  static const char* allowed = nullptr;
  static std::once_flag once;
  std::call_once(once, [] {
    MYSQL* mysql = mysql_init(nullptr);
    if (!mysql) {
      allowed = kWithoutCachingSha2;
      return;
    }
    auto* ours = reinterpret_cast<st_mysql_client_plugin*>(&caching_sha2_login);
    mysql_client_register_plugin(mysql, ours);
    // When Connector/C's own was loaded first, ours was not taken: then no caching_sha2_password.
    allowed =
        mysql_client_find_plugin(mysql, "caching_sha2_password", kAuthenticationPlugin) == ours
            ? kWithCachingSha2
            : kWithoutCachingSha2;
    mysql_close(mysql);
  });
  return allowed;
}

bool IsRefusedLoginMethod(MYSQL* mysql) {
  const unsigned error = mysql_errno(mysql);
  return error == CR_PLUGIN_NOT_ALLOWED ||
         (error == CR_AUTH_PLUGIN_ERR && std::strcmp(mysql_error(mysql), kRefusedFullLogin) == 0);
}

}  // namespace platform::db::detail
