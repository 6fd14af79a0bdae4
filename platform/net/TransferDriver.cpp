// The transfer loop on libcurl's multi interface: perform, look at the limits, run the caller's
// hook, wait for the sockets at most one short step, and again, until libcurl reports the end.
// libcurl waits for an FTP transfer's final reply (and for the answer to QUIT when it closes its
// connection) inside one step, however long the server takes; such steps can run on a thread of
// their own while the calling thread keeps running its hook.
#include "platform/net/TransferDriver.h"

#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <system_error>
#include <thread>

#include "platform/os/Encoding.h"
#include "platform/os/StopSignal.h"

namespace platform::net::detail {

namespace {

constexpr auto kStep = std::chrono::milliseconds(50);  // longest wait between two hooks
// A busy step gets this long before its first hook, so that a step that ends within moments
// right after a hook does not cost one more.
constexpr auto kGrace = std::chrono::milliseconds(5);

// Detaches the easy handle and frees the multi handle, at the latest on the way out of Run.
struct MultiHandle {
  CURLM* multi = curl_multi_init();
  CURL* easy = nullptr;
  ~MultiHandle() { Release(); }
  void Release() {
    if (!multi) return;
    if (easy) curl_multi_remove_handle(multi, easy);
    curl_multi_cleanup(multi);
    multi = nullptr;
  }
};

std::string Milliseconds(std::chrono::milliseconds ms) {
  return std::to_string(ms.count()) + " ms";
}

}  // namespace

// One call at a time on a thread of its own. The thread takes no signals: they go to the calling
// thread, whose waits look at the stop request.
class TransferDriver::StepThread {
 public:
  StepThread() {
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    try {
      thread_ = std::thread([this] { Serve(); });
    } catch (...) {
      pthread_sigmask(SIG_SETMASK, &before, nullptr);
      throw;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }
  ~StepThread() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  StepThread(const StepThread&) = delete;
  StepThread& operator=(const StepThread&) = delete;

  void Start(void (*call)(void*), void* argument) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      call_ = call;
      argument_ = argument;
      done_ = false;
    }
    wake_.notify_all();
  }
  // True once the call started last has returned; false when `until` came first.
  bool WaitUntil(SteadyClock::time_point until) {
    std::unique_lock<std::mutex> hold(lock_);
    return ended_.wait_until(hold, until, [this] { return done_; });
  }
  void Wait() {
    std::unique_lock<std::mutex> hold(lock_);
    ended_.wait(hold, [this] { return done_; });
  }

 private:
  void Serve() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      wake_.wait(hold, [this] { return quit_ || call_; });
      if (!call_) return;
      const auto call = call_;
      call_ = nullptr;
      hold.unlock();
      call(argument_);
      hold.lock();
      done_ = true;
      ended_.notify_all();
    }
  }

  std::mutex lock_;
  std::condition_variable wake_, ended_;
  void (*call_)(void*) = nullptr;
  void* argument_ = nullptr;
  bool done_ = true, quit_ = false;
  std::thread thread_;
};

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
  return d.aborted_ || d.interrupted_ ? 1 : 0;
}

curl_socket_t TransferDriver::OpenSocket(void* self, curlsocktype, curl_sockaddr* address) {
  auto& d = *static_cast<TransferDriver*>(self);
  const int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  if (fd < 0) return CURL_SOCKET_BAD;
  std::lock_guard<std::mutex> hold(d.sockets_lock_);
  d.sockets_.push_back(fd);
  if (d.interrupted_) ::shutdown(fd, SHUT_RDWR);
  return fd;
}

int TransferDriver::CloseSocket(void* self, curl_socket_t socket) {
  auto& d = *static_cast<TransferDriver*>(self);
  std::lock_guard<std::mutex> hold(d.sockets_lock_);
  d.sockets_.erase(std::remove(d.sockets_.begin(), d.sockets_.end(), socket), d.sockets_.end());
  return ::close(socket);
}

void TransferDriver::Interrupt() {
  interrupted_ = true;
  // A shut-down socket wakes libcurl's wait on it at once, and every later read or write on it
  // fails, so the step in progress ends within moments. The descriptors stay libcurl's to close.
  std::lock_guard<std::mutex> hold(sockets_lock_);
  for (curl_socket_t fd : sockets_) ::shutdown(fd, SHUT_RDWR);
}

TransferDriver::Step TransferDriver::Call(StepThread& thread, void (*call)(void*), void* argument,
                                          const BetweenSteps& while_busy,
                                          SteadyClock::duration& spent) {
  thread.Start(call, argument);
  Step step = Step::kContinue;
  try {
    while (!thread.WaitUntil(std::max(last_pump_ + kStep, SteadyClock::now() + kGrace))) {
      if (step == Step::kStop) continue;  // cut short already: only its end is awaited
      if (platform::os::StopPendingFor(stop_grace_)) {
        step = Step::kStop;
      } else if (while_busy) {
        const auto before = SteadyClock::now();
        step = while_busy();
        spent += SteadyClock::now() - before;
      }
      last_pump_ = SteadyClock::now();
      if (step == Step::kStop) Interrupt();
    }
  } catch (...) {
    // The call uses the handles that the caller frees on the way out: it must end first.
    Interrupt();
    thread.Wait();
    throw;
  }
  return step;
}

