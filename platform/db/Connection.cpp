// Connection: reads the ODBC and Jet connection strings, chooses the backend, and keeps the data
// source names registered by RegisterDataSource.
#include "platform/db/Connection.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "platform/Error.h"
#include "platform/db/Backend.h"

namespace platform::db {
namespace detail {
namespace {

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string Trim(const std::string& s) {
  size_t first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

bool Contains(const std::string& haystack, const std::string& needle) {
  return Upper(haystack).find(Upper(needle)) != std::string::npos;
}

// Data source names, as ODBC compares them: without regard to case.
struct DataSource {
  std::string driver;
  std::string path;
};
std::mutex registry_mutex;
std::map<std::string, DataSource>& Registry() {
  static std::map<std::string, DataSource> registry;
  return registry;
}

[[noreturn]] void RaiseMalformed(const std::string& what) {
  throw Error(kErrProviderFailure, kOdbcSource,
              "[Microsoft][ODBC Driver Manager] Cadena de conexi\363n no v\341lida: " + what);
}

[[noreturn]] void RaiseNoDriver() {
  throw Error(kErrProviderFailure, kOdbcSource,
              "[Microsoft][ODBC Driver Manager] Data source name not found and no default driver "
              "specified");
}

}  // namespace

void RaiseClosed(const char* source) {
  throw Error(kErrObjectClosed, source,
              "No se permite la operaci\363n cuando el objeto est\341 cerrado.");
}

void RaiseOpen(const char* source) {
  throw Error(kErrObjectOpen, source,
              "No se permite la operaci\363n cuando el objeto est\341 abierto.");
}

ConnectionParams ParseConnectionString(const std::string& text) {
  ConnectionParams params;
  size_t i = 0;
  while (i < text.size()) {
    size_t eq = text.find('=', i);
    size_t semi = text.find(';', i);
    if (eq == std::string::npos || (semi != std::string::npos && semi < eq)) {
      // A piece without "=": nothing to keep.
      if (semi == std::string::npos) break;
      i = semi + 1;
      continue;
    }
    std::string key = Upper(Trim(text.substr(i, eq - i)));
    size_t v = text.find_first_not_of(" \t", eq + 1);
    std::string value;
    if (v != std::string::npos && text[v] == '{') {
      // The quoted form: everything up to the "}" that is not doubled, "}}" standing for "}".
      size_t at = v + 1;
      for (;;) {
        size_t close = text.find('}', at);
        if (close == std::string::npos)
          RaiseMalformed("el valor de " + key + " no tiene la } de cierre");
        value.append(text, at, close - at);
        if (close + 1 < text.size() && text[close + 1] == '}') {
          value.push_back('}');
          at = close + 2;
          continue;
        }
        at = close + 1;
        break;
      }
      // Only blanks may stand between the closing brace and the next ";".
      size_t next = text.find_first_not_of(" \t", at);
      if (next != std::string::npos && text[next] != ';')
        RaiseMalformed("texto tras el valor entre llaves de " + key);
      semi = next;
    } else {
      semi = text.find(';', eq + 1);
      value = Trim(text.substr(eq + 1, (semi == std::string::npos ? text.size() : semi) - eq - 1));
    }
    // Every value is quoted by the programs, so a second copy of a key cannot come from data:
    // the string was built wrong, and which copy was meant cannot be told.
    if (!key.empty() && !params.emplace(key, value).second)
      RaiseMalformed("the key " + key + " is given twice");
    if (semi == std::string::npos) break;
    i = semi + 1;
  }
  return params;
}

std::unique_ptr<Backend> OpenBackend(const ConnectionParams& params) {
  auto get = [&](const char* key) {
    auto it = params.find(key);
    return it == params.end() ? std::string() : it->second;
  };
  const std::string driver = get("DRIVER");
  if (Contains(driver, "MySQL")) return OpenMariaDb(params);
  if (Contains(driver, "Microsoft Access Driver")) return OpenSqlite(get("DBQ"));
  if (Contains(get("PROVIDER"), "Microsoft.Jet.OLEDB")) return OpenSqlite(get("DATA SOURCE"));
  if (driver.empty() && params.count("DSN")) {
    DataSource source;
    {
      std::lock_guard<std::mutex> lock(registry_mutex);
      auto it = Registry().find(Upper(get("DSN")));
      if (it == Registry().end()) RaiseNoDriver();
      source = it->second;
    }
    if (!Contains(source.driver, "Microsoft Access Driver")) RaiseNoDriver();
    return OpenSqlite(source.path);
  }
  RaiseNoDriver();
}

}  // namespace detail

Connection::Connection() = default;
Connection::~Connection() = default;

void Connection::Open(const std::string& user, const std::string& password) {
  if (backend_) detail::RaiseOpen(detail::kConnectionSource);
  detail::ConnectionParams params = detail::ParseConnectionString(ConnectionString);
  if (!user.empty()) params["UID"] = user;
  if (!password.empty()) params["PWD"] = password;
  backend_ = detail::OpenBackend(params);
}

long Connection::Execute(const std::string& sql) { return backend().Execute(sql); }

int Connection::State() const { return backend_ ? adStateOpen : adStateClosed; }

void Connection::Close() {
  if (!backend_) detail::RaiseClosed(detail::kConnectionSource);
  backend_.reset();
}

detail::Backend& Connection::backend() {
  if (!backend_) detail::RaiseClosed(detail::kConnectionSource);
  return *backend_;
}

std::string QuoteConnectionValue(const std::string& value) {
  std::string quoted = "{";
  for (char c : value) {
    quoted.push_back(c);
    if (c == '}') quoted.push_back('}');
  }
  return quoted + "}";
}

void RegisterDataSource(const std::string& dsn, const std::string& driver,
                        const std::string& attributes) {
  // Attributes come as "KEY=value" pairs separated by ";" (or NUL, as ODBC writes them).
  std::string text = attributes;
  std::replace(text.begin(), text.end(), '\0', ';');
  // Attributes that do not read register no file: the data source then fails at Open.
  detail::ConnectionParams params;
  try {
    params = detail::ParseConnectionString(text);
  } catch (const Error&) {
  }
  std::lock_guard<std::mutex> lock(detail::registry_mutex);
  detail::Registry()[detail::Upper(detail::Trim(dsn))] = {driver, params["DBQ"]};
}

}  // namespace platform::db
