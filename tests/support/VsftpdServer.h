// Debian's vsftpd for one test: run as the user who starts it, on a free loopback port, serving a
// throw-away folder read-only to anonymous logins. It answers MLSD with "500 Unknown command.",
// so it shows how the FTP client lists a server that only has LIST.
#pragma once

#include <memory>
#include <string>

#include "tests/support/Program.h"
#include "tests/support/TempFolder.h"

namespace nuba_test {

class VsftpdServer {
 public:
  static constexpr const char* kUser = "anonymous";  // logged in without a password
  static constexpr const char* kProgram = "/usr/sbin/vsftpd";

  // Whether vsftpd is installed (scripts/setup installs it).
  static bool Installed();

  VsftpdServer();
  ~VsftpdServer();
  VsftpdServer(const VsftpdServer&) = delete;
  VsftpdServer& operator=(const VsftpdServer&) = delete;

  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  // The folder the account logs in to, and a path in it.
  const std::string& Home() const { return home_.Path(); }
  std::string File(const std::string& relative) const { return home_.File(relative); }
  // What the server logged, the commands and replies included.
  std::string Log() const;

 private:
  TempFolder folder_;  // configuration and log
  TempFolder home_;
  int port_ = 0;
  std::unique_ptr<RunningProgram> running_;
};

}  // namespace nuba_test