TransferResult TransferDriver::Run(CURL* easy, const TransferLimits& limits,
                                   const BetweenSteps& between, const BetweenSteps& while_busy) {
  aborted_ = false;
  abort_reason_.clear();
  stop_grace_ = limits.stop_grace;
  interrupted_ = false;
  downloaded_ = uploaded_ = 0;
  header_bytes_ = 0;
  TransferResult result;

  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &TransferDriver::Progress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);

  std::unique_ptr<StepThread> thread;
  if (while_busy) {
    try {
      thread = std::make_unique<StepThread>();
    } catch (const std::system_error&) {
      result.error = "la transferencia no puede empezar";
      return result;
    }
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &TransferDriver::OpenSocket);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, this);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &TransferDriver::CloseSocket);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, this);
  }
  // The socket callbacks name this driver: they go once libcurl closed every socket.
  struct SocketCallbacks {
    CURL* easy;
    bool set;
    ~SocketCallbacks() {
      if (!set) return;
      curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, nullptr);
      curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, nullptr);
      curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, nullptr);
      curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, nullptr);
    }
  } socket_callbacks{easy, thread != nullptr};

  MultiHandle m;
  if (!m.multi || curl_multi_add_handle(m.multi, easy) != CURLM_OK) {
    result.error = "la transferencia no puede empezar";
    return result;
  }
  m.easy = easy;

  // Closing libcurl's connection may wait for the server too (the answer to QUIT): on the step
  // thread, with the hook running meanwhile, unless an exception is on its way out.
  const auto release = [](void* multi) { static_cast<MultiHandle*>(multi)->Release(); };
  SteadyClock::duration ignored{};
  try {
    result = Steps(m.multi, easy, limits, between, while_busy, thread.get());
  } catch (...) {
    if (thread) Call(*thread, release, &m, {}, ignored);
    throw;
  }
  if (thread) Call(*thread, release, &m, while_busy, ignored);
  return result;
}

TransferResult TransferDriver::Steps(CURLM* multi, CURL* easy, const TransferLimits& limits,
                                     const BetweenSteps& between, const BetweenSteps& while_busy,
                                     StepThread* thread) {
  TransferResult result;
  auto start = SteadyClock::now();
  last_pump_ = start;
  bool connected = false;
  struct Perform {
    CURLM* multi;
    int running = 1;
    CURLMcode code = CURLM_OK;
  } perform{multi};
  const auto run_perform = [](void* p) {
    auto& step = *static_cast<Perform*>(p);
    step.code = curl_multi_perform(step.multi, &step.running);
  };
  while (perform.running) {
    if (thread) {
      // What the hook does while libcurl is busy is not the transfer's time either.
      SteadyClock::duration spent{};
      const auto activity_before = last_activity_;
      const Step step = Call(*thread, run_perform, &perform, while_busy, spent);
      start += spent;
      if (last_activity_ == activity_before) last_activity_ += spent;
      if (step == Step::kStop && !aborted_) {
        result.outcome = TransferOutcome::kStopped;
        result.error = "la transferencia se ha detenido";
        return result;
      }
    } else {
      run_perform(&perform);
    }
    if (perform.code != CURLM_OK) break;
    if (aborted_) {
      result.outcome = TransferOutcome::kAborted;
      result.error = abort_reason_.empty() ? "la transferencia se ha interrumpido" : abort_reason_;
      return result;
    }
    if (!perform.running) break;

    const auto now = SteadyClock::now();
    if (limits.overall.count() > 0 && now - start > limits.overall) {
      result.outcome = TransferOutcome::kOverdue;
      result.error = platform::os::Ansi("tiempo agotado: la transferencia ha durado más de ") +
                     Milliseconds(limits.overall);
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
      result.error = "tiempo agotado: sin datos durante " + Milliseconds(limits.silence);
      return result;
    }

    bool stop = platform::os::StopPendingFor(limits.stop_grace);
    if (!stop && between) {
      // What the hook does (it may pump messages that run long) is not the transfer's time.
      const auto before = SteadyClock::now();
      const auto activity_before = last_activity_;
      stop = between() == Step::kStop;
      last_pump_ = SteadyClock::now();
      const auto spent = last_pump_ - before;
      start += spent;
      if (last_activity_ == activity_before) last_activity_ += spent;
    }
    if (stop) {
      result.outcome = TransferOutcome::kStopped;
      result.error = "la transferencia se ha detenido";
      return result;
    }
    curl_multi_poll(multi, nullptr, 0, static_cast<int>(kStep.count()), nullptr);
  }

  result.outcome = TransferOutcome::kCompleted;
  result.code = CURLE_RECV_ERROR;  // a multi handle that failed reports no message
  bool finished = false;
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi, &left))
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
      result.code = msg->data.result;
      finished = true;
    }
  if (!finished)
    result.error = "la transferencia ha terminado sin resultado";
  else if (result.code != CURLE_OK)
    result.error = curl_easy_strerror(result.code);
  return result;
}

}  // namespace platform::net::detail
