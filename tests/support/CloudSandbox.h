// The local cloud for one test: the remote-SQL web service (tools/cloud_sandbox) run as a real
// program on a free loopback port, serving one database of the test server, with its switches
// for faults changed while it runs.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/Program.h"
#include "tests/support/School.h"
#include "tests/support/TempFolder.h"

namespace nuba_test {

class CloudSandbox {
 public:
  // `switches` as the program takes them: {"--status", "500", "--body", "empty"}.
  explicit CloudSandbox(const std::string& database, std::vector<std::string> switches = {});
  ~CloudSandbox();
  CloudSandbox(const CloudSandbox&) = delete;
  CloudSandbox& operator=(const CloudSandbox&) = delete;

  // "127.0.0.1:port", the web-service host as the settings name it.
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  int Port() const { return port_; }
  // Changes switches while it runs: "status=500&body=empty&run=0&delay_ms=900&auth=u:p"; with
  // "fault_at=N" they hit only the N-th request from now on (1: the next); "refuse=TEXT" answers
  // 500, without running it, every statement that holds TEXT ("refuse=" ends that);
  // "max_request_line=N" answers 414, unrecorded, a request whose request line is over N, with
  // the HTML page a web server sends (as every 413, 414 or 431 that has no body of its own);
  // "fault_for=TEXT" narrows the switches to the statements holding TEXT (with fault_at=N: the
  // N-th of them); "body=page" (or "html") answers with such a page for the status in place of
  // the reply, "body=notice" with a PHP notice before the Base64, "body=drop" has the service go
  // down before it answers; "web_server=nginx": nginx's pages, not Apache's.
  void Control(const std::string& query);
  // The list of rows that answers each statement holding `text` gets the JSON text `row` first
  // (a row no table could hold); an empty `text` ends it.
  void PrependRow(const std::string& text, const std::string& row);
  // The statements received so far, in order; `clear` empties the list.
  std::vector<std::string> Statements(bool clear = false);
  // How many requests the service is answering now (a delayed answer counts until it is sent).
  int Pending();
  // How many requests a one-off or fault_for fault hit so far (counted before its delay).
  int Hits();
  // Whether the service runs (body=drop ends it).
  bool Up() { return running_ && running_->Running(); }
  // Waits until no request is being answered, so that a late answer that its client gave up on
  // has run its statement; false when one is still running after `limit`.
  bool WaitUntilIdle(std::chrono::milliseconds limit = std::chrono::seconds(60));
  // The service goes down, and comes back on the same port with the switches it started with.
  void Stop();
  void Start();

 private:
  std::string Get(const std::string& target);

  TempFolder folder_;
  std::string program_;
  std::string database_;
  std::vector<std::string> switches_;
  int port_ = 0;
  std::unique_ptr<RunningProgram> running_;
};

// The cloud of `school`: a sandbox serving its "Cloud" database, named as the web service in the
// school's settings file.
std::unique_ptr<CloudSandbox> CloudFor(School& school);

}  // namespace nuba_test
