// The one loop that runs libcurl transfers: a multi handle polled in short steps, a time-out that
// counts silence on the line rather than the length of the whole transfer, and a hook between
// steps, outside every libcurl callback, where the caller may pump messages, hand over more data
// or stop the loop while the transfer stays open.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <functional>
#include <string>

namespace platform::net::detail {

class TransferDriver {
 public:
  // Adds `easy` to a multi handle of its own. `connect_ms` bounds the connection (curl's own
  // time-out), `silence_ms` the longest wait for any activity once connected (0: none).
  TransferDriver(CURL* easy, int connect_ms, int silence_ms);
  ~TransferDriver();
  TransferDriver(const TransferDriver&) = delete;
  TransferDriver& operator=(const TransferDriver&) = delete;

  // Something moved on the line: called from the transfer's callbacks.
  void NoteActivity() { last_activity_ = std::chrono::steady_clock::now(); }

  // Runs steps until the transfer ends or `between_steps` returns false (the transfer stays open
  // for a later Run). The silence time-out counts from the call.
  void Run(const std::function<bool()>& between_steps);

  bool Done() const { return done_; }
  // After the end: curl's result, and our time-out, which ends the transfer as a failure.
  CURLcode Result() const { return result_; }
  bool TimedOut() const { return timed_out_; }
  // A text that says what went wrong, for diagnosis.
  std::string ErrorText() const;

 private:
  CURL* easy_;
  CURLM* multi_;
  int silence_ms_;
  bool connected_ = false;
  bool done_ = false;
  bool timed_out_ = false;
  CURLcode result_ = CURLE_OK;
  char error_[CURL_ERROR_SIZE] = {};
  std::chrono::steady_clock::time_point last_activity_;
};

}  // namespace platform::net::detail
