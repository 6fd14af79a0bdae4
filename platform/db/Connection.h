// ADO's Connection as the programs use it: a connection string, a cursor location, Open, Execute,
// State and Close. The string chooses the backend: the MySQL ODBC form opens MariaDB through
// Connector/C; the Access forms and data source names open an SQLite file, our stand-in for Jet.
#pragma once

#include <memory>
#include <string>

namespace platform::db {

enum CursorLocationEnum { adUseServer = 2, adUseClient = 3 };
enum ObjectStateEnum { adStateClosed = 0, adStateOpen = 1 };

namespace detail {
class Backend;
}

class Connection {
 public:
  Connection();
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Accepted forms (keys without regard to case; a value as given, or quoted by the ODBC rule,
  // see QuoteConnectionValue):
  //   DRIVER={MySQL ODBC 3.51 Driver};SERVER=host[:port];DATABASE=db;UID=user;PWD=pw[;OPTION=n]
  //   Driver={Microsoft Access Driver (*.mdb)};Dbq=path;Uid=Admin;Pwd=pw;
  //   Provider=Microsoft.Jet.OLEDB.4.0;Data Source=path;User Id=admin;Password=pw;
  //   [PWD=pw;]DSN=name  (a name registered with RegisterDataSource)
  // The SQLite stand-in has no passwords: one given is accepted and not checked.
  std::string ConnectionString;
  int CursorLocation = adUseServer;  // kept for the callers that set it; results are always stored

  // A value as given loses the blanks around it ("PWD= x" gives "x") and ends at the next ";"; a
  // quoted value ({...}, "}}" for "}") is taken exactly, blanks and ";" included. A key given
  // twice, a quoted value without its closing brace, or text after one makes Open fail.
  // MySQL: the link is TCP to SERVER (port 3306 unless ":n" or PORT gives a whole number from 1
  // to 65535, anything else fails; "localhost" too goes by TCP), latin1, a 15-second
  // connect timeout, no automatic reconnection. INITSTMT=stmt (quoted when it holds a ";") is run
  // first on every opening; when it fails, so does Open. Every session then drops the mode flag
  // NO_BACKSLASH_ESCAPES, keeping its other flags, so that a text escaped by the one rule
  // (backslash escapes) means the same whatever the server's sql_mode; an opening whose session
  // still reports the flag fails. The login may use only methods that give the server no
  // password: mysql_native_password, client_ed25519 and caching_sha2_password's scramble (its
  // full login, which hands over the password, only to a server whose certificate was verified
  // against SSLCA); a server that asks for another method is refused and gets nothing. Access: the
  // file must exist; it is opened read-write and never created. On SQLite each '...' literal of a
  // statement is read by MariaDB's backslash rule (\0, \', \\, \n ...; '' is an apostrophe too) and
  // bound as a parameter, so a value escaped for MariaDB means the same there; texts are held as
  // UTF-8.

  // Opens from ConnectionString. A user and password given here replace UID and PWD when not empty.
  // Errors: 3705 when already open; kErrProviderFailure (-2147467259) when the server or file
  // cannot be reached or refuses the account, or the string names no known driver or data source,
  // with the server's message as description. A failed Open leaves the connection closed.
  void Open(const std::string& user = "", const std::string& password = "");
  // Runs one statement and gives the number of rows it changed; rows that a statement returns are
  // read and dropped, and such a statement gives 0. For an UPDATE on MySQL with flag 2 in OPTION
  // ("return matching rows", part of the programs' 16427) that is the rows it matched, changed or
  // not, as the ODBC driver counted; without the flag the rows whose values changed. SQLite counts
  // the rows it matched. Errors: 3704 on a closed connection; -2147467259 when the link to the
  // server is lost; otherwise the server's own number and message (SQLite: -2147217900 for a
  // statement it cannot run, -2147217873 for a broken key, -2147467259 for a file that fails).
  //
  // A lost link does not close the connection (as in ADO): State stays adStateOpen and every
  // further statement fails again with -2147467259 until the caller closes it and opens it again.
  long Execute(const std::string& sql);
  int State() const;  // adStateOpen or adStateClosed
  void Close();       // 3704 when not open

  detail::Backend& backend();  // for Recordset; 3704 when not open

 private:
  std::unique_ptr<detail::Backend> backend_;
};

// A value in the quoted form of the ODBC connection strings: between braces, with each "}" inside
// doubled, so that no value (a password, an address from data) can end its piece or add a key.
std::string QuoteConnectionValue(const std::string& value);

// DAO's RegisterDatabase for the Access driver: maps a data source name (without regard to case,
// as ODBC's) to the file named by the attribute "DBQ=path" (attributes separated by ";") for the
// life of the process, for every thread. Registering a name again rewrites it. Nothing is checked
// here: a missing file, attributes that do not read, or another driver fail at Open with
// -2147467259.
void RegisterDataSource(const std::string& dsn, const std::string& driver,
                        const std::string& attributes);

}  // namespace platform::db
