// The SQLite backend, our stand-in for the Jet engine of the Access files. Statements arrive as
// the programs write them for MariaDB: each '...' literal is read by MariaDB's backslash rule and
// bound as a parameter, so a value means the same on both databases and cannot change the
// statement. SQLite holds UTF-8; texts are converted from and to Windows-1252 at this edge.
// Texts compare as in MariaDB's latin1_swedish_ci (case-insensitive, trailing blanks ignored),
// and LIKE reads its pattern as MariaDB does, so that a statement selects the same rows on both.
#include <sqlite3.h>

#include <cctype>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/Error.h"
#include "platform/db/Backend.h"
#include "platform/os/Encoding.h"

namespace platform::db::detail {
namespace {

constexpr int kBusyTimeoutMs = 5000;  // another program may hold the file for a moment

// The collation of the school's MariaDB tables; literals and text columns compare by it.
constexpr const char* kCollation = "LATIN1_SWEDISH_CI";
constexpr const char* kCollateLiteral = "? COLLATE LATIN1_SWEDISH_CI";

// The sort weight of each Windows-1252 code in latin1_swedish_ci, as the server reports it
// (WEIGHT_STRING): letters without regard to case and most accents; Å, Ä/Æ, Ö/Ø after Z.
unsigned char Weight(unsigned char c) {
  static constexpr unsigned char kFromC0[64] = {
      0x41, 0x41, 0x41, 0x41, 0x5C, 0x5B, 0x5C, 0x43, 0x45, 0x45, 0x45, 0x45, 0x49,
      0x49, 0x49, 0x49, 0x44, 0x4E, 0x4F, 0x4F, 0x4F, 0x4F, 0x5D, 0xD7, 0xD8, 0x55,
      0x55, 0x55, 0x59, 0x59, 0xDE, 0xDF, 0x41, 0x41, 0x41, 0x41, 0x5C, 0x5B, 0x5C,
      0x43, 0x45, 0x45, 0x45, 0x45, 0x49, 0x49, 0x49, 0x49, 0x44, 0x4E, 0x4F, 0x4F,
      0x4F, 0x4F, 0x5D, 0xF7, 0xD8, 0x55, 0x55, 0x55, 0x59, 0x59, 0xDE, 0xFF};
  if (c >= 0xC0) return kFromC0[c - 0xC0];
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 'a' + 'A');
  return c;
}

// The collation: weights compared, the shorter text padded with blanks.
int CompareLatin1(void*, int size_a, const void* a, int size_b, const void* b) {
  const std::string x = os::Utf8ToCp1252(std::string_view(static_cast<const char*>(a), size_a));
  const std::string y = os::Utf8ToCp1252(std::string_view(static_cast<const char*>(b), size_b));
  const size_t n = std::max(x.size(), y.size());
  for (size_t i = 0; i < n; ++i) {
    const int wx = Weight(i < x.size() ? static_cast<unsigned char>(x[i]) : ' ');
    const int wy = Weight(i < y.size() ? static_cast<unsigned char>(y[i]) : ' ');
    if (wx != wy) return wx < wy ? -1 : 1;
  }
  return 0;
}

// One piece of a LIKE pattern: any run of characters, any one character, or one character.
struct PatternPiece {
  enum Kind { kAnyRun, kAnyOne, kCharacter } kind;
  unsigned char weight = 0;
};

// MariaDB's LIKE: "%" and "_" unless the escape character stands before them (or before any
// other character, which it then means literally); an escape at the very end is itself.
bool Like(const std::string& text, const std::string& pattern, char escape) {
  std::vector<PatternPiece> pieces;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == escape && i + 1 < pattern.size())
      pieces.push_back(
          {PatternPiece::kCharacter, Weight(static_cast<unsigned char>(pattern[++i]))});
    else if (c == '%')
      pieces.push_back({PatternPiece::kAnyRun});
    else if (c == '_')
      pieces.push_back({PatternPiece::kAnyOne});
    else
      pieces.push_back({PatternPiece::kCharacter, Weight(static_cast<unsigned char>(c))});
  }
  // Greedy matching that goes back to the last "%" on a mismatch.
  size_t t = 0, p = 0, run_p = std::string::npos, run_t = 0;
  while (t < text.size()) {
    if (p < pieces.size() && pieces[p].kind == PatternPiece::kAnyRun) {
      run_p = ++p;
      run_t = t;
    } else if (p < pieces.size() &&
               (pieces[p].kind == PatternPiece::kAnyOne ||
                pieces[p].weight == Weight(static_cast<unsigned char>(text[t])))) {
      ++p;
      ++t;
    } else if (run_p != std::string::npos) {
      p = run_p;
      t = ++run_t;
    } else {
      return false;
    }
  }
  while (p < pieces.size() && pieces[p].kind == PatternPiece::kAnyRun) ++p;
  return p == pieces.size();
}

