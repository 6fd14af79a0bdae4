// A TCP proxy on a loopback port in front of the test MariaDB server, for tests of a link lost
// around a statement: it passes every byte both ways, and cuts one link at the moment that the
// client cannot tell whether its statement ran, the server having run it or not.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nuba_test {

class CutLinkProxy {
 public:
  enum class When {
    kAfterRun,   // the server ran the statement; its answer is held back
    kBeforeRun,  // the statement never reaches the server
  };
  // Forwards to the test server. The first time that a client sends a statement that starts with
  // `prefix`, both sides of that link are closed: with kAfterRun once the server's answer to it
  // has come (the server ran the statement), with kBeforeRun instead of forwarding it (the
  // server never saw it). Either way the client sees a lost link. Every later link passes
  // untouched.
  explicit CutLinkProxy(std::string prefix, When when = When::kAfterRun);
  ~CutLinkProxy();
  CutLinkProxy(const CutLinkProxy&) = delete;
  CutLinkProxy& operator=(const CutLinkProxy&) = delete;

  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  bool Cut() const { return cut_; }

 private:
  void Accept();
  void Relay(int client, int server);

  std::string prefix_;
  When when_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> cut_{false};
  std::mutex mutex_;
  std::vector<std::thread> relays_;
  std::thread acceptor_;
};

}  // namespace nuba_test
