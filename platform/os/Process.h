// Starting programs detached, waiting for them, and ending this one at once.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace platform::os {

// Starts `path` with no arguments (argv[0] is `path`) in its own session, its standard input on
// /dev/null, its output inherited, no other descriptor of ours and default signal dispositions, and
// does not wait. Returns the process id. Raises platform::Error (number 53, "File not found", or 5
// with the system's reason, for instance a file without run bits) when it cannot be started; the
// check happens before this function returns (the child reports a failed exec through a
// close-on-exec pipe).
// The started program is a child of this one, so WaitForProcess can collect its status; when this
// program ends first, init adopts and reaps it, so a program may start another and end at once. A
// child that ended is reaped by the next StartDetached, ProcessRunning or WaitForProcess call and
// its status kept for WaitForProcess. The program must not set SIGCHLD to SIG_IGN.
// `environment`: variables set in the started program's environment (name -> value), over what it
// inherits from this one; this program's own environment is left as it is.
// `bound`: the started program must not outlive this one: it gets SIGTERM the moment this
// program ends, however it ends (a SIGKILL included).
int StartDetached(const std::string& path,
                  const std::map<std::string, std::string>& environment = {}, bool bound = false);
// Waits for a process started by this one; returns its exit status (128 + signal when killed).
// Raises number 5 for a process that is not (or no longer) a child to collect.
int WaitForProcess(int pid);
// Splits a command line into its words as a program start of the original platform does: blanks
// and tabs separate words; a double-quoted stretch belongs to the word it stands in, quotes
// removed ("a b"c is one word, a bc; "" is an empty word); every other character is taken as it
// is, so a backslash or an apostrophe stays in the word (C:\dll\x.dll, o'neil). An unclosed quote
// runs to the end of the line. Returns no words for a blank line.
std::vector<std::string> SplitCommandLine(const std::string& command_line);
// Starts the program argv[0], searched on the PATH when it holds no "/", with the arguments
// argv[1..], in the way and with the errors of StartDetached. An empty argv raises 53.
int StartProgram(const std::vector<std::string>& argv);
// Waits at most `timeout_ms` milliseconds (negative: no limit) for a process started by this one
// to end. True when it ended (it is then collected: no zombie stays); false after the time-out,
// the process left running and still collectable by a later wait. Raises as WaitForProcess for a
// process that is not a child to collect.
// `status`, when given, gets the exit status as WaitForProcess gives it once the process ended.
bool WaitForProcessFor(int pid, long timeout_ms, int* status = nullptr);
// Ends a process started by this one: SIGTERM, and SIGKILL when it is still running after
// `grace_ms`; returns once it has ended and is collected, with its exit status as WaitForProcess
// gives it. Raises as WaitForProcess for a process that is not a child to collect.
int EndProcess(int pid, long grace_ms);
// Whether the process exists and has not ended (an ended, unreaped process counts as ended).
bool ProcessRunning(int pid);

// When this process runs as root and `path` names a file of another user, makes the process that
// user for the rest of its life (the user's own groups, no others), so that what follows reads
// the file as that user's program would and applies the same checks; otherwise does nothing. An
// operator's tool run as root on the program user's settings file uses it. Returns the user the
// process now runs as (its name, or its number when it has none), "" when nothing changed.
// Raises platform::Error 5 with the system's reason when the change fails.
std::string BecomeOwnerOf(const std::string& path);

// The original platform's End: the program stops at once, no unload event runs. Open files are
// flushed by the runtime (std::exit: stdio buffers and static objects; the stack is not unwound).
// Tests replace the handler (for instance to throw) to observe it; a handler that returns is
// followed by std::exit.
[[noreturn]] void EndProgram(int status = 0);
void SetEndProgramHandler(std::function<void(int)> handler);  // empty restores std::exit

}  // namespace platform::os