std::string ArgumentText(sqlite3_value* v) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
  return os::Utf8ToCp1252(std::string_view(p ? p : "", sqlite3_value_bytes(v)));
}

// like(pattern, text[, escape]), which SQLite calls for "text LIKE pattern [ESCAPE escape]".
void LikeFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
  for (int i = 0; i < argc; ++i)
    if (sqlite3_value_type(argv[i]) == SQLITE_NULL) return sqlite3_result_null(context);
  char escape = '\\';
  if (argc == 3) {
    const std::string e = ArgumentText(argv[2]);
    if (e.size() != 1)
      return sqlite3_result_error(context, "ESCAPE expression must be a single character", -1);
    escape = e[0];
  }
  sqlite3_result_int(context, Like(ArgumentText(argv[1]), ArgumentText(argv[0]), escape));
}

bool IsTextType(const std::string& word) {
  for (const char* t : {"TEXT", "VARCHAR", "CHAR", "NCHAR", "NVARCHAR", "MEMO", "LONGTEXT",
                        "MEDIUMTEXT", "TINYTEXT", "CLOB"})
    if (word == t) return true;
  return false;
}

// The character that MariaDB reads for "\c" inside a literal (sql_mode without
// NO_BACKSLASH_ESCAPES); "\%" and "\_" keep their backslash, for LIKE.
std::string Unescape(char c) {
  switch (c) {
    case '0':
      return std::string(1, '\0');
    case 'b':
      return "\b";
    case 'n':
      return "\n";
    case 'r':
      return "\r";
    case 't':
      return "\t";
    case 'Z':
      return "\x1A";
    case '%':
      return "\\%";
    case '_':
      return "\\_";
    default:
      return std::string(1, c);  // \' \" \\ and any other: the character itself
  }
}

bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Copies from `i` through the closing `close` (a doubled one stays inside); gives the index after.
size_t CopyQuoted(const std::string& sql, size_t i, char close, std::string& out) {
  size_t j = i + 1;
  while (j < sql.size()) {
    if (sql[j] == close) {
      if (j + 1 < sql.size() && sql[j + 1] == close) {
        j += 2;
        continue;
      }
      ++j;
      break;
    }
    ++j;
  }
  out.append(sql, i, j - i);
  return j;
}

// The first word of a statement, upper-cased, after blanks, comments and parentheses.
std::string FirstKeyword(const std::string& sql) {
  size_t i = 0;
  while (i < sql.size()) {
    if (std::isspace(static_cast<unsigned char>(sql[i])) || sql[i] == '(') {
      ++i;
    } else if (sql.compare(i, 2, "--") == 0) {
      i = sql.find('\n', i);
      if (i == std::string::npos) return "";
    } else if (sql.compare(i, 2, "/*") == 0) {
      i = sql.find("*/", i + 2);
      if (i == std::string::npos) return "";
      i += 2;
    } else {
      break;
    }
  }
  std::string word;
  while (i < sql.size() && IsWordChar(sql[i]))
    word.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(sql[i++]))));
  return word;
}

std::string Upper(std::string word) {
  for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return word;
}

