// The front-ends that show message boxes, ask questions and draw progress: the terminal, the
// unattended daemon's log, and the tests' script. Texts arrive in Windows-1252 and leave in UTF-8.
#include "platform/ui/FrontEnd.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string_view>

#include "platform/os/Encoding.h"
#include "platform/ui/EventLoop.h"

namespace platform::ui {
namespace {

bool IsQuestion(int buttons) { return buttons == vbYesNo || buttons == vbYesNoCancel; }

// The answer that lets the program carry on when nobody can be asked.
int CarryOnAnswer(int buttons) { return IsQuestion(buttons) ? vbYes : vbOK; }

const char* IconWord(int icon) {
  switch (icon) {
    case vbCritical:
      return "Crítico";
    case vbQuestion:
      return "Pregunta";
    case vbExclamation:
      return "Aviso";
    case vbInformation:
      return "Información";
    default:
      return nullptr;
  }
}

// "[Icon] Title: text" in UTF-8; line breaks become `line_break`.
std::string Describe(const MessageBoxRequest& request, std::string_view line_break) {
  std::string out;
  if (const char* word = IconWord(request.Icon())) out += std::string("[") + word + "] ";
  if (!request.title.empty()) out += platform::os::Cp1252ToUtf8(request.title) + ": ";
  std::string text = platform::os::Cp1252ToUtf8(request.text);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += line_break;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string DescribeProgress(const ProgressReport& r) {
  std::string out = platform::os::Cp1252ToUtf8(r.caption);
  if (!r.label.empty()) out += (out.empty() ? "" : ": ") + platform::os::Cp1252ToUtf8(r.label);
  return out;
}

int Percent(const ProgressReport& r) {
  if (r.max <= r.min) return 100;
  long long p =
      (static_cast<long long>(r.value) - r.min) * 100 / (static_cast<long long>(r.max) - r.min);
  return static_cast<int>(std::clamp<long long>(p, 0, 100));
}

bool SameReport(const ProgressReport& a, const ProgressReport& b) {
  return a.caption == b.caption && a.label == b.label && a.min == b.min && a.max == b.max &&
         a.value == b.value;
}

void WriteStderr(const std::string& line) {
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

int SyslogPriority(int icon) {
  switch (icon) {
    case vbCritical:
      return LOG_CRIT;
    case vbExclamation:
      return LOG_WARNING;
    case vbInformation:
      return LOG_INFO;
    default:
      return LOG_NOTICE;
  }
}

void Log(int priority, const std::string& line) {
  WriteStderr(line + "\n");
  syslog(priority, "%s", line.c_str());
}

// Lets events run on the clock until `pause` has passed.
void PauseWhileEventsRun(std::chrono::seconds pause) {
  EventLoop& loop = EventLoop::Instance();
  SteadyPoint end = CurrentClock().Steady() + pause;
  while (true) {
    loop.DoEvents();
    if (CurrentClock().Steady() >= end) break;
    loop.WaitUntil(end);
  }
}

int AskUnattended(const MessageBoxRequest& request, std::chrono::seconds pause) {
  int buttons = request.Buttons();
  if (!IsQuestion(buttons)) {
    Log(SyslogPriority(request.Icon()), Describe(request, " "));
    return vbOK;
  }
  Log(SyslogPriority(request.Icon()),
      Describe(request, " ") + " (sin respuesta: Sí en " + std::to_string(pause.count()) + " s)");
  PauseWhileEventsRun(pause);
  Log(SyslogPriority(request.Icon()), "Respuesta: Sí");
  return vbYes;
}

// The terminal a question can be asked on: standard input when it is a terminal, else /dev/tty.
struct Terminal {
  int in = -1;
  int out = -1;
  bool owned = false;
  Terminal() {
    if (isatty(STDIN_FILENO)) {
      in = STDIN_FILENO;
      out = STDERR_FILENO;
    } else {
      int fd = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
      if (fd >= 0) {
        in = out = fd;
        owned = true;
      }
    }
  }
  ~Terminal() {
    if (owned) close(in);
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
};

void WriteAll(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t n = write(fd, s.data(), s.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    s.remove_prefix(static_cast<size_t>(n));
  }
}

// Reads one line from `fd`, letting events run while nothing is typed. False at end of input.
bool ReadLineWhileEventsRun(int fd, std::string& line) {
  EventLoop& loop = EventLoop::Instance();
  line.clear();
  while (true) {
    loop.DoEvents();
    auto wait = loop.NextDue() - CurrentClock().Steady();
    int timeout_ms = static_cast<int>(std::clamp<long long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(wait).count(), 0, 1000));
    pollfd p{fd, POLLIN, 0};
    int r = poll(&p, 1, timeout_ms);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (r == 0) continue;
    char c;
    ssize_t n = read(fd, &c, 1);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    if (c == '\n') return true;
    line += c;
  }
}

}  // namespace

// ---- terminal ----

TerminalFrontEnd::TerminalFrontEnd(std::chrono::seconds pause_without_terminal)
    : pause_without_terminal_(pause_without_terminal) {}

void TerminalFrontEnd::EndBarLine() {
  if (bar_open_) WriteStderr("\n");
  bar_open_ = false;
}

int TerminalFrontEnd::ShowMessage(const MessageBoxRequest& request) {
  EndBarLine();
  int buttons = request.Buttons();
  if (!IsQuestion(buttons) && buttons != vbOKCancel) {
    WriteStderr(Describe(request, "\n") + "\n");
    return vbOK;
  }
  Terminal terminal;
  if (terminal.in < 0) return AskUnattended(request, pause_without_terminal_);
  bool ok_cancel = buttons == vbOKCancel;
  std::string prompt = Describe(request, "\n") + (ok_cancel ? " [a/c] " : " [s/n] ");
  while (true) {
    WriteAll(terminal.out, prompt);
    std::string line;
    if (!ReadLineWhileEventsRun(terminal.in, line)) {
      WriteAll(terminal.out, "\n");
      return AskUnattended(request, pause_without_terminal_);
    }
    auto first =
        std::find_if(line.begin(), line.end(), [](unsigned char c) { return !std::isspace(c); });
    char c = first == line.end()
                 ? 0
                 : static_cast<char>(std::tolower(static_cast<unsigned char>(*first)));
    if (ok_cancel) {
      if (c == 'a' || c == 'o') return vbOK;
      if (c == 'c') return vbCancel;
    } else {
      if (c == 's' || c == 'y') return vbYes;
      if (c == 'n') return vbNo;
      if (c == 'c' && buttons == vbYesNoCancel) return vbCancel;
    }
  }
}

bool TerminalFrontEnd::Attended() const {
  Terminal terminal;
  return terminal.in >= 0;
}

void TerminalFrontEnd::ShowProgress(const ProgressReport& report) {
  if (have_last_ && SameReport(report, last_)) return;
  last_ = report;
  have_last_ = true;
  std::string what = DescribeProgress(report);
  if (!isatty(STDERR_FILENO)) {
    WriteStderr(what + " " + std::to_string(report.value) + "/" + std::to_string(report.max) +
                "\n");
    return;
  }
  constexpr int kWidth = 30;
  int percent = Percent(report);
  int filled = percent * kWidth / 100;
  std::string bar = "\r" + what + " [" + std::string(filled, '#') +
                    std::string(kWidth - filled, '.') + "] " + std::to_string(percent) + "%\x1b[K";
  WriteStderr(bar);
  bar_open_ = true;
  if (report.value >= report.max) EndBarLine();
}

// ---- unattended ----

UnattendedFrontEnd::UnattendedFrontEnd(std::chrono::seconds pause) : pause_(pause) {}

void ReportFault(const std::string& text) { Log(LOG_ERR, platform::os::Cp1252ToUtf8(text)); }

int UnattendedFrontEnd::ShowMessage(const MessageBoxRequest& request) {
  return AskUnattended(request, pause_);
}

void UnattendedFrontEnd::ShowProgress(const ProgressReport& report) {
  Log(LOG_INFO, DescribeProgress(report) + " " + std::to_string(report.value) + "/" +
                    std::to_string(report.max));
}

// ---- scripted ----

int ScriptedFrontEnd::ShowMessage(const MessageBoxRequest& request) {
  messages.push_back(request);
  if (!answers.empty()) {
    int answer = answers.front();
    answers.pop_front();
    return answer;
  }
  return default_answer != 0 ? default_answer : CarryOnAnswer(request.Buttons());
}

void ScriptedFrontEnd::ShowProgress(const ProgressReport& report) { progress.push_back(report); }

// ---- the current front-end and the title ----

namespace {
FrontEnd* current_front_end = nullptr;

std::string& Title() {
  static std::string title = platform::os::Utf8ToCp1252(program_invocation_short_name);
  return title;
}
}  // namespace

FrontEnd& CurrentFrontEnd() {
  static TerminalFrontEnd* terminal = new TerminalFrontEnd;  // never destroyed: used up to exit
  return current_front_end ? *current_front_end : *terminal;
}

void SetFrontEnd(FrontEnd* front) { current_front_end = front; }

const std::string& AppTitle() { return Title(); }
void SetAppTitle(std::string title) { Title() = std::move(title); }

int MsgBox(const std::string& text, int style, const std::string& title) {
  MessageBoxRequest request{text, style, title.empty() ? AppTitle() : title};
  return CurrentFrontEnd().ShowMessage(request);
}

}  // namespace platform::ui
