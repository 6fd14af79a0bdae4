// Running the test FTP server.
#include "tests/support/FtpServer.h"

#include <signal.h>

#include <filesystem>
#include <stdexcept>

namespace nuba_test {

FtpServer::FtpServer(std::vector<std::string> switches) {
  const std::string script = InstallProgram(NUBA_SOURCE_DIR "/tests/support/ftp_server.py",
                                            program_folder_.Path(), "ftp_server.py");
  std::vector<std::string> args = {"--home", home_.Path(), "--user",
                                   kUser,    "--password", kPassword};
  args.insert(args.end(), switches.begin(), switches.end());
  running_ = std::make_unique<RunningProgram>(script, args);
  const std::string marker = "listening on 127.0.0.1:";
  std::string out;
  if (!WaitFor([&] {
        out = running_->Output();
        return out.find(marker) != std::string::npos || !running_->Running();
      }) ||
      out.find(marker) == std::string::npos)
    throw std::runtime_error("the FTP server did not start: " + out);
  port_ = std::stoi(out.substr(out.find(marker) + marker.size()));
}

FtpServer::~FtpServer() {
  running_->Signal(SIGKILL);
  running_->Wait();
}

void FtpServer::MakeFolder(const std::string& relative) const {
  std::filesystem::create_directories(File(relative));
}

}  // namespace nuba_test
