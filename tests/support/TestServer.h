// The MariaDB server that scripts/test starts, as the tests see it: its address and admin account
// from the environment, and databases of each test's own, dropped when the test ends.
#pragma once

#include <string>
#include <vector>

#include "platform/db/Connection.h"

namespace nuba_test {

struct ServerAccount {
  std::string host;      // 127.0.0.1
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

// Makes the server drop the connection whose id is `connection_id` (a lost link, as the client
// sees it).
void KillConnection(long connection_id);

}  // namespace nuba_test

// Skips the current test when there is no test server (for running a single binary by hand).
#define NUBA_REQUIRE_SERVER()                                                       \
  do {                                                                              \
    if (!::nuba_test::ServerAvailable())                                            \
      GTEST_SKIP() << "no test MariaDB: run through scripts/test (NUBA_TEST_MYSQL_*)"; \
  } while (0)