// A CREATE TABLE or ALTER TABLE with the collation added to each text column that names none, so
// that comparisons, ORDER BY and GROUP BY on the column go by it; any other statement unchanged.
std::string WithTextCollation(const std::string& sql) {
  std::vector<std::string> words;  // the first three words, upper-cased
  for (size_t i = 0; i < sql.size() && words.size() < 3;) {
    if (!IsWordChar(sql[i])) {
      ++i;
      continue;
    }
    const size_t start = i;
    while (i < sql.size() && IsWordChar(sql[i])) ++i;
    words.push_back(Upper(sql.substr(start, i - start)));
  }
  words.resize(3);
  const bool temporary = words[1] == "TEMP" || words[1] == "TEMPORARY";
  const bool definition =
      (words[0] == "CREATE" && (words[1] == "TABLE" || (temporary && words[2] == "TABLE"))) ||
      (words[0] == "ALTER" && words[1] == "TABLE");
  if (!definition) return sql;

  std::string out;
  enum { kNone, kName, kType } expect = kNone;  // where a column definition stands
  int depth = 0;
  size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    if (c == '\'' || c == '"' || c == '`' || c == '[') {
      i = CopyQuoted(sql, i, c == '[' ? ']' : c, out);
      expect = (expect == kName && c != '\'') ? kType : kNone;
    } else if (IsWordChar(c)) {
      const size_t start = i;
      while (i < sql.size() && IsWordChar(sql[i])) ++i;
      const std::string word = Upper(sql.substr(start, i - start));
      out += sql.substr(start, i - start);
      if (word == "ADD" && depth == 0) {
        expect = kName;
      } else if (expect == kName) {
        const bool constraint = word == "CONSTRAINT" || word == "PRIMARY" || word == "UNIQUE" ||
                                word == "CHECK" || word == "FOREIGN";
        expect = word == "COLUMN" ? kName : constraint ? kNone : kType;
      } else if (expect == kType) {
        expect = kNone;
        if (!IsTextType(word)) continue;
        size_t j = i;
        while (j < sql.size() && std::isspace(static_cast<unsigned char>(sql[j]))) ++j;
        if (j < sql.size() && sql[j] == '(') {  // a length: VARCHAR(50)
          const size_t close = sql.find(')', j);
          if (close == std::string::npos) continue;
          out.append(sql, i, close + 1 - i);
          i = close + 1;
        }
        size_t k = i;
        while (k < sql.size() && std::isspace(static_cast<unsigned char>(sql[k]))) ++k;
        if (Upper(sql.substr(k, 7)) != "COLLATE") out += std::string(" COLLATE ") + kCollation;
      }
    } else {
      if (c == '(' && ++depth == 1) expect = kName;
      if (c == ')') --depth;
      if (c == ',' && depth == 1) expect = kName;
      if (!std::isspace(static_cast<unsigned char>(c)) && c != '(' && c != ',') expect = kNone;
      out.push_back(c);
      ++i;
    }
  }
  return out;
}

[[noreturn]] void RaiseCommand(const std::string& message) {
  throw Error(kErrCommandFailed, kJetSource, message);
}

struct StatementDeleter {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

class SqliteBackend final : public Backend {
 public:
  explicit SqliteBackend(sqlite3* db) : db_(db) {}
  ~SqliteBackend() override { sqlite3_close_v2(db_); }

  long Execute(const std::string& sql) override {
    StatementPtr statement = Prepare(sql);
    if (!statement) return 0;
    while (Step(statement.get())) {
    }
    const std::string keyword = FirstKeyword(sql);
    bool changes_rows =
        keyword == "INSERT" || keyword == "UPDATE" || keyword == "DELETE" || keyword == "REPLACE";
    return changes_rows ? static_cast<long>(sqlite3_changes(db_)) : 0;
  }

  Result Query(const std::string& sql) override {
    Result out;
    StatementPtr statement = Prepare(sql);
    if (!statement) return out;
    sqlite3_stmt* s = statement.get();
    const int count = sqlite3_column_count(s);
    out.has_rows = count > 0;
    for (int i = 0; i < count; ++i)
      out.names.push_back(os::Utf8ToCp1252(sqlite3_column_name(s, i)));
    while (Step(s)) {
      std::vector<Value> row;
      row.reserve(count);
      for (int i = 0; i < count; ++i) row.push_back(ColumnValue(s, i));
      out.rows.push_back(std::move(row));
    }
    return out;
  }

