// Running real programs from tests.
#include "tests/support/Program.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <thread>

#include "tests/support/TempFolder.h"

namespace nuba_test {

std::string InstallProgram(const std::string& source, const std::string& folder,
                           const std::string& name) {
  const std::string target = folder + "/" + name;
  std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(target, std::filesystem::perms::owner_all |
                                           std::filesystem::perms::group_read |
                                           std::filesystem::perms::group_exec);
  return target;
}

RunningProgram::RunningProgram(const std::string& path, const std::vector<std::string>& arguments) {
  const std::string folder = std::filesystem::path(path).parent_path().string();
  output_ = path + ".out";
  std::vector<char*> argv{const_cast<char*>(path.c_str())};
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    const int out = open(output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = open("/dev/null", O_RDONLY);
    if (out < 0 || in < 0 || chdir(folder.c_str()) != 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    setsid();  // no controlling terminal: the program runs as it would unattended
    execv(path.c_str(), argv.data());
    _exit(127);
  }
}

RunningProgram::~RunningProgram() {
  if (status_ < 0 && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

int RunningProgram::Wait(std::chrono::milliseconds timeout) {
  if (status_ >= 0) return status_;
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return status_;
    }
    if (std::chrono::steady_clock::now() >= end) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool RunningProgram::Running() { return Wait(std::chrono::milliseconds(0)) < 0; }

void RunningProgram::Signal(int signal) {
  if (status_ < 0) kill(pid_, signal);
}

std::string RunningProgram::Output() const { return ReadFile(output_); }

ToolUnderTest::ToolUnderTest(const std::string& built, const std::string& name)
    : program_(InstallProgram(built, folder_.Path(), name)) {}

int ToolUnderTest::Run(const std::vector<std::string>& arguments) {
  RunningProgram program(program_, arguments);
  const int status = program.Wait();
  output_ = program.Output();
  return status;
}

int WaitForListeningPort(RunningProgram& program, const std::string& what) {
  const std::string marker = "listening on 127.0.0.1:";
  std::string out;
  if (!WaitFor([&] {
        out = program.Output();
        return out.find(marker) != std::string::npos || !program.Running();
      }) ||
      out.find(marker) == std::string::npos)
    throw std::runtime_error(what + " did not start: " + out);
  return std::stoi(out.substr(out.find(marker) + marker.size()));
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

size_t Apariciones(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t p = text.find(piece); p != std::string::npos; p = text.find(piece, p + 1)) ++n;
  return n;
}

}  // namespace nuba_test
