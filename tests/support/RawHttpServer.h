// A bare HTTP server on a loopback port for tests of the request itself: it records each request
// exactly as the bytes arrived and answers each with the next of the replies it was given.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nuba_test {

class RawHttpServer {
 public:
  // Each reply is a whole HTTP response, status line to body; the last one serves every request
  // beyond the list. `delay_ms` passes before each reply; with `trickle_ms` the reply goes out one
  // byte at a time, that long apart.
  explicit RawHttpServer(std::vector<std::string> replies, int delay_ms = 0, int trickle_ms = 0);
  ~RawHttpServer();
  RawHttpServer(const RawHttpServer&) = delete;
  RawHttpServer& operator=(const RawHttpServer&) = delete;

  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  std::vector<std::string> Requests();

  // A response with `status`, no headers beyond the length, and `body`.
  static std::string Reply(int status, const std::string& body);
  // A 200 response of the remote-SQL web service carrying `json`: its Base64, with a plain "+".
  static std::string ServiceReply(const std::string& json);

 private:
  void Serve();

  int listener_ = -1;
  int port_ = 0;
  std::vector<std::string> replies_;
  int delay_ms_;
  int trickle_ms_;
  std::mutex mutex_;
  std::condition_variable stopping_;  // ends the delay before a reply at once
  std::vector<std::string> requests_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace nuba_test
