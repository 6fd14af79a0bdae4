// SIGTERM and SIGINT only set a flag: the handler does nothing that is unsafe in a signal, and
// every blocking wait of the program polls the flag.
#include "platform/os/StopSignal.h"

#include <signal.h>

#include <atomic>

namespace platform::os {

namespace {

// Read from the transfer driver's step thread as well as the main one: an atomic, and a lock-free
// one, as only a lock-free atomic may be stored from a signal handler.
std::atomic<bool> stop_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// When a caller first saw the request, in steady-clock ticks; 0 while none has. Set outside the
// handler, by the first caller that asks how long the request has been pending.
std::atomic<std::chrono::steady_clock::rep> stop_seen{0};
static_assert(std::atomic<std::chrono::steady_clock::rep>::is_always_lock_free);

// The first stop signal's number, so that the program can say what stopped it.
std::atomic<int> stop_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

void OnStopSignal(int signal) {
  int none = 0;
  stop_signal.compare_exchange_strong(none, signal);
  stop_requested.store(true);
}

}  // namespace

void CatchStopSignals() {
  static std::atomic<bool> installed{false};
  if (installed.exchange(true)) return;
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a system call blocked when the signal arrives returns early with EINTR.
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

bool StopRequested() { return stop_requested.load(); }

int StopSignalNumber() { return stop_signal.load(); }

bool StopPendingFor(std::chrono::milliseconds grace) {
  if (!StopRequested()) return false;
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  std::chrono::steady_clock::rep seen = 0;
  // The first caller records the moment; the others read it.
  if (stop_seen.compare_exchange_strong(seen, now)) seen = now;
  return std::chrono::steady_clock::duration(now - seen) >= grace;
}

void SetStopRequested(bool requested) {
  stop_requested.store(requested);
  stop_signal.store(0);
  if (!requested) stop_seen.store(0);
}

}  // namespace platform::os
