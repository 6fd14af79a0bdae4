// The MariaDB backend on Connector/C: what the MySQL ODBC 3.51 driver did for the programs. The
// link speaks latin1 (MariaDB's name for Windows-1252), so statements and values cross as the
// programs' own bytes; results are stored whole and read by length, never as C strings.
#include <errmsg.h>
#include <mysql.h>
#include <mysqld_error.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>

#include "platform/Error.h"
#include "platform/db/Backend.h"
#include "platform/db/MariaDbLogin.h"
#include "platform/os/Encoding.h"

namespace platform::db::detail {
namespace {

constexpr unsigned kDefaultPort = 3306;
constexpr unsigned kConnectTimeoutSeconds = 15;
// How long a connection waits for the server to answer or to take what it sends. Without a bound a
// server that goes silent in the middle of a statement holds the program for ever; the connect
// time-out covers only the opening. READTIMEOUT and WRITETIMEOUT (seconds) in the connection
// string, the MySQL ODBC driver's keys, set others.
constexpr unsigned kReadTimeoutSeconds = 30;
constexpr unsigned kWriteTimeoutSeconds = 30;
// Flag 2 of the driver's OPTION word ("return matching rows"): an UPDATE counts the rows it
// matched, not only those it changed. The programs' OPTION=16427 sets it.
constexpr long kOptionFoundRows = 2;
// Every session leaves out NO_BACKSLASH_ESCAPES and keeps its other mode flags: the programs
// escape text by backslashes (EscapaMySQL), and a server that ran that mode would read "\'" as
// a backslash and the end of the text, so a value could end its text and change the statement.
// Run after the caller's INITSTMT, so that no mode a caller sets brings the flag back.
constexpr const char* kDropNoBackslashEscapes =
    "SET SESSION sql_mode = TRIM(BOTH ',' FROM REPLACE(CONCAT(',', @@SESSION.sql_mode, ','), "
    "',NO_BACKSLASH_ESCAPES,', ','))";
// Every session speaks latin1, whatever the server would give it: a server may ignore the set the
// client asks for in the handshake (character-set-client-handshake=OFF) or change it in
// init_connect. Under gbk, big5 or sjis the byte 0x5C can end a character, so the backslash that
// escapes an apostrophe would be taken into the byte before it and the apostrophe would end the
// text; under utf8mb4 every byte 0x80-0xFF would be mangled. Run last, after init_connect and
// the caller's INITSTMT.
constexpr const char* kSpeakLatin1 = "SET NAMES latin1";
// What the opening then checks: the set the server takes statements in, converts them to and
// writes results in.
constexpr const char* kSessionCharacterSets =
    "SELECT @@SESSION.character_set_client, @@SESSION.character_set_connection, "
    "@@SESSION.character_set_results";

// The errors by which the client sees that the link is gone: the server went away or closed the
// socket, or told us that it killed this connection.
bool IsLostLink(unsigned error) {
  return error == CR_SERVER_GONE_ERROR || error == CR_SERVER_LOST ||
         error == CR_SERVER_LOST_EXTENDED || error == ER_CONNECTION_KILLED ||
         error == ER_SERVER_SHUTDOWN;
}

struct ResultDeleter {
  void operator()(MYSQL_RES* r) const { mysql_free_result(r); }
};
using ResultPtr = std::unique_ptr<MYSQL_RES, ResultDeleter>;

template <typename T>
bool ParseWhole(const char* data, size_t length, T& out) {
  auto [end, ec] = std::from_chars(data, data + length, out);
  return ec == std::errc() && end == data + length;
}

Value ToValue(const MYSQL_FIELD& field, const char* data, unsigned long length) {
  if (!data) return Value::Null();
  switch (field.type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_YEAR: {
      int64_t n = 0;
      if (ParseWhole(data, length, n)) return Value::Integer(n);
      uint64_t u = 0;  // an unsigned BIGINT above the signed range
      if (ParseWhole(data, length, u)) return Value::Decimal(static_cast<double>(u));
      break;
    }
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE: {
      double d = 0;
      auto [end, ec] = std::from_chars(data, data + length, d);
      if (ec == std::errc() && end == data + length) return Value::Decimal(d);
      break;
    }
    case MYSQL_TYPE_BIT: {  // sent as big-endian bytes
      int64_t n = 0;
      for (unsigned long i = 0; i < length; ++i) n = (n << 8) | static_cast<unsigned char>(data[i]);
      return Value::Integer(n);
    }
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE:
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_TIMESTAMP:
      // Kept as the server writes it, zero dates ("0000-00-00 00:00:00") included.
      return Value::Date(std::string(data, length));
    default:
      break;
  }
  return Value::Text(std::string(data, length));
}

class MariaDbBackend final : public Backend {
 public:
  explicit MariaDbBackend(MYSQL* mysql) : mysql_(mysql) {}
  ~MariaDbBackend() override { mysql_close(mysql_); }

