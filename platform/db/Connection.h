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

  // Accepted forms (keys without regard to case, values as given; a value may be wrapped in {}):
  //   DRIVER={MySQL ODBC 3.51 Driver};SERVER=host[:port];DATABASE=db;UID=user;PWD=pw[;OPTION=n]
  //   Driver={Microsoft Access Driver (*.mdb)};Dbq=path;Uid=Admin;Pwd=pw;
  //   Provider=Microsoft.Jet.OLEDB.4.0;Data Source=path;User Id=admin;Password=pw;
  //   [PWD=pw;]DSN=name  (a name registered with RegisterDataSource)
  // The SQLite stand-in has no passwords: one given is accepted and not checked.
  std::string ConnectionString;
  int CursorLocation = adUseServer;  // kept for the callers that set it; results are always stored

  // Opens from ConnectionString. A user and password given here replace UID and PWD when not empty.
  // Errors: 3705 when already open; kErrProviderFailure (-2147467259) when the server or file
  // cannot be reached or refuses the account, with the server's message as description.
  void Open(const std::string& user = "", const std::string& password = "");
  // Runs a statement and gives the number of rows it changed (for an UPDATE, the rows whose values
  // changed, as the server counts them); rows that a statement returns are read and dropped.
  // Errors: 3704 on a closed connection; -2147467259 when the link to the server is lost; otherwise
  // the server's own number and message.
  long Execute(const std::string& sql);
  int State() const;  // adStateOpen or adStateClosed
  void Close();       // 3704 when not open

  detail::Backend& backend();  // for Recordset; 3704 when not open

 private:
  std::unique_ptr<detail::Backend> backend_;
};

// DAO's RegisterDatabase for the Access driver: maps a data source name to the file named by the
// attribute "DBQ=path" for the life of the process. Registering a name again rewrites it.
void RegisterDataSource(const std::string& dsn, const std::string& driver,
                        const std::string& attributes);

}  // namespace platform::db
