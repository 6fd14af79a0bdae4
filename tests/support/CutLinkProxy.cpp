// The link-cutting proxy: one thread accepts, one thread relays each link. The client's side is
// read as MySQL protocol packets (3-byte length, sequence number, payload) to find the statement;
// the test server offers no TLS, so the statements cross in clear.
#include "tests/support/CutLinkProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string_view>

#include "tests/support/Loopback.h"
#include "tests/support/TestServer.h"

namespace nuba_test {
namespace {

constexpr char kComQuery = 0x03;  // the protocol's command byte of a text statement
constexpr int kPollMs = 20;       // how often a waiting thread looks at the stop flag

bool SendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

int ConnectToServer() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(Server().port));
  inet_pton(AF_INET, Server().host.c_str(), &addr.sin_addr);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

CutLinkProxy::CutLinkProxy(std::string prefix, When when)
    : prefix_(std::move(prefix)), when_(when) {
  listener_ = ListenOnLoopback(16, port_);
  acceptor_ = std::thread([this] { Accept(); });
}

CutLinkProxy::~CutLinkProxy() {
  stop_ = true;
  acceptor_.join();
  for (std::thread& t : relays_) t.join();
  close(listener_);
}

void CutLinkProxy::Accept() {
  while (!stop_) {
    pollfd p{listener_, POLLIN, 0};
    if (poll(&p, 1, kPollMs) <= 0) continue;
    const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    const int server = ConnectToServer();
    if (server < 0) {
      close(client);
      continue;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    relays_.emplace_back([this, client, server] { Relay(client, server); });
  }
}

void CutLinkProxy::Relay(int client, int server) {
  std::string pending;  // the client's bytes not yet read as whole packets
  bool armed = false;   // the statement went to the server: its answer is not passed on
  char buffer[16384];
  while (!stop_) {
    pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    if (poll(p, 2, kPollMs) <= 0) continue;
    if (p[0].revents) {
      const ssize_t n = recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      pending.append(buffer, static_cast<size_t>(n));
      // Whole packets go on, each looked at first; a packet's rest follows in a later read.
      size_t whole = 0;
      bool cut_here = false;
      while (pending.size() - whole >= 4) {
        const size_t length = static_cast<unsigned char>(pending[whole]) |
                              static_cast<unsigned char>(pending[whole + 1]) << 8 |
                              static_cast<unsigned char>(pending[whole + 2]) << 16;
        if (pending.size() - whole < 4 + length) break;
        const std::string_view payload(pending.data() + whole + 4, length);
        if (!cut_ && !payload.empty() && payload[0] == kComQuery &&
            payload.substr(1).starts_with(prefix_)) {
          if (when_ == When::kBeforeRun) {
            cut_here = true;
            break;
          }
          armed = true;
        }
        whole += 4 + length;
      }
      if (!SendAll(server, pending.data(), whole)) break;
      pending.erase(0, whole);
      if (cut_here) {
        cut_ = true;  // the statement stays here: the server never runs it
        break;
      }
    }
    if (p[1].revents) {
      if (armed) {
        cut_ = true;  // the server answered: it ran the statement
        break;
      }
      const ssize_t n = recv(server, buffer, sizeof buffer, 0);
      if (n <= 0 || !SendAll(client, buffer, static_cast<size_t>(n))) break;
    }
  }
  shutdown(client, SHUT_RDWR);
  shutdown(server, SHUT_RDWR);
  close(client);
  close(server);
}

}  // namespace nuba_test
