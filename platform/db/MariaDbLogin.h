// The login methods that a MariaDB connection may use: none that gives the password itself to a
// server that has not proven who it is. Connector/C's own caching_sha2_password hands the
// password over in its full login (in clear over TLS, RSA-encrypted with a key the server sends
// otherwise), so ours stands in its place: the scramble always, the password only when needed
// and only over TLS with a verified certificate.
#pragma once

typedef struct st_mysql MYSQL;

namespace platform::db::detail {

// Installs our caching_sha2_password in Connector/C (once per process, after
// mysql_library_init and before any connection) and gives the list for
// MARIADB_OPT_RESTRICTED_AUTH. Should ours not be the one in place, that method is left out.
const char* AllowedLoginMethods();

// True when the login failed because the server asked for a method that would have given it
// the password (a method outside the list, or a full caching_sha2_password login without a
// verified certificate); the password was not sent.
bool IsRefusedLoginMethod(MYSQL* mysql);

}  // namespace platform::db::detail
