// The transfer driver against a real HTTP server on loopback: how each way of ending a transfer is
// reported, and that no exception of a callback passes through libcurl.
#include "platform/net/TransferDriver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <new>
#include <string>

#include "platform/os/StopSignal.h"
#include "tests/support/RawHttpServer.h"

namespace {

using nuba_test::RawHttpServer;
using platform::net::detail::TransferDriver;
using platform::net::detail::TransferLimits;
using platform::net::detail::TransferOutcome;
using platform::net::detail::TransferResult;
using namespace std::chrono_literals;

// A GET of the server's root whose body goes into `body`, or whose write callback throws.
class Transfer {
 public:
  Transfer(const RawHttpServer& server, bool throw_in_write = false) : throws_(throw_in_write) {
    curl_easy_setopt(easy_.get(), CURLOPT_URL, ("http://" + server.Address() + "/").c_str());
    curl_easy_setopt(easy_.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_.get(), CURLOPT_WRITEDATA, this);
    curl_easy_setopt(
        easy_.get(), CURLOPT_WRITEFUNCTION,
        +[](char* data, size_t size, size_t count, void* self) -> size_t {
          auto& t = *static_cast<Transfer*>(self);
          t.driver_.NoteActivity();
          const bool ok = t.driver_.Shielded([&] {
            if (t.throws_) throw std::bad_alloc();
            t.body_.append(data, size * count);
          });
          return ok ? size * count : 0;
        });
  }

  TransferResult Run(const TransferLimits& limits, const TransferDriver::BetweenSteps& hook = {}) {
    const auto start = std::chrono::steady_clock::now();
    TransferResult r = driver_.Run(easy_.get(), limits, hook);
    took_ = std::chrono::steady_clock::now() - start;
    return r;
  }
  const std::string& Body() const { return body_; }
  std::chrono::steady_clock::duration Took() const { return took_; }

 private:
  std::unique_ptr<CURL, void (*)(CURL*)> easy_{curl_easy_init(), curl_easy_cleanup};
  TransferDriver driver_;
  bool throws_;
  std::string body_;
  std::chrono::steady_clock::duration took_{};
};

TEST(TransferDriver, ACompletedTransferDeliversTheBodyAndRunsTheHookBetweenSteps) {
  RawHttpServer server({RawHttpServer::Reply(200, "hola")}, 300);
  Transfer t(server);
  int steps = 0;
  const TransferResult r = t.Run({}, [&] {
    ++steps;
    return TransferDriver::Step::kContinue;
  });
  EXPECT_TRUE(r.Ok()) << r.error;
  EXPECT_EQ(t.Body(), "hola");
  EXPECT_GT(steps, 1);  // the server waits 300 ms: the hook runs while the driver waits
}

TEST(TransferDriver, EachWayOfEndingEarlyIsReportedAsSuch) {
  // Every bound leaves a busy machine seconds of room: a server held up for a second must not
  // turn one way of ending into another. The server waits 10 s where it stalls, and its trickle
  // lasts some 5 s, so each case ends early by its own cause or fails.
  struct Caso {
    const char* name;
    int delay_ms, trickle_ms;
    TransferLimits limits;
    bool hook_stops, process_stop, callback_throws;
    TransferOutcome outcome;
    std::chrono::milliseconds most;  // the longest the transfer may take
  } casos[] = {
      {"hook", 10000, 0, {}, true, false, false, TransferOutcome::kStopped, 3000ms},
      {"process stop", 10000, 0, {}, false, true, false, TransferOutcome::kStopped, 3000ms},
      {"silence", 10000, 0, {500ms, 0ms}, false, false, false, TransferOutcome::kSilent, 5000ms},
      // One byte every 20 ms never trips the silence bound (a header line is whole within it),
      // only the overall one.
      {"trickle", 0, 20, {1500ms, 2000ms}, false, false, false, TransferOutcome::kOverdue, 4500ms},
      {"callback throws", 0, 0, {}, false, false, true, TransferOutcome::kAborted, 3000ms},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.name);
    RawHttpServer server({RawHttpServer::Reply(200, std::string(200, 'x'))}, c.delay_ms,
                         c.trickle_ms);
    Transfer t(server, c.callback_throws);
    platform::os::SetStopRequested(c.process_stop);
    const TransferResult r = t.Run(c.limits, [&] {
      return c.hook_stops ? TransferDriver::Step::kStop : TransferDriver::Step::kContinue;
    });
    platform::os::SetStopRequested(false);
    EXPECT_EQ(r.outcome, c.outcome) << r.error;
    EXPECT_FALSE(r.Ok());
    EXPECT_FALSE(r.error.empty());
    EXPECT_LT(t.Took(), c.most);
    if (c.callback_throws) {
      EXPECT_NE(r.error.find("bad_alloc"), std::string::npos) << r.error;
    }
  }
}

// A stop with a grace lets the exchange in hand end with its answer when the server gives it within
// the grace, and cuts a slower one once the grace is over, not before.
TEST(TransferDriver, AStopLetsTheExchangeInHandEndWithinItsGrace) {
  struct Caso {
    const char* name;
    int delay_ms;
    std::chrono::milliseconds grace;
    TransferOutcome outcome;
    std::chrono::milliseconds least, most;
  } casos[] = {
      // A grace far longer than the answer takes, so that a loaded machine does not turn the
      // answer into a cut.
      {"answer within the grace", 300, 5000ms, TransferOutcome::kCompleted, 250ms, 5000ms},
      {"slower than the grace", 10000, 1000ms, TransferOutcome::kStopped, 1000ms, 3000ms},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.name);
    RawHttpServer server({RawHttpServer::Reply(200, "hola")}, c.delay_ms);
    Transfer t(server);
    TransferLimits limits;
    limits.stop_grace = c.grace;
    platform::os::SetStopRequested(true);
    const TransferResult r = t.Run(limits);
    platform::os::SetStopRequested(false);
    EXPECT_EQ(r.outcome, c.outcome) << r.error;
    if (c.outcome == TransferOutcome::kCompleted) {
      EXPECT_EQ(t.Body(), "hola");
    }
    EXPECT_GE(t.Took(), c.least);
    EXPECT_LT(t.Took(), c.most);
  }
}

TEST(TransferDriver, AnExceptionFromTheHookReachesTheCallerAndTheHandleRunsAgain) {
  RawHttpServer server({RawHttpServer::Reply(200, "otra vez")}, 300);
  Transfer t(server);
  EXPECT_THROW(t.Run({}, []() -> TransferDriver::Step { throw std::runtime_error("hook"); }),
               std::runtime_error);
  const TransferResult r = t.Run({});
  EXPECT_TRUE(r.Ok()) << r.error;
  EXPECT_EQ(t.Body(), "otra vez");
}

}  // namespace