  long Execute(const std::string& sql) override {
    Run(sql);
    long changed = 0;
    ResultPtr result(mysql_store_result(mysql_));
    if (!result && mysql_field_count(mysql_) != 0) RaiseLast();
    if (!result) changed = static_cast<long>(mysql_affected_rows(mysql_));
    result.reset();
    DrainMoreResults();
    return changed;
  }

  Result Query(const std::string& sql) override {
    Run(sql);
    Result out;
    ResultPtr result(mysql_store_result(mysql_));
    if (!result) {
      if (mysql_field_count(mysql_) != 0) RaiseLast();
      DrainMoreResults();
      return out;  // a statement without rows: an empty result
    }
    out.has_rows = true;
    const unsigned count = mysql_num_fields(result.get());
    const MYSQL_FIELD* fields = mysql_fetch_fields(result.get());
    out.names.reserve(count);
    for (unsigned i = 0; i < count; ++i)
      out.names.emplace_back(fields[i].name, fields[i].name_length);
    out.rows.reserve(mysql_num_rows(result.get()));
    while (MYSQL_ROW row = mysql_fetch_row(result.get())) {
      const unsigned long* lengths = mysql_fetch_lengths(result.get());
      std::vector<Value> values;
      values.reserve(count);
      for (unsigned i = 0; i < count; ++i) values.push_back(ToValue(fields[i], row[i], lengths[i]));
      out.rows.push_back(std::move(values));
    }
    result.reset();
    DrainMoreResults();
    return out;
  }

 private:
  void Run(const std::string& sql) {
    if (mysql_real_query(mysql_, sql.data(), sql.size()) != 0) RaiseLast();
  }

  // A statement that calls a procedure may bring further results; the link is unusable until
  // they are read.
  void DrainMoreResults() {
    while (mysql_more_results(mysql_)) {
      if (mysql_next_result(mysql_) > 0) RaiseLast();
      ResultPtr(mysql_store_result(mysql_));
    }
  }

  // A lost link raises the provider's failure, as the ODBC driver did; the connection stays open
  // (as ADO's does) and every further statement fails the same way until it is closed.
  [[noreturn]] void RaiseLast() {
    unsigned error = mysql_errno(mysql_);
    std::string message = mysql_error(mysql_);
    if (IsLostLink(error)) throw Error(kErrProviderFailure, kOdbcSource, message);
    throw Error(static_cast<long>(error), kOdbcSource, message);
  }