 private:
  // Null for a statement of only blanks and comments.
  StatementPtr Prepare(const std::string& sql) {
    const std::string keyword = FirstKeyword(sql);
    // SQLite takes no parameters in a table's defaults or in a view: DDL gets its literals back
    // in SQLite's own quoting.
    const bool ddl = keyword == "CREATE" || keyword == "ALTER";
    RewrittenStatement rewritten = RewriteLiterals(sql, ddl);
    if (ddl) rewritten.sql = WithTextCollation(rewritten.sql);
    const std::string utf8 = os::Cp1252ToUtf8(rewritten.sql);
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db_, utf8.data(), static_cast<int>(utf8.size()), &raw, &tail) !=
        SQLITE_OK)
      RaiseLast();
    StatementPtr statement(raw);
    for (const char* t = tail; t && t < utf8.data() + utf8.size(); ++t)
      if (!std::isspace(static_cast<unsigned char>(*t)) && *t != ';')
        RaiseCommand("Se encontraron caracteres despu\351s del final de la instrucci\363n SQL.");
    if (!statement) return statement;
    if (sqlite3_bind_parameter_count(raw) != static_cast<int>(rewritten.literals.size()))
      RaiseCommand(
          "No se admiten marcadores de par\341metro fuera de los literales entre comillas.");
    for (size_t i = 0; i < rewritten.literals.size(); ++i) {
      const std::string text = os::Cp1252ToUtf8(rewritten.literals[i]);
      if (sqlite3_bind_text(raw, static_cast<int>(i + 1), text.data(),
                            static_cast<int>(text.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        RaiseLast();
    }
    return statement;
  }

  // True while there is a row.
  bool Step(sqlite3_stmt* s) {
    int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    RaiseLast();
  }

  static Value ColumnValue(sqlite3_stmt* s, int i) {
    switch (sqlite3_column_type(s, i)) {
      case SQLITE_INTEGER:
        return Value::Integer(sqlite3_column_int64(s, i));
      case SQLITE_FLOAT:
        return Value::Decimal(sqlite3_column_double(s, i));
      case SQLITE_TEXT: {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
        return Value::Text(os::Utf8ToCp1252(std::string_view(p, sqlite3_column_bytes(s, i))));
      }
      case SQLITE_BLOB: {
        const auto* p = static_cast<const char*>(sqlite3_column_blob(s, i));
        int n = sqlite3_column_bytes(s, i);
        return Value::Text(p ? std::string(p, n) : std::string());
      }
      default:
        return Value::Null();
    }
  }

  [[noreturn]] void RaiseLast() {
    const int code = sqlite3_extended_errcode(db_) & 0xFF;
    const std::string message = os::Utf8ToCp1252(sqlite3_errmsg(db_));
    switch (code) {
      case SQLITE_CONSTRAINT:
        throw Error(kErrIntegrityViolation, kJetSource, message);
      case SQLITE_BUSY:
      case SQLITE_LOCKED:
      case SQLITE_IOERR:
      case SQLITE_CORRUPT:
      case SQLITE_NOTADB:
      case SQLITE_CANTOPEN:
      case SQLITE_FULL:
      case SQLITE_READONLY:
        // The file itself failed, as Jet's "file already in use" and the like: the provider's
        // general failure, which the callers treat as a lost link.
        throw Error(kErrProviderFailure, kJetSource, message);
      default:
        throw Error(kErrCommandFailed, kJetSource, message);
    }
  }

  sqlite3* db_;
};

}  // namespace

RewrittenStatement RewriteLiterals(const std::string& sql, bool inline_literals) {
  RewrittenStatement out;
  size_t i = 0;
  const size_t n = sql.size();
  while (i < n) {
    const char c = sql[i];
    if (c == '\'') {
      // X'41': SQLite's blob literal, which has no backslash rule; copied as it is.
      if (i > 0 && (sql[i - 1] == 'x' || sql[i - 1] == 'X') &&
          (i == 1 || !IsWordChar(sql[i - 2]))) {
        i = CopyQuoted(sql, i, '\'', out.sql);
        continue;
      }
      std::string text;
      size_t j = i + 1;
      bool closed = false;
      while (j < n) {
        if (sql[j] == '\\' && j + 1 < n) {
          text += Unescape(sql[j + 1]);
          j += 2;
        } else if (sql[j] == '\'') {
          if (j + 1 < n && sql[j + 1] == '\'') {
            text.push_back('\'');
            j += 2;
          } else {
            closed = true;
            ++j;
            break;
          }
        } else {
          text.push_back(sql[j++]);
        }
      }
      if (!closed) {  // an unterminated literal: SQLite reports it
        out.sql.append(sql, i, std::string::npos);
        break;
      }
      if (inline_literals) {
        if (text.find('\0') != std::string::npos)
          RaiseCommand(
              "Un car\341cter NUL en un literal de una instrucci\363n de definici\363n de datos.");
        out.sql.push_back('\'');
        for (char t : text) {
          if (t == '\'') out.sql.push_back('\'');
          out.sql.push_back(t);
        }
        out.sql.push_back('\'');
      } else {
        out.sql += kCollateLiteral;
        out.literals.push_back(std::move(text));
      }
      i = j;
    } else if (c == '"' || c == '`') {
      i = CopyQuoted(sql, i, c, out.sql);
    } else if (c == '[') {
      i = CopyQuoted(sql, i, ']', out.sql);
    } else if (sql.compare(i, 2, "--") == 0) {
      size_t end = sql.find('\n', i);
      end = end == std::string::npos ? n : end;
      out.sql.append(sql, i, end - i);
      i = end;
    } else if (sql.compare(i, 2, "/*") == 0) {
      size_t end = sql.find("*/", i + 2);
      end = end == std::string::npos ? n : end + 2;
      out.sql.append(sql, i, end - i);
      i = end;
    } else {
      out.sql.push_back(c);
      ++i;
    }
  }
  return out;
}

std::unique_ptr<Backend> OpenSqlite(const std::string& path) {
  if (path.empty())
    throw Error(kErrProviderFailure, kJetSource,
                "No se ha nombrado ning\372n archivo de base de datos.");
  const std::string utf8_path = os::Cp1252ToUtf8(path);
  sqlite3* db = nullptr;
  // Read-write and never created: a missing file is a failure, as it was for Jet.
  int rc = sqlite3_open_v2(utf8_path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  auto fail = [&](const std::string& message) {
    sqlite3_close_v2(db);
    throw Error(kErrProviderFailure, kJetSource, message);
  };
  if (rc != SQLITE_OK) fail("No se pudo encontrar el archivo '" + path + "'.");
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  const int like_flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
  if (sqlite3_create_collation(db, kCollation, SQLITE_UTF8, nullptr, CompareLatin1) != SQLITE_OK ||
      sqlite3_create_function(db, "like", 2, like_flags, nullptr, LikeFunction, nullptr, nullptr) !=
          SQLITE_OK ||
      sqlite3_create_function(db, "like", 3, like_flags, nullptr, LikeFunction, nullptr, nullptr) !=
          SQLITE_OK)
    fail("No se pudo preparar la comparaci\363n de textos: " +
         os::Utf8ToCp1252(sqlite3_errmsg(db)));
  // sqlite3_open_v2 reads nothing yet: a file that is no database shows only on first use.
  char* error = nullptr;
  if (sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, &error) !=
      SQLITE_OK) {
    std::string message = error ? os::Utf8ToCp1252(error) : "unreadable database";
    sqlite3_free(error);
    fail("No es un archivo de base de datos '" + path + "': " + message);
  }
  return std::make_unique<SqliteBackend>(db);
}

}  // namespace platform::db::detail
