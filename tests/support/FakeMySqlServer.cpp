// Running the fake MySQL server and reading what it received.
#include "tests/support/FakeMySqlServer.h"

#include <signal.h>

#include <sstream>

namespace nuba_test {

FakeMySqlServer::FakeMySqlServer(const std::string& password, std::vector<std::string> switches) {
  const std::string script = InstallProgram(NUBA_SOURCE_DIR "/tests/support/fake_mysql_server.py",
                                            program_folder_.Path(), "fake_mysql_server.py");
  std::vector<std::string> args = {"--password", password};
  args.insert(args.end(), switches.begin(), switches.end());
  running_ = std::make_unique<RunningProgram>(script, args);
  port_ = WaitForListeningPort(*running_, "the fake MySQL server");
}

FakeMySqlServer::~FakeMySqlServer() {
  running_->Signal(SIGKILL);
  running_->Wait();
}

std::string FakeMySqlServer::Received() const {
  std::istringstream lines(running_->Output());
  std::string line, bytes;
  while (std::getline(lines, line)) {
    if (line.rfind("recv ", 0) != 0) continue;
    for (size_t i = 5; i + 1 < line.size(); i += 2)
      bytes.push_back(static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

std::vector<std::string> FakeMySqlServer::Queries() const {
  std::istringstream lines(running_->Output());
  std::string line;
  std::vector<std::string> queries;
  while (std::getline(lines, line))
    if (line.rfind("query ", 0) == 0) queries.push_back(line.substr(6));
  return queries;
}

}  // namespace nuba_test
