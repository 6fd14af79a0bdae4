// The test server's account and per-test databases.
#include "tests/support/TestServer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <utility>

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

std::string HexLiteral(const std::string& bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  if (bytes.empty()) return "''";
  std::string out = "0x";
  for (unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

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
  const std::string prefix =
      "nt" + std::to_string(getpid()) + "_" + std::to_string(counter++) + "_" + test + "_";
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

bool ServerIsStrict() {
  return AdminQuery("SELECT @@GLOBAL.sql_mode LIKE '%STRICT%'").at(0).at(0) == "1";
}

}  // namespace nuba_test

namespace nuba_test {

TestAccount::TestAccount(std::string user, std::string password,
                         const std::vector<std::string>& databases, std::string clock_offset)
    : user_(std::move(user)), password_(std::move(password)) {
  AdminExecute("DROP USER IF EXISTS '" + user_ + "'@'127.0.0.1'");
  AdminExecute("CREATE USER '" + user_ + "'@'127.0.0.1' IDENTIFIED BY '" + password_ + "'");
  for (const auto& db : databases)
    AdminExecute("GRANT ALL PRIVILEGES ON `" + db + "`.* TO '" + user_ + "'@'127.0.0.1'");
  if (!clock_offset.empty()) SetClockOffset(clock_offset);
}

TestAccount::~TestAccount() {
  try {
    AdminExecute("DELETE FROM nuba_clock.offsets WHERE user = '" + user_ + "'");
    AdminExecute("DROP USER IF EXISTS '" + user_ + "'@'127.0.0.1'");
    AdminExecute("DELETE FROM nuba_clock.lock_waits WHERE user = '" + user_ + "'");
  } catch (const std::exception&) {
  }
}

void TestAccount::SetClockOffset(const std::string& clock_offset) {
  AdminExecute("REPLACE INTO nuba_clock.offsets (user, tz) VALUES ('" + user_ + "', '" +
               clock_offset + "')");
}

void TestAccount::SetLockWaitTimeout(int seconds) {
  AdminExecute("REPLACE INTO nuba_clock.lock_waits (user, seconds) VALUES ('" + user_ + "', " +
               std::to_string(seconds) + ")");
}

std::string ClockOffsetFor(int seconds_of_day) {
  const auto rows = AdminQuery("SELECT TIME_TO_SEC(UTC_TIME())");
  const int utc = std::stoi(rows[0][0]);
  int minutes = static_cast<int>(std::lround((seconds_of_day - utc) / 60.0));
  // Time zones run from -12:59 to +13:00; a day either way gives the same time of day.
  while (minutes > 13 * 60) minutes -= 24 * 60;
  while (minutes < -(12 * 60 + 59)) minutes += 24 * 60;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%c%02d:%02d", minutes < 0 ? '-' : '+', std::abs(minutes) / 60,
                std::abs(minutes) % 60);
  return buf;
}

int ServerSecondsOfDay(const TestAccount& account) {
  platform::db::Connection c;
  c.ConnectionString = MySqlConnectionString("", account.User(), account.Password());
  c.Open();
  platform::db::Recordset rs;
  rs.Open("SELECT TIME_TO_SEC(CURTIME()) AS s", c);
  const int s = rs.Fields("s").ToInt32();
  rs.Close();
  c.Close();
  return s;
}

std::string UniqueUser(const std::string& stem) {
  static std::atomic<int> counter{0};
  return (stem + std::to_string(getpid()) + "_" + std::to_string(counter++)).substr(0, 80);
}

std::string SchemaPath(const std::string& name) {
  return std::string(NUBA_SOURCE_DIR) + "/tests/support/schemas/" + name;
}

void LoadSchema(const std::string& path, const std::string& database) {
  // A folder holds one file per group of tables, loaded in the order of their names, so that each
  // kind of record keeps its tables in a file of its own.
  std::vector<std::string> files;
  if (std::filesystem::is_directory(path)) {
    for (const auto& entry : std::filesystem::directory_iterator(path))
      if (entry.path().extension() == ".sql") files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
  } else {
    files.push_back(path);
  }
  for (const auto& file : files) {
    std::ifstream in(file);
    if (!in) throw std::runtime_error("cannot read schema " + file);
    std::string line, statement;
    while (std::getline(in, line)) {
      if (line.rfind("--", 0) == 0) continue;
      statement += line + "\n";
      const auto end = line.find_last_not_of(" \t\r");
      if (end != std::string::npos && line[end] == ';') {
        AdminExecute(statement.substr(0, statement.rfind(';')), database);
        statement.clear();
      }
    }
  }
}

}  // namespace nuba_test
