// The control connection of an FTP session, ours rather than libcurl's: libcurl keeps no current
// directory between transfers and has no call for a lone PWD or SIZE, so the commands that answer
// on the control line alone go over this small client (RFC 959 replies, multi-line ones too).
#pragma once

#include <string>

namespace platform::net::detail {

// One reply of the server: its three-digit code (0 when none came) and its whole text.
struct FtpReply {
  int code = 0;
  std::string text;  // every line, joined with CR LF, without the last line end
  bool Positive() const { return code >= 200 && code < 400; }
};

class FtpControlChannel {
 public:
  FtpControlChannel() = default;
  ~FtpControlChannel();
  FtpControlChannel(const FtpControlChannel&) = delete;
  FtpControlChannel& operator=(const FtpControlChannel&) = delete;

  // Connects to `host`:`port` and reads the greeting. False with the failure in Failure().
  bool Connect(const std::string& host, int port, int connect_ms, int silence_ms);
  // Sends one command line and reads its final reply. A command holding CR, LF or NUL is refused
  // unsent (it would smuggle a second command onto the line).
  FtpReply Command(const std::string& line);
  void Close();
  bool Open() const { return fd_ >= 0; }

  enum class Fault { None, NameNotResolved, CannotConnect, TimedOut, ConnectionLost, BadInput };
  Fault Failure() const { return fault_; }
  const std::string& FailureText() const { return fault_text_; }

 private:
  FtpReply ReadReply();
  bool ReadLine(std::string& line);
  bool WaitFor(short events, int timeout_ms);
  void Fail(Fault fault, std::string text);

  int fd_ = -1;
  int silence_ms_ = 0;
  std::string buffer_;  // received bytes not yet read as lines
  Fault fault_ = Fault::None;
  std::string fault_text_;
};

}  // namespace platform::net::detail
