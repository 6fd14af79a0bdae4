// The FTP control connection on POSIX sockets: every wait bounded by its reply's deadline, taken
// in short polls; the caller's hook runs and a stop request of the process is looked at every
// 50 ms of waiting, whether the server sends nothing or a byte at a time.
#include "platform/net/FtpControlChannel.h"

#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/os/Encoding.h"
#include "platform/os/StopSignal.h"

namespace platform::net::detail {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr int kStepMs = 50;    // longest poll between two runs of the hook
constexpr int kQuitMs = 1000;  // a goodbye is not worth a long wait
constexpr size_t kReceiveChunk = 4096;

}  // namespace

FtpControlChannel::~FtpControlChannel() { Close(); }

void FtpControlChannel::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  reader_.Clear();
}

void FtpControlChannel::Fail(Fault fault, std::string text) {
  fault_ = fault;
  fault_text_ = std::move(text);
  if (fault != Fault::BadInput) Close();
}

bool FtpControlChannel::WaitFor(short events, Deadline& deadline) {
  pollfd p{fd_, events, 0};
  for (;;) {
    // The stop request and the hook come first whenever they are due, so a server that sends a
    // byte every few milliseconds holds them back no longer than one that sends nothing.
    if (SteadyClock::now() >= next_pump_) {
      if (platform::os::StopRequested()) {
        Fail(Fault::Stopped, "se ha pedido al proceso que se detenga");
        return false;
      }
      if (wait_hook_) {
        // What the hook does (a nested cycle, say) may take long; that time is not the server's.
        const auto before = SteadyClock::now();
        wait_hook_();
        deadline += SteadyClock::now() - before;
      }
      next_pump_ = SteadyClock::now() + std::chrono::milliseconds(kStepMs);
    }
    const auto now = SteadyClock::now();
    if (now >= deadline) return false;
    const auto until = std::min(deadline, next_pump_);
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
    const int r = ::poll(&p, 1, static_cast<int>(std::clamp<long long>(wait, 0, kStepMs)));
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) return false;
  }
}

bool FtpControlChannel::Connect(const std::string& host, int port, int connect_ms, int reply_ms) {
  Close();
  fault_ = Fault::None;
  fault_text_.clear();
  reply_ms_ = reply_ms;
  next_pump_ = SteadyClock::now() + std::chrono::milliseconds(kStepMs);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found) {
    Fail(Fault::NameNotResolved, "no se puede resolver " + host);
    return false;
  }
  std::string why = "no se puede conectar con " + host;
  for (addrinfo* a = found; a && fd_ < 0 && fault_ == Fault::None; a = a->ai_next) {
    const int fd =
        ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) continue;
    fd_ = fd;
    Deadline deadline = SteadyClock::now() + std::chrono::milliseconds(connect_ms);
    const bool at_once = ::connect(fd, a->ai_addr, a->ai_addrlen) == 0;
    const int connect_error = errno;
    if (at_once || (connect_error == EINPROGRESS && WaitFor(POLLOUT, deadline))) {
      int error = 0;
      socklen_t length = sizeof error;
      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
      if (error == 0) break;
      why += std::string(": ") + std::strerror(error);
    } else {
      why += connect_error == EINPROGRESS ? ": tiempo agotado"
                                          : std::string(": ") + std::strerror(connect_error);
    }
    if (fd_ >= 0) ::close(fd_);  // a stop request closed it already
    fd_ = -1;
  }
  ::freeaddrinfo(found);
  if (fault_ != Fault::None) return false;
  if (fd_ < 0) {
    Fail(Fault::CannotConnect, why);
    return false;
  }
  // The greeting answers the connection; "120" (ready in a while) may precede "220".
  Deadline deadline = SteadyClock::now() + std::chrono::milliseconds(reply_ms_);
  const FtpReply greeting = ReadFinalReply(deadline);
  if (greeting.code == 0) return false;
  if (greeting.code >= 400) {
    fault_text_ = greeting.text;
    return false;
  }
  return true;
}

FtpReply FtpControlChannel::ReadReply(Deadline& deadline) {
  for (;;) {
    FtpReply reply;
    switch (reader_.Next(reply)) {
      case FtpReplyReader::Result::kReply:
        return reply;
      case FtpReplyReader::Result::kMalformed:
        Fail(Fault::BadReply, "no es una respuesta FTP");
        return {};
      case FtpReplyReader::Result::kTooLong:
        Fail(Fault::BadReply,
             platform::os::Ansi("una respuesta más larga de las que envía un servidor FTP"));
        return {};
      case FtpReplyReader::Result::kNeedMore:
        break;
    }
    if (!WaitFor(POLLIN, deadline)) {
      if (fd_ >= 0)
        Fail(Fault::TimedOut,
             "tiempo agotado: ninguna respuesta completa en " + std::to_string(reply_ms_) + " ms");
      return {};
    }
    char chunk[kReceiveChunk];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) {
      Fail(Fault::ConnectionLost,
           platform::os::Ansi("el servidor ha cerrado la conexión de control"));
      return {};
    }
    reader_.Add(std::string_view(chunk, static_cast<size_t>(n)));
  }
}

FtpReply FtpControlChannel::ReadFinalReply(Deadline& deadline) {
  for (int preliminary = 0;; ++preliminary) {
    FtpReply reply = ReadReply(deadline);
    if (reply.code == 0 || reply.code >= 200) return reply;
    if (preliminary == kMostPreliminaryReplies) {
      Fail(Fault::BadReply, "más respuestas preliminares de las que envía un servidor FTP");
      return {};
    }
  }
}

FtpReply FtpControlChannel::Exchange(const std::string& line, int reply_ms) {
  fault_ = Fault::None;
  if (line.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
    Fail(Fault::BadInput,
         platform::os::Ansi("no se puede enviar un nombre con un salto de línea o un NUL"));
    return {};
  }
  if (fd_ < 0) {
    Fail(Fault::ConnectionLost, platform::os::Ansi("sin conexión"));
    return {};
  }
  // The deadline covers sending the command and the whole of its reply.
  Deadline deadline = SteadyClock::now() + std::chrono::milliseconds(reply_ms);
  const std::string out = line + "\r\n";
  for (size_t sent = 0; sent < out.size();) {
    if (!WaitFor(POLLOUT, deadline)) {
      if (fd_ >= 0) Fail(Fault::TimedOut, "tiempo agotado al enviar");
      return {};
    }
    const ssize_t n = ::send(fd_, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) {
      Fail(Fault::ConnectionLost,
           platform::os::Ansi("el servidor ha cerrado la conexión de control"));
      return {};
    }
    sent += static_cast<size_t>(n);
  }
  return ReadFinalReply(deadline);
}

FtpReply FtpControlChannel::Command(const std::string& line) { return Exchange(line, reply_ms_); }

void FtpControlChannel::Quit() {
  if (fd_ >= 0) Exchange("QUIT", std::min(reply_ms_, kQuitMs));
  Close();
}

}  // namespace platform::net::detail
