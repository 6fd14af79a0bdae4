// A real program run by a test: copied into a program folder, started with its output captured
// in a file there, then waited for or stopped with a signal.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/TempFolder.h"

namespace nuba_test {

// Copies the executable `source` to `folder`/`name` with its run bits.
std::string InstallProgram(const std::string& source, const std::string& folder,
                           const std::string& name);

class RunningProgram {
 public:
  // Starts `path` with `arguments` (the programs of the system take none), its working folder
  // `folder`, standard output and error into `folder`/<name>.out.
  explicit RunningProgram(const std::string& path, const std::vector<std::string>& arguments = {});
  ~RunningProgram();  // kills the program if it still runs
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  int Pid() const { return pid_; }
  // Waits for the end; the exit status (128 + signal when killed), or -1 on time-out.
  int Wait(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  void Signal(int signal);
  std::string Output() const;  // what it wrote to standard output and error
  bool Running();

 private:
  int pid_ = -1;
  int status_ = -1;
  std::string output_;
};

// A tool of tools/ that a test runs to its end, from a copy of its own in a folder of its own
// (its output file lies beside it), so that tests running in parallel never share one.
class ToolUnderTest {
 public:
  ToolUnderTest(const std::string& built, const std::string& name);
  // Runs the tool with `arguments` until it ends; its exit status. Output() then holds what it
  // wrote to standard output and error.
  int Run(const std::vector<std::string>& arguments);
  const std::string& Output() const { return output_; }

 private:
  TempFolder folder_;
  std::string program_, output_;
};

// Waits until `program` has written "listening on 127.0.0.1:<port>" (the line of the test servers
// once they accept connections) and returns the port; throws, naming `what` and the program's
// output, when it ends or stays silent instead.
int WaitForListeningPort(RunningProgram& program, const std::string& what);

// How many times `piece` occurs in `text` (the lines of a program's log, say).
size_t Apariciones(const std::string& text, const std::string& piece);

// Polls `condition` every 20 ms until it holds or `timeout` passes; true when it held.
bool WaitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds timeout = std::chrono::seconds(20));

}  // namespace nuba_test
