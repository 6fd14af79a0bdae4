// Starting programs detached, waiting for them, and ending this one at once.
#pragma once

#include <functional>
#include <string>

namespace platform::os {

// Starts `path` with no arguments in its own session, its standard input on /dev/null and its
// output inherited, and does not wait. Returns the process id. Raises platform::Error (number 53,
// "File not found", or 5 with the system's reason) when it cannot be started; the check happens
// before this function returns (the child reports a failed exec through a close-on-exec pipe).
int StartDetached(const std::string& path);
// Waits for a process started by this one; returns its exit status (128 + signal when killed).
int WaitForProcess(int pid);
bool ProcessRunning(int pid);

// The original platform's End: the program stops at once, no unload event runs. Open files are
// flushed by the runtime. Tests replace the handler (for instance to throw) to observe it.
[[noreturn]] void EndProgram(int status = 0);
void SetEndProgramHandler(std::function<void(int)> handler);  // empty restores std::exit

}  // namespace platform::os
