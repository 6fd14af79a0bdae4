// The bare HTTP server of the request tests: one connection at a time, on its own thread.
#include "tests/support/RawHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

#include "common/Base64.h"
#include "tests/support/Loopback.h"

namespace nuba_test {

RawHttpServer::RawHttpServer(std::vector<std::string> replies, int delay_ms, int trickle_ms)
    : replies_(std::move(replies)), delay_ms_(delay_ms), trickle_ms_(trickle_ms) {
  listener_ = ListenOnLoopback(8, port_);
  thread_ = std::thread([this] { Serve(); });
}

RawHttpServer::~RawHttpServer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  stopping_.notify_all();
  thread_.join();
  close(listener_);
}

std::vector<std::string> RawHttpServer::Requests() {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

std::string RawHttpServer::Reply(int status, const std::string& body) {
  return "HTTP/1.0 " + std::to_string(status) +
         " X\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string RawHttpServer::ServiceReply(const std::string& json) {
  std::string body = Base64().Encode(json);
  for (size_t p; (p = body.find("%2B")) != std::string::npos;) body.replace(p, 3, "+");
  return Reply(200, body);
}

void RawHttpServer::Serve() {
  size_t served = 0;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stop_) return;
    }
    pollfd p{listener_, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    const int c = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    // The request: its head up to the blank line, then as many body bytes as it announces.
    std::string request;
    char buffer[4096];
    size_t wanted = std::string::npos;
    for (;;) {
      pollfd q{c, POLLIN, 0};
      if (poll(&q, 1, 2000) <= 0) break;
      const ssize_t n = recv(c, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      request.append(buffer, static_cast<size_t>(n));
      const size_t head = request.find("\r\n\r\n");
      if (head != std::string::npos && wanted == std::string::npos) {
        wanted = head + 4;
        const size_t cl = request.find("Content-Length: ");
        if (cl != std::string::npos && cl < head) wanted += std::stoul(request.substr(cl + 16));
      }
      if (wanted != std::string::npos && request.size() >= wanted) break;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(request);
    }
    if (delay_ms_ > 0) {
      // A test that ended its request early need not wait out the delay.
      std::unique_lock<std::mutex> lock(mutex_);
      if (stopping_.wait_for(lock, std::chrono::milliseconds(delay_ms_), [this] { return stop_; })) {
        close(c);
        return;
      }
    }
    const std::string& reply = replies_[std::min(served++, replies_.size() - 1)];
    for (size_t sent = 0; sent < reply.size();) {
      if (trickle_ms_ > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(trickle_ms_));
        std::lock_guard<std::mutex> lock(mutex_);
        if (stop_) break;
      }
      const size_t piece = trickle_ms_ > 0 ? 1 : reply.size() - sent;
      const ssize_t n = send(c, reply.data() + sent, piece, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    shutdown(c, SHUT_WR);
    close(c);
  }
}

}  // namespace nuba_test
