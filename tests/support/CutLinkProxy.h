// A TCP proxy on a loopback port in front of the test MariaDB server, for tests of a link lost
// after the server ran a statement: it passes every byte both ways, and cuts one link at the
// moment that the client cannot tell whether its statement ran.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nuba_test {

class CutLinkProxy {
 public:
  // Forwards to the test server. The first time that a client sends a statement that starts with
  // `prefix`, the server's answer to it is held back once it has come: both sides are closed
  // instead, so the server ran the statement and the client sees a lost link. Every later link
  // passes untouched.
  explicit CutLinkProxy(std::string prefix);
  ~CutLinkProxy();
  CutLinkProxy(const CutLinkProxy&) = delete;
  CutLinkProxy& operator=(const CutLinkProxy&) = delete;

  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  bool Cut() const { return cut_; }

 private:
  void Accept();
  void Relay(int client, int server);

  std::string prefix_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> cut_{false};
  std::mutex mutex_;
  std::vector<std::thread> relays_;
  std::thread acceptor_;
};

}  // namespace nuba_test
