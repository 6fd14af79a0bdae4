// Running the hostile FTP server of the tests.
#include "tests/support/HostileFtpServer.h"

#include <signal.h>

namespace nuba_test {

HostileFtpServer::HostileFtpServer(const std::string& mode, double interval_s, double for_s) {
  const std::string script = InstallProgram(NUBA_SOURCE_DIR "/tests/support/hostile_ftp_server.py",
                                            program_folder_.Path(), "hostile_ftp_server.py");
  running_ = std::make_unique<RunningProgram>(
      script, std::vector<std::string>{"--mode", mode, "--interval", std::to_string(interval_s),
                                       "--for", std::to_string(for_s)});
  port_ = WaitForListeningPort(*running_, "the hostile FTP server");
}

HostileFtpServer::~HostileFtpServer() {
  running_->Signal(SIGKILL);
  running_->Wait();
}

}  // namespace nuba_test
