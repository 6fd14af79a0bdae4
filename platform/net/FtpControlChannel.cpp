// The FTP control connection on POSIX sockets, every wait bounded by poll.
#include "platform/net/FtpControlChannel.h"

#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace platform::net::detail {

FtpControlChannel::~FtpControlChannel() { Close(); }

void FtpControlChannel::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  buffer_.clear();
}

void FtpControlChannel::Fail(Fault fault, std::string text) {
  fault_ = fault;
  fault_text_ = std::move(text);
  if (fault != Fault::BadInput) Close();
}

bool FtpControlChannel::WaitFor(short events, int timeout_ms) {
  pollfd p{fd_, events, 0};
  for (;;) {
    const int r = ::poll(&p, 1, timeout_ms > 0 ? timeout_ms : -1);
    if (r > 0) return true;
    if (r == 0) return false;
    if (errno != EINTR) return false;
  }
}

bool FtpControlChannel::Connect(const std::string& host, int port, int connect_ms, int silence_ms) {
  Close();
  fault_ = Fault::None;
  silence_ms_ = silence_ms;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found) {
    Fail(Fault::NameNotResolved, "cannot resolve " + host);
    return false;
  }
  std::string why = "cannot connect to " + host;
  for (addrinfo* a = found; a && fd_ < 0; a = a->ai_next) {
    const int fd =
        ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) continue;
    fd_ = fd;
    if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0 ||
        (errno == EINPROGRESS && WaitFor(POLLOUT, connect_ms))) {
      int error = 0;
      socklen_t length = sizeof error;
      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
      if (error == 0) break;
      why += std::string(": ") + std::strerror(error);
    } else {
      why += errno == EINPROGRESS ? ": time-out" : std::string(": ") + std::strerror(errno);
    }
    ::close(fd);
    fd_ = -1;
  }
  ::freeaddrinfo(found);
  if (fd_ < 0) {
    Fail(Fault::CannotConnect, why);
    return false;
  }
  const FtpReply greeting = ReadReply();
  if (greeting.code == 0) return false;
  if (greeting.code >= 400) {
    fault_text_ = greeting.text;
    return false;
  }
  return true;
}

bool FtpControlChannel::ReadLine(std::string& line) {
  for (;;) {
    const size_t end = buffer_.find('\n');
    if (end != std::string::npos) {
      line = buffer_.substr(0, end);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      buffer_.erase(0, end + 1);
      return true;
    }
    if (!WaitFor(POLLIN, silence_ms_)) {
      Fail(Fault::TimedOut, "time-out: no reply for " + std::to_string(silence_ms_) + " ms");
      return false;
    }
    char chunk[4096];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) {
      Fail(Fault::ConnectionLost, "the server closed the control connection");
      return false;
    }
    buffer_.append(chunk, static_cast<size_t>(n));
  }
}

FtpReply FtpControlChannel::ReadReply() {
  FtpReply reply;
  std::string line;
  if (!ReadLine(line)) return reply;
  reply.text = line;
  auto code_of = [](const std::string& l) {
    if (l.size() < 3) return 0;
    for (int i = 0; i < 3; ++i)
      if (l[i] < '0' || l[i] > '9') return 0;
    return std::stoi(l.substr(0, 3));
  };
  const int code = code_of(line);
  if (code == 0) {
    Fail(Fault::ConnectionLost, "not an FTP reply: " + line);
    return reply;
  }
  // "123-" opens a multi-line reply, which ends with a line "123 ".
  if (line.size() > 3 && line[3] == '-') {
    for (;;) {
      if (!ReadLine(line)) return FtpReply{};
      reply.text += "\r\n" + line;
      if (code_of(line) == code && (line.size() == 3 || line[3] == ' ')) break;
    }
  }
  reply.code = code;
  return reply;
}

FtpReply FtpControlChannel::Command(const std::string& line) {
  fault_ = Fault::None;
  if (line.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
    Fail(Fault::BadInput, "a name with a line break or NUL cannot be sent");
    return {};
  }
  if (fd_ < 0) {
    Fail(Fault::ConnectionLost, "not connected");
    return {};
  }
  const std::string out = line + "\r\n";
  for (size_t sent = 0; sent < out.size();) {
    if (!WaitFor(POLLOUT, silence_ms_)) {
      Fail(Fault::TimedOut, "time-out while sending");
      return {};
    }
    const ssize_t n = ::send(fd_, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) {
      Fail(Fault::ConnectionLost, "the server closed the control connection");
      return {};
    }
    sent += static_cast<size_t>(n);
  }
  // Preliminary replies (1xx) precede the final one.
  for (;;) {
    FtpReply reply = ReadReply();
    if (reply.code == 0 || reply.code >= 200) return reply;
  }
}

}  // namespace platform::net::detail
