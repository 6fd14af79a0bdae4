// SIGTERM and SIGINT only set a flag: the handler does nothing that is unsafe in a signal, and
// every blocking wait of the program polls the flag.
#include "platform/os/StopSignal.h"

#include <signal.h>

#include <atomic>

namespace platform::os {

namespace {

volatile sig_atomic_t stop_requested = 0;

void OnStopSignal(int) { stop_requested = 1; }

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

bool StopRequested() { return stop_requested != 0; }

void SetStopRequested(bool requested) { stop_requested = requested ? 1 : 0; }

}  // namespace platform::os
