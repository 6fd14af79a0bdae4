// Starting programs detached, waiting for them, and ending this program.
//
// A started program is a direct child (one fork, then setsid and exec), so that WaitForProcess can
// collect its exit status. When this program ends first — the synchroniser and the updater each
// start the other and end at once — the child is adopted by init (or the session's subreaper),
// which reaps it. While this program runs on, a child that has ended is reaped by the next
// StartDetached, ProcessRunning or WaitForProcess call, and its status is kept for WaitForProcess;
// so no ended child stays a zombie longer than until the next of those calls.
#include "platform/os/Process.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>

#include "platform/Error.h"
#include "platform/os/SystemError.h"

extern char** environ;

namespace platform::os {
namespace {

// The children started here that no WaitForProcess has collected yet: pid -> exit status, once
// reaped.
std::map<int, std::optional<int>>& Started() {
  static std::map<int, std::optional<int>> started;
  return started;
}

int DecodeStatus(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return wait_status;
}

// Collects the status of every started child that has ended, without waiting.
void ReapEnded() {
  for (auto& [pid, status] : Started()) {
    if (status) continue;
    int ws = 0;
    if (waitpid(pid, &ws, WNOHANG) == pid) status = DecodeStatus(ws);
  }
}

// Moves `fd` to 3 or above, so that the child's dup2 onto 0..2 cannot clobber it.
int AboveStandard(int fd) {
  if (fd > STDERR_FILENO) return fd;
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  close(fd);
  return moved;
}

// In the child, between fork and exec: only async-signal-safe calls.
// `parent`, when not 0: the program ends with that parent (see StartDetached).
[[noreturn]] void ExecChild(const char* path, char* const argv[], char* const envp[],
                            bool search_path, int report_fd, pid_t parent) {
  setsid();
  if (parent != 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The parent may have ended before the request was made: then no signal would come.
    if (getppid() != parent) _exit(0);
  }
  // Signals ignored or blocked here would stay so in the new program.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);

  int null_fd = open("/dev/null", O_RDONLY);
  if (null_fd >= 0 && null_fd != STDIN_FILENO) {
    dup2(null_fd, STDIN_FILENO);
    close(null_fd);
  }
  // No descriptor beyond the standard three reaches the new program, also one that a library
  // opened without close-on-exec (the report pipe is close-on-exec already).
#ifdef SYS_close_range
  if (syscall(SYS_close_range, STDERR_FILENO + 1, ~0U, 4 /* CLOSE_RANGE_CLOEXEC */) != 0)
#endif
  {
    long max_fd = sysconf(_SC_OPEN_MAX);
    if (max_fd < 0 || max_fd > 65536) max_fd = 65536;
    for (int fd = STDERR_FILENO + 1; fd < max_fd; ++fd) {
      int flags = fcntl(fd, F_GETFD);
      if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
  }
  if (search_path)
    execvpe(path, argv, envp);
  else
    execve(path, argv, envp);
  int err = errno;
  ssize_t ignored = write(report_fd, &err, sizeof err);
  (void)ignored;
  _exit(127);
}

std::function<void(int)>& EndHandler() {
  static std::function<void(int)> handler;
  return handler;
}

using detail::RaiseSystemError;

// This program's environment with `added` set over it, as "NAME=value" entries.
std::vector<std::string> ChildEnvironment(const std::map<std::string, std::string>& added) {
  std::vector<std::string> entries;
  for (char** e = environ; e && *e; ++e) {
    const char* equals = std::strchr(*e, '=');
    const std::string name(*e, equals ? static_cast<size_t>(equals - *e) : std::strlen(*e));
    if (!added.count(name)) entries.emplace_back(*e);
  }
  for (const auto& [name, value] : added) entries.push_back(name + "=" + value);
  return entries;
}

// Forks and execs `args` (args[0] the program), reporting a failed exec through a close-on-exec
// pipe, so that the caller learns of it before this returns.
int Spawn(const std::vector<std::string>& args, bool search_path,
          const std::map<std::string, std::string>& environment = {}, bool bound = false) {
  ReapEnded();
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) RaiseSystemError("StartDetached", "pipe", errno);
  int read_fd = AboveStandard(fds[0]);
  int write_fd = AboveStandard(fds[1]);
  if (read_fd < 0 || write_fd < 0) {
    int err = errno;
    if (read_fd >= 0) close(read_fd);
    if (write_fd >= 0) close(write_fd);
    RaiseSystemError("StartDetached", "pipe", err);
  }
  // The argument vector is built before fork: the child may only make async-signal-safe calls.
  std::vector<std::string> words = args;
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<std::string> variables = ChildEnvironment(environment);
  std::vector<char*> envp;
  for (auto& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  const std::string& path = args.front();
  const pid_t parent = bound ? getpid() : 0;

  pid_t pid = fork();
  if (pid < 0) {
    int err = errno;
    close(read_fd);
    close(write_fd);
    RaiseSystemError("StartDetached", path, err);
  }
  if (pid == 0) {
    close(read_fd);
    ExecChild(path.c_str(), argv.data(), envp.data(), search_path, write_fd, parent);
  }
  close(write_fd);
  int err = 0;
  ssize_t n;
  do {
    n = read(read_fd, &err, sizeof err);
  } while (n < 0 && errno == EINTR);
  close(read_fd);
  if (n == static_cast<ssize_t>(sizeof err)) {  // exec failed; the child has ended with 127
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    RaiseSystemError("StartDetached", path, err);
  }
  Started()[pid] = std::nullopt;
  return pid;
}

// Waits until the process can be collected or `timeout_ms` passes; true when it can. A pidfd
// makes the wait a poll; a kernel without pidfds is polled every few milliseconds.
bool AwaitEnd(int pid, long timeout_ms) {
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    pollfd entry{pidfd, POLLIN, 0};
    int r;
    do {
      r = poll(&entry, 1, timeout_ms < 0 ? -1 : static_cast<int>(timeout_ms));
    } while (r < 0 && errno == EINTR);
    close(pidfd);
    return r > 0;
  }
  // No such process: let the collecting wait report it.
  if (errno != ENOSYS) return true;
  constexpr long kStepMs = 5;
  for (long waited = 0;; waited += kStepMs) {
    siginfo_t info{};
    int r = waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT);
    if ((r == 0 && info.si_pid == pid) || (r < 0 && errno != EINTR)) return true;
    if (timeout_ms >= 0 && waited >= timeout_ms) return false;
    usleep(kStepMs * 1000);
  }
}

}  // namespace

