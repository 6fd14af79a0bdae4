// The MariaDB server that scripts/test starts, as the tests see it: its address and admin account
// from the environment, and databases of each test's own, dropped when the test ends.
#pragma once

#include <string>
#include <vector>

#include "platform/db/Connection.h"

namespace nuba_test {

struct ServerAccount {
  std::string host;  // 127.0.0.1
  int port = 0;
  std::string user;
  std::string password;
  std::string Address() const;  // "host:port", the SERVER value of a connection string
};

// The account of scripts/test's server; the test is skipped with a clear reason when it is unset.
const ServerAccount& Server();
bool ServerAvailable();

// The MySQL connection string of the test server for `database` (empty: no database).
std::string MySqlConnectionString(const std::string& database, const std::string& user = "",
                                  const std::string& password = "");

// Runs one statement as the admin account, on `database` when given. Throws platform::Error.
void AdminExecute(const std::string& sql, const std::string& database = "");
// The rows of a query as texts ("\N" for Null), for assertions.
std::vector<std::vector<std::string>> AdminQuery(const std::string& sql,
                                                 const std::string& database = "");

// Databases created for one test, with names unique to this process and test; dropped on
// destruction. Name("Aula") gives the real name of the test's "Aula".
class TestDatabases {
 public:
  explicit TestDatabases(std::vector<std::string> logical_names);
  ~TestDatabases();
  TestDatabases(const TestDatabases&) = delete;
  TestDatabases& operator=(const TestDatabases&) = delete;

  const std::string& Name(const std::string& logical) const;

 private:
  std::vector<std::pair<std::string, std::string>> names_;
};

// A binary-safe SQL literal for `bytes` (0x... hex; '' when empty).
std::string HexLiteral(const std::string& bytes);

// Makes the server drop the connection whose id is `connection_id` (a lost link, as the client
// sees it).
void KillConnection(long connection_id);

// True when the server's own sql_mode is strict. The tests of values that a server would alter
// to store them need one that is not (as the schools' are), or they would show nothing.
bool ServerIsStrict();

}  // namespace nuba_test

// Skips the current test when there is no test server (for running a single binary by hand).
#define NUBA_REQUIRE_SERVER()                                                          \
  do {                                                                                 \
    if (!::nuba_test::ServerAvailable())                                               \
      GTEST_SKIP() << "no test MariaDB: run through scripts/test (NUBA_TEST_MYSQL_*)"; \
  } while (0)

namespace nuba_test {

// An account of the test server without administrative rights (as a school's classroom account
// is), with all rights on `databases`. `clock_offset`, "+hh:mm" or "-hh:mm", gives the account's
// sessions a time zone of their own, so that NOW() on its connections reads near a chosen time of
// day. Dropped on destruction.
class TestAccount {
 public:
  TestAccount(std::string user, std::string password, const std::vector<std::string>& databases,
              std::string clock_offset = "");
  ~TestAccount();
  TestAccount(const TestAccount&) = delete;
  TestAccount& operator=(const TestAccount&) = delete;

  const std::string& User() const { return user_; }
  const std::string& Password() const { return password_; }
  void SetClockOffset(const std::string& clock_offset);
  // Gives the account's sessions opened from now on a lock wait time-out of `seconds`, for row
  // locks and for table locks alike.
  void SetLockWaitTimeout(int seconds);

 private:
  std::string user_, password_;
};

// The time-zone offset that puts the server's clock of a session within 30 seconds of
// `seconds_of_day` (0..86399) now.
std::string ClockOffsetFor(int seconds_of_day);

// The server's time of day as `account` sees it, in seconds since midnight.
int ServerSecondsOfDay(const TestAccount& account);

// A user name unique to this process and call, fit for TestAccount.
std::string UniqueUser(const std::string& stem);

// Runs the statements of a schema file, or of every ".sql" file of a schema folder in the order of
// their names (statements end with ";" at the end of a line; lines that start with "--" are
// comments), on `database`.
void LoadSchema(const std::string& path, const std::string& database);
// A schema file or folder of tests/support/schemas: one folder per database.
std::string SchemaPath(const std::string& name);

}  // namespace nuba_test
