// Running the test FTP server.
#include "tests/support/FtpServer.h"

#include <signal.h>

#include <filesystem>

namespace nuba_test {

FtpServer::FtpServer(std::vector<std::string> switches) {
  const std::string script = InstallProgram(NUBA_SOURCE_DIR "/tests/support/ftp_server.py",
                                            program_folder_.Path(), "ftp_server.py");
  std::vector<std::string> args = {"--home", home_.Path(), "--user",
                                   kUser,    "--password", kPassword};
  args.insert(args.end(), switches.begin(), switches.end());
  running_ = std::make_unique<RunningProgram>(script, args);
  port_ = WaitForListeningPort(*running_, "the FTP server");
}

FtpServer::~FtpServer() {
  running_->Signal(SIGKILL);
  running_->Wait();
}

void FtpServer::MakeFolder(const std::string& relative) const {
  std::filesystem::create_directories(File(relative));
}

}  // namespace nuba_test
