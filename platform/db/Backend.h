// The one internal interface behind Connection and Recordset: a backend runs a statement and gives
// either the rows it changed or its whole result. MariaDB and SQLite implement it; a third
// database would be one more implementation and one more branch in OpenBackend.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/Value.h"

namespace platform::db::detail {

// A statement's whole result, read at once (the static cursor of Recordset).
struct Result {
  bool has_rows = false;  // false for a statement that returns no result set (UPDATE, CREATE ...)
  std::vector<std::string> names;
  std::vector<std::vector<Value>> rows;
};

class Backend {
 public:
  virtual ~Backend() = default;
  // Runs `sql`; any rows it returns are read and dropped. Gives the rows it changed.
  virtual long Execute(const std::string& sql) = 0;
  // Runs `sql` and gives its whole result.
  virtual Result Query(const std::string& sql) = 0;
};

// Error sources, as ADO names them in Err.Source.
inline constexpr const char* kConnectionSource = "ADODB.Connection";
inline constexpr const char* kRecordsetSource = "ADODB.Recordset";
inline constexpr const char* kOdbcSource = "Microsoft OLE DB Provider for ODBC Drivers";
inline constexpr const char* kJetSource = "Microsoft JET Database Engine";

[[noreturn]] void RaiseClosed(const char* source);  // 3704
[[noreturn]] void RaiseOpen(const char* source);    // 3705

// The key=value pairs of a connection string. Keys are upper-cased; a plain value loses the
// blanks around it, a quoted one ({value}, "}}" for "}") its braces only. A key given twice or a
// broken quoted value raises -2147467259.
using ConnectionParams = std::map<std::string, std::string>;
ConnectionParams ParseConnectionString(const std::string& text);

// Opens the backend that `params` name (error -2147467259 when none fits or the open fails).
std::unique_ptr<Backend> OpenBackend(const ConnectionParams& params);
std::unique_ptr<Backend> OpenMariaDb(const ConnectionParams& params);
std::unique_ptr<Backend> OpenSqlite(const std::string& path);  // path in Windows-1252

// The SQLite reading of a statement written for MariaDB: every '...' literal, read by the
// backslash rule of MariaDB, becomes a "?" with its text in `literals` (Windows-1252 bytes, NUL
// allowed). With `inline_literals` (for DDL, where SQLite takes no parameters) each literal is
// written back instead in SQLite's own quoting ('' for an apostrophe) and `literals` stays empty.
struct RewrittenStatement {
  std::string sql;  // Windows-1252, as given outside the literals
  std::vector<std::string> literals;
};
RewrittenStatement RewriteLiterals(const std::string& sql, bool inline_literals);

}  // namespace platform::db::detail
