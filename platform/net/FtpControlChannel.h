// The control connection of an FTP session, ours rather than libcurl's: libcurl keeps no current
// directory between transfers and has no call for a lone PWD or SIZE, so the commands that answer
// on the control line alone go over this small client (RFC 959 replies, multi-line ones too).
// Each reply has a deadline counted from its command, however the server trickles its bytes, and
// while the channel waits it runs the caller's hook (the program pumps its messages there).
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "platform/net/FtpReplyReader.h"

namespace platform::net::detail {

class FtpControlChannel {
 public:
  // Preliminary replies (1xx) that may precede one final reply.
  static constexpr int kMostPreliminaryReplies = 8;

  FtpControlChannel() = default;
  ~FtpControlChannel();
  FtpControlChannel(const FtpControlChannel&) = delete;
  FtpControlChannel& operator=(const FtpControlChannel&) = delete;

  // Runs at least every 50 ms while the channel waits for the server, however the server sends
  // its bytes (the stop request is looked at as often); the time it takes is not counted against
  // the server. Empty: nothing runs.
  void SetWaitHook(std::function<void()> hook) { wait_hook_ = std::move(hook); }

  // Connects to `host`:`port` within `connect_ms` and reads the greeting within `reply_ms` of the
  // connection; later commands get `reply_ms` each. False with the failure in Failure(), or with
  // Failure() None and the server's refusal in FailureText().
  bool Connect(const std::string& host, int port, int connect_ms, int reply_ms);
  // Sends one command line and reads its final reply. A command holding CR, LF or NUL is refused
  // unsent (it would smuggle a second command onto the line).
  FtpReply Command(const std::string& line);
  // Says goodbye (QUIT, its reply awaited briefly) and closes.
  void Quit();
  void Close();
  bool Open() const { return fd_ >= 0; }

  enum class Fault {
    None,
    NameNotResolved,
    CannotConnect,
    TimedOut,
    ConnectionLost,
    BadInput,
    BadReply,  // not an FTP reply, or beyond the bounds of a reply
    Stopped,   // the process was asked to stop
  };
  Fault Failure() const { return fault_; }
  const std::string& FailureText() const { return fault_text_; }

 private:
  using Deadline = std::chrono::steady_clock::time_point;
  FtpReply Exchange(const std::string& line, int reply_ms);
  FtpReply ReadFinalReply(Deadline& deadline);
  FtpReply ReadReply(Deadline& deadline);
  bool WaitFor(short events, Deadline& deadline);
  void Fail(Fault fault, std::string text);

  int fd_ = -1;
  int reply_ms_ = 0;
  FtpReplyReader reader_;
  std::function<void()> wait_hook_;
  Fault fault_ = Fault::None;
  std::string fault_text_;
  // When the hook and the stop check are next due. It runs on across the commands of a session,
  // so that a run of quickly answered commands still pumps at least every 50 ms.
  Deadline next_pump_{};
};

}  // namespace platform::net::detail
