// The transfer loop on libcurl's multi interface: perform, look at the limits, run the caller's
// hook, wait for the sockets at most one short step, and again, until libcurl reports the end.
#include "platform/net/TransferDriver.h"

#include <algorithm>

#include "platform/os/StopSignal.h"

namespace platform::net::detail {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr int kStepMs = 50;  // longest wait for the sockets between two looks at the limits

// Detaches the easy handle and frees the multi handle on every way out of Run.
struct MultiHandle {
  CURLM* multi = curl_multi_init();
  CURL* easy = nullptr;
  ~MultiHandle() {
    if (!multi) return;
    if (easy) curl_multi_remove_handle(multi, easy);
    curl_multi_cleanup(multi);
  }
};

std::string Milliseconds(std::chrono::milliseconds ms) {
  return std::to_string(ms.count()) + " ms";
}

}  // namespace

void TransferDriver::NoteActivity() { last_activity_ = SteadyClock::now(); }

void TransferDriver::Abort(std::string_view why) noexcept {
  if (!aborted_) {
    try {
      abort_reason_ = why;
    } catch (...) {
      // No room even for the reason: the outcome alone tells that the transfer was aborted.
    }
  }
  aborted_ = true;
}

int TransferDriver::Progress(void* self, curl_off_t, curl_off_t dlnow, curl_off_t,
                             curl_off_t ulnow) {
  auto& d = *static_cast<TransferDriver*>(self);
  if (dlnow != d.downloaded_ || ulnow != d.uploaded_) {
    d.downloaded_ = dlnow;
    d.uploaded_ = ulnow;
    d.NoteActivity();
  }
  // Non-zero makes libcurl end the transfer with CURLE_ABORTED_BY_CALLBACK.
  return d.aborted_ ? 1 : 0;
}

TransferResult TransferDriver::Run(CURL* easy, const TransferLimits& limits,
                                   const BetweenSteps& between) {
  aborted_ = false;
  abort_reason_.clear();
  downloaded_ = uploaded_ = 0;
  header_bytes_ = 0;
  TransferResult result;

  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &TransferDriver::Progress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);

  MultiHandle m;
  if (!m.multi || curl_multi_add_handle(m.multi, easy) != CURLM_OK) {
    result.error = "the transfer cannot start";
    return result;
  }
  m.easy = easy;

  auto start = SteadyClock::now();
  bool connected = false;
  int running = 1;
  while (running) {
    if (curl_multi_perform(m.multi, &running) != CURLM_OK) break;
    if (aborted_) {
      result.outcome = TransferOutcome::kAborted;
      result.error = abort_reason_.empty() ? "the transfer was aborted" : abort_reason_;
      return result;
    }
    if (!running) break;

    const auto now = SteadyClock::now();
    if (limits.overall.count() > 0 && now - start > limits.overall) {
      result.outcome = TransferOutcome::kOverdue;
      result.error = "time-out: the transfer took longer than " + Milliseconds(limits.overall);
      return result;
    }
    if (!connected) {
      // Until the connection stands, libcurl's connect time-out rules.
      curl_off_t connect_us = 0;
      curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connect_us);
      if (connect_us > 0) {
        connected = true;
        last_activity_ = now;
      }
    } else {
      // Whole header lines count as activity too (the progress counts hold only the body).
      long header_bytes = 0;
      curl_easy_getinfo(easy, CURLINFO_HEADER_SIZE, &header_bytes);
      if (header_bytes != header_bytes_) {
        header_bytes_ = header_bytes;
        last_activity_ = now;
      }
    }
    if (connected && limits.silence.count() > 0 && now - last_activity_ > limits.silence) {
      result.outcome = TransferOutcome::kSilent;
      result.error = "time-out: no data for " + Milliseconds(limits.silence);
      return result;
    }

    bool stop = platform::os::StopRequested();
    if (!stop && between) {
      // What the hook does (it may pump messages that run long) is not the transfer's time.
      const auto before = SteadyClock::now();
      const auto activity_before = last_activity_;
      stop = between() == Step::kStop;
      const auto spent = SteadyClock::now() - before;
      start += spent;
      if (last_activity_ == activity_before) last_activity_ += spent;
    }
    if (stop) {
      result.outcome = TransferOutcome::kStopped;
      result.error = "the transfer was stopped";
      return result;
    }
    curl_multi_poll(m.multi, nullptr, 0, kStepMs, nullptr);
  }

  result.outcome = TransferOutcome::kCompleted;
  result.code = CURLE_RECV_ERROR;  // a multi handle that failed reports no message
  bool finished = false;
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(m.multi, &left))
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
      result.code = msg->data.result;
      finished = true;
    }
  if (!finished)
    result.error = "the transfer ended without a result";
  else if (result.code != CURLE_OK)
    result.error = curl_easy_strerror(result.code);
  return result;
}

}  // namespace platform::net::detail