int StartDetached(const std::string& path, const std::map<std::string, std::string>& environment,
                  bool bound) {
  return Spawn({path}, false, environment, bound);
}

int StartProgram(const std::vector<std::string>& argv) {
  if (argv.empty() || argv.front().empty())
    throw Error(kErrFileNotFound, "StartProgram",
                "Archivo no encontrado: no se ha nombrado ning\xFAn programa");
  return Spawn(argv, argv.front().find('/') == std::string::npos);
}

std::vector<std::string> SplitCommandLine(const std::string& command_line) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  bool quoted = false;  // inside a double-quoted stretch
  for (char c : command_line) {
    if (c == '"') {
      quoted = !quoted;
      in_word = true;  // "" is an empty word
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (in_word) words.push_back(std::move(word));
      word.clear();
      in_word = false;
    } else {
      word += c;  // backslashes and apostrophes are part of the word (Windows paths, o'neil)
      in_word = true;
    }
  }
  if (in_word) words.push_back(std::move(word));
  return words;
}

bool WaitForProcessFor(int pid, long timeout_ms, int* status) {
  auto it = Started().find(pid);
  if (it == Started().end() || !it->second) {  // not reaped by an earlier call
    if (!AwaitEnd(pid, timeout_ms)) return false;
  }
  // Collects it, or raises for a process that is not a child of ours.
  const int ended = WaitForProcess(pid);
  if (status) *status = ended;
  return true;
}

int EndProcess(int pid, long grace_ms) {
  int status = 0;
  if (WaitForProcessFor(pid, 0, &status)) return status;
  kill(pid, SIGTERM);
  if (WaitForProcessFor(pid, grace_ms, &status)) return status;
  kill(pid, SIGKILL);
  return WaitForProcess(pid);
}

int WaitForProcess(int pid) {
  auto& started = Started();
  auto it = started.find(pid);
  if (it != started.end() && it->second) {
    int status = *it->second;
    started.erase(it);
    return status;
  }
  int ws = 0;
  pid_t r;
  do {
    r = waitpid(pid, &ws, 0);
  } while (r < 0 && errno == EINTR);
  if (r < 0) RaiseSystemError("WaitForProcess", "process " + std::to_string(pid), errno);
  started.erase(pid);
  return DecodeStatus(ws);
}

bool ProcessRunning(int pid) {
  if (pid <= 0) return false;
  ReapEnded();
  auto it = Started().find(pid);
  if (it != Started().end()) return !it->second;
  if (kill(pid, 0) != 0 && errno != EPERM) return false;
  // Another's child that has ended but is not yet reaped still answers kill: read its state.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  size_t close_paren = text.rfind(')');
  if (close_paren == std::string::npos || close_paren + 2 >= text.size()) return true;
  char state = text[close_paren + 2];
  return state != 'Z' && state != 'X';
}

std::string BecomeOwnerOf(const std::string& path) {
  if (geteuid() != 0) return "";
  struct stat st;
  // A file that cannot be seen is left to its reader to report.
  if (stat(path.c_str(), &st) != 0 || st.st_uid == 0) return "";
  std::string name = std::to_string(st.st_uid);
  gid_t group = st.st_gid;
  const struct passwd* user = getpwuid(st.st_uid);
  if (user) {
    name = user->pw_name;
    group = user->pw_gid;
  }
  // Groups first, while the process may still change them; the user last.
  const bool changed = (user ? initgroups(user->pw_name, group) : setgroups(0, nullptr)) == 0 &&
                       setgid(group) == 0 && setuid(st.st_uid) == 0;
  if (!changed) detail::RaiseSystemError("BecomeOwnerOf", "el usuario " + name, errno);
  return name;
}

void EndProgram(int status) {
  if (EndHandler()) EndHandler()(status);
  std::exit(status);
}

void SetEndProgramHandler(std::function<void(int)> handler) { EndHandler() = std::move(handler); }

}  // namespace platform::os