  MYSQL* mysql_;
};

std::string Get(const ConnectionParams& params, const char* key) {
  auto it = params.find(key);
  return it == params.end() ? std::string() : it->second;
}

// A positive number of seconds from the connection string, or the default.
unsigned Seconds(const ConnectionParams& params, const char* key, unsigned fallback) {
  const std::string text = Get(params, key);
  unsigned value = 0;
  return ParseWhole(text.data(), text.size(), value) && value > 0 ? value : fallback;
}

// A port as the connection string gives it: a whole number from 1 to 65535, nothing else, so
// that no text after the number (";SSLCA=", say) is quietly dropped.
unsigned Port(const std::string& text) {
  unsigned port = 0;
  if (!ParseWhole(text.data(), text.size(), port) || port == 0 || port > 65535)
    throw Error(kErrProviderFailure, kOdbcSource,
                "[MySQL][ODBC 3.51 Driver]Puerto no v\341lido '" + text +
                    "' en la direcci\363n del servidor");
  return port;
}

// Which of the session's character sets is not latin1, as "character_set_client=gbk"; "" when all
// three are. A set that cannot be read counts as not latin1.
std::string WhyNotLatin1(MYSQL* mysql) {
  static const char* const kNames[] = {"character_set_client", "character_set_connection",
                                       "character_set_results"};
  if (mysql_real_query(mysql, kSessionCharacterSets, std::strlen(kSessionCharacterSets)) != 0)
    return std::string("no se pueden leer: ") + mysql_error(mysql);
  ResultPtr result(mysql_store_result(mysql));
  MYSQL_ROW row = result ? mysql_fetch_row(result.get()) : nullptr;
  if (!row || mysql_num_fields(result.get()) != 3) return "no se pueden leer";
  const unsigned long* lengths = mysql_fetch_lengths(result.get());
  std::string why;
  for (unsigned i = 0; i < 3; ++i) {
    const std::string set = row[i] ? std::string(row[i], lengths[i]) : "NULL";
    if (set == "latin1") continue;
    if (!why.empty()) why += ", ";
    why += std::string(kNames[i]) + "=" + set;
  }
  return why;
}

}  // namespace

std::unique_ptr<Backend> OpenMariaDb(const ConnectionParams& params) {
  static std::once_flag library_once;  // mysql_init alone would initialise it without a lock
  std::call_once(library_once, [] { mysql_library_init(0, nullptr, nullptr); });
  const char* login_methods = AllowedLoginMethods();

  std::string host = Get(params, "SERVER");
  unsigned port = kDefaultPort;
  if (size_t colon = host.rfind(':'); colon != std::string::npos && host.find(':') == colon) {
    port = Port(host.substr(colon + 1));
    host.erase(colon);
  }
  if (std::string p = Get(params, "PORT"); !p.empty()) port = Port(p);
  if (host.empty()) host = "localhost";
  const std::string database = Get(params, "DATABASE");
  const std::string user = Get(params, "UID");
  const std::string password = Get(params, "PWD");
  const long option = std::atol(Get(params, "OPTION").c_str());

  MYSQL* mysql = mysql_init(nullptr);
  if (!mysql) throw Error(kErrProviderFailure, kOdbcSource, "Memoria insuficiente");
  unsigned timeout = kConnectTimeoutSeconds;
  mysql_options(mysql, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
  unsigned read_timeout = Seconds(params, "READTIMEOUT", kReadTimeoutSeconds);
  mysql_options(mysql, MYSQL_OPT_READ_TIMEOUT, &read_timeout);
  unsigned write_timeout = Seconds(params, "WRITETIMEOUT", kWriteTimeoutSeconds);
  mysql_options(mysql, MYSQL_OPT_WRITE_TIMEOUT, &write_timeout);
  mysql_options(mysql, MYSQL_SET_CHARSET_NAME, "latin1");
  // SERVER names a network address, as it did on Windows: "localhost" too goes by TCP.
  unsigned protocol = MYSQL_PROTOCOL_TCP;
  mysql_options(mysql, MYSQL_OPT_PROTOCOL, &protocol);
  // TLS wherever the server offers it, so that passwords and data do not cross in clear. With a
  // certificate authority (SSLCA, the MySQL ODBC driver's key) the server must offer TLS and
  // show a certificate of that authority for its address; without one a server that offers no
  // TLS is still reached in clear, and its certificate is not checked.
  if (const std::string ca = Get(params, "SSLCA"); !ca.empty()) {
    mysql_options(mysql, MYSQL_OPT_SSL_CA, ca.c_str());  // a path as this machine names it
    my_bool verify = 1;
    mysql_options(mysql, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &verify);
  }
  my_bool use_tls = 1;
  mysql_options(mysql, MYSQL_OPT_SSL_ENFORCE, &use_tls);
  my_bool reconnect = 0;  // a lost link must show, not be hidden by a silent new session
  mysql_options(mysql, MYSQL_OPT_RECONNECT, &reconnect);
  // INITSTMT (the MySQL ODBC driver's key): a statement that every link of this connection runs
  // first, before any of the caller's, so that a session rule the caller asks for (its sql_mode)
  // holds on each opening. A statement that fails makes the opening fail.
  if (const std::string init = Get(params, "INITSTMT"); !init.empty())
    mysql_options(mysql, MYSQL_INIT_COMMAND, init.c_str());
  mysql_options(mysql, MYSQL_INIT_COMMAND, kDropNoBackslashEscapes);
  mysql_options(mysql, MYSQL_INIT_COMMAND, kSpeakLatin1);
  // Only login methods that give an unproven server no password (MariaDbLogin.h).
  mysql_options(mysql, MARIADB_OPT_RESTRICTED_AUTH, login_methods);

  unsigned long flags = CLIENT_MULTI_RESULTS;
  if (option & kOptionFoundRows) flags |= CLIENT_FOUND_ROWS;
  if (!mysql_real_connect(mysql, host.c_str(), user.c_str(), password.c_str(),
                          database.empty() ? nullptr : database.c_str(), port, nullptr, flags)) {
    std::string message = mysql_error(mysql);
    if (IsRefusedLoginMethod(mysql))
      message =
          "[MySQL][ODBC 3.51 Driver]Inicio de sesi\363n rechazado, no se ha enviado la "
          "contrase\361a: " +
          message + " (se admiten: " + login_methods + ")";
    mysql_close(mysql);
    throw Error(kErrProviderFailure, kOdbcSource, message);
  }
  // The flag of the session's mode, as the server reports it after the last init command.
  unsigned status = 0;
  if (mariadb_get_infov(mysql, MARIADB_CONNECTION_SERVER_STATUS, &status) != 0 ||
      (status & SERVER_STATUS_NO_BACKSLASH_ESCAPES)) {
    mysql_close(mysql);
    throw Error(
        kErrProviderFailure, kOdbcSource,
        "[MySQL][ODBC 3.51 Driver]La sesi\363n mantiene NO_BACKSLASH_ESCAPES, con el que los "
        "textos escapados no se leer\355an como se escriben");
  }
  if (std::string why = WhyNotLatin1(mysql); !why.empty()) {
    mysql_close(mysql);
    throw Error(kErrProviderFailure, kOdbcSource,
                platform::os::Ansi("[MySQL][ODBC 3.51 Driver]La sesión no habla latin1 (") + why +
                    platform::os::Ansi("): los textos escapados no se sostendrían"));
  }
  return std::make_unique<MariaDbBackend>(mysql);
}

}  // namespace platform::db::detail
