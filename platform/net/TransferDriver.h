// The one transfer loop of platform/net: it runs any prepared libcurl easy handle (an HTTP request,
// an FTP transfer) to its end on libcurl's multi interface, in short steps. Between two steps it
// watches the time limits and runs the caller's hook, never inside a libcurl callback, so the hook
// may pump messages or ask the transfer to stop. A step that libcurl does not end at once (it
// waits inside one step for an FTP transfer's final reply) can run on a thread of the driver's,
// while the calling thread goes on pumping. Internal to platform/net: nothing outside this folder
// sees libcurl.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace platform::net::detail {

// How a transfer ended.
enum class TransferOutcome {
  kCompleted,   // libcurl ended the transfer; TransferResult::code holds its result
  kSilent,      // once connected, nothing moved for longer than TransferLimits::silence
  kOverdue,     // the whole transfer took longer than TransferLimits::overall
  kStopped,     // the between-steps hook asked to stop, or the process was asked to stop
  kAborted,     // a callback called TransferDriver::Abort (an exception, a bound passed)
  kNotStarted,  // the multi handle could not be made or would not take the easy handle
};

struct TransferLimits {
  // Longest silence once the connection stands: no body byte sent or received, no whole header
  // line received, nothing the callbacks noted.
  // Until then libcurl's own CURLOPT_CONNECTTIMEOUT_MS rules. Zero: no bound.
  std::chrono::milliseconds silence{0};
  // Longest time of the whole transfer, from Run to its end, however steadily data trickles.
  // Zero: no bound.
  std::chrono::milliseconds overall{0};
  // How long a stop request of the process lets the transfer go on before it is cut, so that a
  // request the server is answering gets its answer (a statement it ran is then known to have
  // run). Zero: cut at once.
  std::chrono::milliseconds stop_grace{0};
};

struct TransferResult {
  TransferOutcome outcome = TransferOutcome::kNotStarted;
  CURLcode code = CURLE_OK;  // libcurl's result; meaningful for kCompleted
  std::string error;         // what went wrong, readable; empty when Ok()
  bool Ok() const { return outcome == TransferOutcome::kCompleted && code == CURLE_OK; }
};

// One driver runs one transfer at a time, on the calling thread. Use:
//   1. prepare the easy handle (URL, options, the caller's own write/read/header callbacks);
//   2. in those callbacks call NoteActivity() when something moved, wrap their bodies in
//      Shielded() so that no exception reaches libcurl, and call Abort(why) (then return libcurl's
//      abort value: 0 from a write callback, CURL_READFUNC_ABORT from a read callback) to end the
//      transfer as failed;
//   3. call Run. The easy handle stays the caller's; Run leaves it detached from any multi handle,
//      so it may be changed and run again.
// The driver owns the easy handle's progress callback (CURLOPT_NOPROGRESS,
// CURLOPT_XFERINFOFUNCTION, CURLOPT_XFERINFODATA) for the length of Run: it counts progress in
// either direction as activity and uses it to end an aborted transfer inside libcurl at once.
// With a hook for busy steps it also owns the easy handle's socket callbacks
// (CURLOPT_OPENSOCKETFUNCTION, CURLOPT_CLOSESOCKETFUNCTION and their data), so that a stop can cut
// short a step that waits on the server.
class TransferDriver {
 public:
  enum class Step { kContinue, kStop };
  // Runs between two multi steps (about every 50 ms, and after each burst of data), never inside a
  // libcurl callback. It may pump the program's messages; the time it takes is not counted
  // against the limits. kStop ends the transfer as kStopped. An
  // exception from it ends the transfer (the handle is detached) and then goes on to Run's caller.
  using BetweenSteps = std::function<Step()>;

  TransferDriver() = default;
  TransferDriver(const TransferDriver&) = delete;
  TransferDriver& operator=(const TransferDriver&) = delete;

  // Runs `easy` to its end. Besides the hook, a stop request of the process (platform/os
  // StopSignal) ends the transfer as kStopped, once it has been pending for the limits'
  // stop_grace. The result tells how it ended; Run itself raises only what the hooks raise.
  //
  // With `while_busy`, every step of libcurl runs on a thread of the driver's, and the callbacks
  // with it; the calling thread meanwhile runs `while_busy` whenever 50 ms have passed since the
  // last hook, and looks at the stop request as often, so that a step that libcurl holds for long
  // (an FTP server that trickles the reply ending a transfer) holds neither back. `while_busy`
  // may pump messages, but it must not touch the easy handle nor anything its callbacks touch;
  // kStop (or a stop request) cuts the step short and ends the transfer as kStopped. `between`
  // still runs only between steps, when libcurl is idle.
  TransferResult Run(CURL* easy, const TransferLimits& limits, const BetweenSteps& between = {},
                     const BetweenSteps& while_busy = {});

  // For the easy handle's callbacks during Run.
  // Something moved on the line: the silence count starts again.
  void NoteActivity();
  // Ends the transfer as kAborted with `why` (the first reason given is kept). The calling
  // callback must still return libcurl's abort value.
  void Abort(std::string_view why) noexcept;
  bool Aborted() const { return aborted_; }
  // Runs `body` and returns true; when it raises, calls Abort with the exception's text and returns
  // false instead, so that the callback can return its abort value and nothing passes through C.
  template <class Body>
  bool Shielded(Body&& body) noexcept;

 private:
  class StepThread;
  using SteadyClock = std::chrono::steady_clock;
  static int Progress(void* self, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow);
  static curl_socket_t OpenSocket(void* self, curlsocktype purpose, curl_sockaddr* address);
  static int CloseSocket(void* self, curl_socket_t socket);
  TransferResult Steps(CURLM* multi, CURL* easy, const TransferLimits& limits,
                       const BetweenSteps& between, const BetweenSteps& while_busy,
                       StepThread* thread);
  Step Call(StepThread& thread, void (*call)(void*), void* argument, const BetweenSteps& while_busy,
            SteadyClock::duration& spent);
  void Interrupt();

  SteadyClock::time_point last_activity_{};
  SteadyClock::time_point last_pump_{};       // when a hook last ran (or the transfer began)
  curl_off_t downloaded_ = 0, uploaded_ = 0;  // progress counts last seen
  long header_bytes_ = 0;                     // header bytes received, last seen
  bool aborted_ = false;
  std::string abort_reason_;
  std::chrono::milliseconds stop_grace_{0};  // the limits' stop_grace, for the busy steps
  // A busy step cut short from the calling thread: the progress callback ends the transfer, and
  // the sockets below are shut down so that libcurl's own wait ends at once.
  std::atomic<bool> interrupted_{false};
  std::mutex sockets_lock_;
  std::vector<curl_socket_t> sockets_;  // open sockets of libcurl's, made by OpenSocket
};

template <class Body>
bool TransferDriver::Shielded(Body&& body) noexcept {
  try {
    body();
    return true;
  } catch (const std::exception& e) {
    Abort(e.what());
  } catch (...) {
    Abort("un fallo desconocido durante un paso de la transferencia");
  }
  return false;
}

}  // namespace platform::net::detail
