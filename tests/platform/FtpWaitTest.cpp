// An FTP session's waits against hostile servers on loopback: however the server sends its bytes
// (a byte every 20 ms, a line every 40 ms, a "226-" line every 2 s after the data of an upload),
// the wait hook runs at least every 50 ms, a stop request ends the wait at once, and the wait
// still lasts its whole deadline when nothing stops it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/FtpConnection.h"
#include "platform/os/StopSignal.h"
#include "tests/support/HostileFtpServer.h"
#include "tests/support/Program.h"

namespace {

using nuba_test::HostileFtpServer;
using platform::net::FtpConnection;
using SteadyClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Hostile {
  const char* mode;
  double interval_s;
  bool upload;  // the server is waited on for the reply that ends an upload, not the greeting
};
const Hostile kHostile[] = {
    {"dripping-bytes", 0.02, false},
    {"dripping-multiline", 0.04, false},
    {"slow-store-reply", 2, true},
};

double Seconds(SteadyClock::duration d) { return std::chrono::duration<double>(d).count(); }

// One wait on the server of `h`: the log-in, or after it the upload of a small file. False: the
// call failed (as it must, the server never ends what it sends). `on_wait` runs as the wait begins.
bool WaitOn(const Hostile& h, HostileFtpServer& server, FtpConnection& ftp,
            const std::function<void()>& on_wait) {
  if (!h.upload) {
    on_wait();
    return ftp.Connect(server.Address(), "user", "password", true);
  }
  if (!ftp.Connect(server.Address(), "user", "password", true)) {
    ADD_FAILURE() << "the log-in failed: " << ftp.Error().detail;
    return true;
  }
  on_wait();
  bool sent = false;
  return ftp
      .Upload("/f.bin", true,
              [&](std::string& block) {
                if (sent) return false;
                block.assign(1000, 'x');
                sent = true;
                return true;
              })
      .ok;
}

TEST(FtpWait, TheHookRunsEvery50msWhateverTheServerSendsAndTheDeadlineHolds) {
  for (const Hostile& h : kHostile) {
    SCOPED_TRACE(h.mode);
    HostileFtpServer server(h.mode, h.interval_s, 30);
    FtpConnection ftp;
    ftp.SetTimeouts(5000, 5000);
    std::vector<SteadyClock::time_point> calls;
    ftp.SetWaitHook([&] { calls.push_back(SteadyClock::now()); });
    SteadyClock::time_point start;
    const bool ok = WaitOn(h, server, ftp, [&] {
      calls.clear();
      start = SteadyClock::now();
    });
    const auto end = SteadyClock::now();
    EXPECT_FALSE(ok);
    // The deadline is the server's whole 5 s: the hook's runs do not cut it short.
    EXPECT_GE(end - start, 4900ms);
    EXPECT_LT(end - start, 15s);
    // The hook runs about 20 times a second. A wait that pumps only when the server falls silent
    // for 50 ms goes seconds without it, nearly the whole wait. A busy machine may starve this
    // process for a second or two, so the test adds up only what each gap holds beyond 250 ms,
    // and wants that to stay under half the wait.
    SteadyClock::duration uncovered{}, longest{};
    SteadyClock::time_point previous = start;
    calls.push_back(end);
    for (const auto call : calls) {
      uncovered += std::max<SteadyClock::duration>(call - previous - 250ms, {});
      longest = std::max(longest, call - previous);
      previous = call;
    }
    EXPECT_LT(uncovered, (end - start) / 2)
        << calls.size() - 1 << " runs; " << Seconds(uncovered)
        << " s of gaps beyond 250 ms, the longest " << Seconds(longest) << " s";
  }
}

TEST(FtpWait, AStopRequestEndsTheWaitAtOnce) {
  for (const Hostile& h : kHostile) {
    SCOPED_TRACE(h.mode);
    HostileFtpServer server(h.mode, h.interval_s, 60);
    FtpConnection ftp;
    ftp.SetTimeouts(20000, 20000);
    int hooks = 0;
    ftp.SetWaitHook([&] { ++hooks; });
    std::atomic<SteadyClock::rep> stopped_at{0};
    std::thread stopper;
    const bool ok = WaitOn(h, server, ftp, [&] {
      stopper = std::thread([&] {
        // The stop comes while the server is waited on: for an upload, once its data went and
        // libcurl waits for the final reply; otherwise a moment into the wait.
        if (h.upload)
          nuba_test::WaitFor(
              [&] { return server.Log().find("store data received") != std::string::npos; });
        else
          std::this_thread::sleep_for(300ms);
        stopped_at = SteadyClock::now().time_since_epoch().count();
        platform::os::SetStopRequested(true);
      });
    });
    const auto end = SteadyClock::now();
    stopper.join();
    platform::os::SetStopRequested(false);
    EXPECT_FALSE(ok);
    const SteadyClock::time_point stop{SteadyClock::duration(stopped_at.load())};
    // Looked at every 50 ms; a second leaves room for a busy machine.
    EXPECT_LT(end - stop, 1s) << Seconds(end - stop) << " s after the stop request";
    EXPECT_GT(hooks, 0);
  }
}

// The hook raises while libcurl waits inside one step for the reply that ends an upload: the
// exception leaves the upload at once (the waiting step is cut short, not awaited to its end),
// and the session serves the next command.
TEST(FtpWait, AHookThatRaisesWhileLibcurlWaitsEndsTheUploadAtOnce) {
  HostileFtpServer server("slow-store-reply", 2, 60);
  FtpConnection ftp;
  ftp.SetTimeouts(20000, 20000);
  ASSERT_TRUE(ftp.Connect(server.Address(), "user", "password", true)) << ftp.Error().detail;
  std::atomic<bool> raise{false};
  ftp.SetWaitHook([&] {
    if (raise) throw std::runtime_error("from the hook");
  });
  std::thread raiser([&] {
    // The data is in: libcurl now waits inside one step for the reply that ends the upload.
    nuba_test::WaitFor(
        [&] { return server.Log().find("store data received") != std::string::npos; });
    raise = true;
  });
  bool sent = false;
  const auto start = SteadyClock::now();
  EXPECT_THROW(ftp.Upload("/f.bin", true,
                          [&](std::string& block) {
                            if (sent) return false;
                            block.assign(1000, 'x');
                            sent = true;
                            return true;
                          }),
               std::runtime_error);
  const auto took = SteadyClock::now() - start;
  raiser.join();
  EXPECT_LT(took, 5s) << Seconds(took) << " s";
  raise = false;
  EXPECT_TRUE(ftp.CurrentDirectory().has_value()) << ftp.Error().detail;
}

}  // namespace
