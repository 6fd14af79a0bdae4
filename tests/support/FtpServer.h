// The photo FTP server for one test: Debian's pyftpdlib (tests/support/ftp_server.py) run on a free
// loopback port, serving a throw-away home folder to one account, with switches for faults:
// {"--refuse-logins", "4"}, {"--login-dir", "/120"}, {"--drop-upload-after", "1000"},
// {"--size-busy", "5"}, {"--silent"}, {"--no-size"}, {"--store-short"}, {"--store-long"},
// {"--no-rename-over"}, {"--refuse-rename"}, {"--no-mlsd"}, {"--refuse-list"}.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/support/Program.h"
#include "tests/support/TempFolder.h"

namespace nuba_test {

class FtpServer {
 public:
  static constexpr const char* kUser = "upftpuser";
  static constexpr const char* kPassword = "clave ftp";

  explicit FtpServer(std::vector<std::string> switches = {});
  ~FtpServer();
  FtpServer(const FtpServer&) = delete;
  FtpServer& operator=(const FtpServer&) = delete;

  // "127.0.0.1:port", as the setting ServidorFTP names it.
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  // The folder the account sees as "/", and a path in it ("12/vehiculos").
  const std::string& Home() const { return home_.Path(); }
  std::string File(const std::string& relative) const { return home_.File(relative); }
  // Creates the folders of `relative` in the home folder.
  void MakeFolder(const std::string& relative) const;
  // What the server logged (one line per command and transfer).
  std::string Log() const { return running_->Output(); }

 private:
  TempFolder program_folder_;
  TempFolder home_;
  int port_ = 0;
  std::unique_ptr<RunningProgram> running_;
};

}  // namespace nuba_test
