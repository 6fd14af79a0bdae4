// A fake MySQL server for the tests of login methods (tests/support/fake_mysql_server.py) on a
// free loopback port: it offers one login method or asks the client to switch to another, and
// records every byte it receives, so that a test can tell whether the password reached it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/support/Program.h"
#include "tests/support/TempFolder.h"

namespace nuba_test {

class FakeMySqlServer {
 public:
  // `password`: the account's, for the checks of the scramble. `switches`: {"--method", name}
  // (the greeting's method), {"--switch-to", name}, {"--sha2", "fast"|"full"},
  // {"--status", flags of every OK packet}, {"--charsets", "client,connection,results"} (what
  // the session reports for its character sets), {"--tls-cert", file, "--tls-key", file}.
  FakeMySqlServer(const std::string& password, std::vector<std::string> switches = {});
  ~FakeMySqlServer();
  FakeMySqlServer(const FakeMySqlServer&) = delete;
  FakeMySqlServer& operator=(const FakeMySqlServer&) = delete;

  // "127.0.0.1:port", the SERVER value of a connection string.
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  // Every byte the server received so far, packets joined in order.
  std::string Received() const;
  // The statements the server received, in order.
  std::vector<std::string> Queries() const;

 private:
  TempFolder program_folder_;
  int port_ = 0;
  std::unique_ptr<RunningProgram> running_;
};

}  // namespace nuba_test
