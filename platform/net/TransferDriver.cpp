// Running a libcurl transfer in steps on a multi handle.
#include "platform/net/TransferDriver.h"

#include <algorithm>

namespace platform::net::detail {

namespace {

constexpr int kPollStepMs = 50;  // longest wait between two looks at the time-out and the hook

}  // namespace

TransferDriver::TransferDriver(CURL* easy, int connect_ms, int silence_ms)
    : easy_(easy), multi_(curl_multi_init()), silence_ms_(silence_ms) {
  curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, error_);
  if (connect_ms > 0)
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_ms));
  if (!multi_) {
    done_ = true;
    result_ = CURLE_OUT_OF_MEMORY;
    return;
  }
  curl_multi_add_handle(multi_, easy_);
  NoteActivity();
}

TransferDriver::~TransferDriver() {
  if (!multi_) return;
  curl_multi_remove_handle(multi_, easy_);
  curl_multi_cleanup(multi_);
}

void TransferDriver::Run(const std::function<bool()>& between_steps) {
  NoteActivity();
  while (!done_) {
    int running = 0;
    if (curl_multi_perform(multi_, &running) != CURLM_OK) {
      done_ = true;
      result_ = CURLE_OUT_OF_MEMORY;
      break;
    }
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_, &left))
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy_) {
        done_ = true;
        result_ = msg->data.result;
      }
    if (done_ || !running) {
      done_ = true;
      break;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!connected_) {
      // Until the connection stands, curl's connect time-out rules.
      curl_off_t connect_us = 0;
      curl_easy_getinfo(easy_, CURLINFO_CONNECT_TIME_T, &connect_us);
      if (connect_us > 0) {
        connected_ = true;
        NoteActivity();
      }
    } else if (silence_ms_ > 0 && now - last_activity_ > std::chrono::milliseconds(silence_ms_)) {
      done_ = true;
      timed_out_ = true;
      result_ = CURLE_OPERATION_TIMEDOUT;
      break;
    }
    if (between_steps && !between_steps()) return;
    curl_multi_poll(multi_, nullptr, 0, kPollStepMs, nullptr);
  }
}

std::string TransferDriver::ErrorText() const {
  if (timed_out_) return "time-out: no data for " + std::to_string(silence_ms_) + " ms";
  return error_[0] ? std::string(error_) : std::string(curl_easy_strerror(result_));
}

}  // namespace platform::net::detail
