// A hostile FTP server for the tests (tests/support/hostile_ftp_server.py) on a free loopback
// port: a greeting, a reply or a listing that never ends, in the way its mode says ("endless-line",
// "dripping-multiline", "dripping-bytes", "preliminary", "endless-listing", "slow-store-reply"),
// for a while after each connection.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/support/Program.h"
#include "tests/support/TempFolder.h"

namespace nuba_test {

class HostileFtpServer {
 public:
  // `interval_s`: seconds between two pieces of what never ends; `for_s`: how long a connection
  // is held before the server closes it.
  explicit HostileFtpServer(const std::string& mode, double interval_s = 0.2, double for_s = 30);
  ~HostileFtpServer();
  HostileFtpServer(const HostileFtpServer&) = delete;
  HostileFtpServer& operator=(const HostileFtpServer&) = delete;

  // "127.0.0.1:port", as the setting ServidorFTP names it.
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  // What the server printed: one line "command <VERB>" per command received.
  std::string Log() const { return running_->Output(); }

 private:
  TempFolder program_folder_;
  int port_ = 0;
  std::unique_ptr<RunningProgram> running_;
};

}  // namespace nuba_test
