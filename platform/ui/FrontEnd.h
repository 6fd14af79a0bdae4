// Message boxes, questions and progress go to a front-end: the terminal for a person, an unattended
// one for the daemon (logged; a question gets the answer that keeps the system running, after a
// pause), or a scripted one in tests that records what was shown and answers from a list.
#pragma once

#include <chrono>
#include <deque>
#include <string>
#include <vector>

namespace platform::ui {

// Button sets and icons, with the values of the original platform's message box style word.
enum MsgBoxStyle : int {
  vbOKOnly = 0,
  vbOKCancel = 1,
  vbYesNoCancel = 3,
  vbYesNo = 4,
  vbCritical = 16,
  vbQuestion = 32,
  vbExclamation = 48,
  vbInformation = 64,
};
enum MsgBoxResult : int { vbOK = 1, vbCancel = 2, vbYes = 6, vbNo = 7 };

struct MessageBoxRequest {
  std::string text;  // Windows-1252
  int style = vbOKOnly;
  std::string title;  // Windows-1252
  int Buttons() const { return style & 0x0F; }
  int Icon() const { return style & 0xF0; }
};

// What a progress bar shows: the form caption, the label beside it, the value within min..max.
struct ProgressReport {
  std::string caption;
  std::string label;
  int min = 0;
  int max = 100;
  int value = 0;
};

class FrontEnd {
 public:
  virtual ~FrontEnd() = default;
  virtual int ShowMessage(const MessageBoxRequest& request) = 0;  // returns a MsgBoxResult
  virtual void ShowProgress(const ProgressReport& report) = 0;
  // Whether a person can answer questions here; false where the carry-on answer comes by itself.
  virtual bool Attended() const { return true; }
};

// Text on standard error; questions read from the terminal (standard input when it is one, else
// /dev/tty) while events keep running; progress drawn as a bar when standard error is a terminal,
// else logged a line per change. Without a terminal a question is handled as the unattended
// front-end handles it, with `pause_without_terminal`.
class TerminalFrontEnd : public FrontEnd {
 public:
  explicit TerminalFrontEnd(std::chrono::seconds pause_without_terminal = std::chrono::seconds(30));
  int ShowMessage(const MessageBoxRequest& request) override;
  void ShowProgress(const ProgressReport& report) override;
  bool Attended() const override;  // a terminal can be opened

 private:
  void EndBarLine();
  std::chrono::seconds pause_without_terminal_;
  bool bar_open_ = false;   // a bar is drawn on the current line of standard error
  bool have_last_ = false;  // last_ holds the last report logged
  ProgressReport last_;
};

// For a daemon: texts to standard error and the system log. An OK box is answered OK at once; a
// Yes/No question is logged and answered Yes after `pause` (waited on the clock while events run).
class UnattendedFrontEnd : public FrontEnd {
 public:
  explicit UnattendedFrontEnd(std::chrono::seconds pause = std::chrono::seconds(30));
  int ShowMessage(const MessageBoxRequest& request) override;
  void ShowProgress(const ProgressReport& report) override;
  bool Attended() const override { return false; }

 private:
  std::chrono::seconds pause_;
};

// For tests: records every message and progress report; answers from the front of `answers`; with
// the queue empty, `default_answer` when it is set (non-zero), else vbOK for OK boxes (OK,
// OK/Cancel) and vbYes for Yes/No questions.
class ScriptedFrontEnd : public FrontEnd {
 public:
  int ShowMessage(const MessageBoxRequest& request) override;
  void ShowProgress(const ProgressReport& report) override;
  bool Attended() const override { return attended; }

  std::vector<MessageBoxRequest> messages;
  std::vector<ProgressReport> progress;
  std::deque<int> answers;
  int default_answer = 0;
  bool attended = true;
};

// Says `text` (Windows-1252) on standard error and in the system log, whatever the front-end: for
// a fault that must reach a person where no message box fits (a log that cannot be written).
void ReportFault(const std::string& text);

FrontEnd& CurrentFrontEnd();        // the terminal one unless set
void SetFrontEnd(FrontEnd* front);  // not owned; nullptr restores the terminal one

// The program's title, which message boxes carry (the original App.Title); the executable's name
// until set. Windows-1252.
const std::string& AppTitle();
void SetAppTitle(std::string title);

// MsgBox as the programs call it; an empty title means the program's title.
int MsgBox(const std::string& text, int style = vbOKOnly, const std::string& title = "");

}  // namespace platform::ui
