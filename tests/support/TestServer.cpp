// The test server's account and per-test databases.
#include "tests/support/TestServer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "platform/Error.h"
#include "platform/db/Recordset.h"

namespace nuba_test {
namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string Sanitise(std::string s) {
  for (char& c : s)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return s;
}

}  // namespace

std::string ServerAccount::Address() const { return host + ":" + std::to_string(port); }

const ServerAccount& Server() {
  static const ServerAccount account = [] {
    ServerAccount a;
    a.host = Env("NUBA_TEST_MYSQL_HOST");
    a.port = std::atoi(Env("NUBA_TEST_MYSQL_PORT").c_str());
    a.user = Env("NUBA_TEST_MYSQL_USER");
    a.password = Env("NUBA_TEST_MYSQL_PASSWORD");
    return a;
  }();
  return account;
}

bool ServerAvailable() { return !Server().host.empty() && Server().port > 0; }

std::string MySqlConnectionString(const std::string& database, const std::string& user,
                                  const std::string& password) {
  const ServerAccount& s = Server();
  return "DRIVER={MySQL ODBC 3.51 Driver};SERVER=" + s.Address() + ";DATABASE=" + database +
         ";UID=" + (user.empty() ? s.user : user) +
         ";PWD=" + (user.empty() ? s.password : password) + ";OPTION=16427";
}

void AdminExecute(const std::string& sql, const std::string& database) {
  platform::db::Connection c;
  c.ConnectionString = MySqlConnectionString(database);
  c.Open();
  c.Execute(sql);
  c.Close();
}

std::vector<std::vector<std::string>> AdminQuery(const std::string& sql,
                                                 const std::string& database) {
  platform::db::Connection c;
  c.ConnectionString = MySqlConnectionString(database);
  c.Open();
  platform::db::Recordset rs;
  rs.Open(sql, c);
  std::vector<std::vector<std::string>> rows;
  while (!rs.EOF()) {
    std::vector<std::string> row;
    for (int i = 0; i < rs.FieldCount(); ++i)
      row.push_back(rs.Fields(i).IsNull() ? "\\N" : rs.Fields(i).ToText());
    rows.push_back(std::move(row));
    rs.MoveNext();
  }
  rs.Close();
  c.Close();
  return rows;
}

TestDatabases::TestDatabases(std::vector<std::string> logical_names) {
  static std::atomic<int> counter{0};
  std::string test = "t";
  if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info())
    test = Sanitise(info->name()).substr(0, 24);
  const std::string prefix = "nt" + std::to_string(getpid()) + "_" + std::to_string(counter++) +
                             "_" + test + "_";
  for (auto& logical : logical_names) {
    std::string real = (prefix + Sanitise(logical)).substr(0, 64);
    AdminExecute("DROP DATABASE IF EXISTS `" + real + "`");
    AdminExecute("CREATE DATABASE `" + real + "` CHARACTER SET latin1");
    names_.emplace_back(logical, real);
  }
}

TestDatabases::~TestDatabases() {
  for (auto& [logical, real] : names_) {
    try {
      AdminExecute("DROP DATABASE IF EXISTS `" + real + "`");
    } catch (const std::exception&) {
      // The server may be gone at the end of a fault test; the folder is thrown away anyway.
    }
  }
}

const std::string& TestDatabases::Name(const std::string& logical) const {
  for (auto& [l, real] : names_)
    if (l == logical) return real;
  throw std::out_of_range("no test database " + logical);
}

void KillConnection(long connection_id) {
  AdminExecute("KILL CONNECTION " + std::to_string(connection_id));
}

}  // namespace nuba_test
