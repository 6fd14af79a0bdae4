// Timers on the event loop, driven by a hand-set clock: intervals, enabling, order, nesting through
// DoEvents, timers that go away inside a handler, the wait for the next timer, Run and Quit.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/ui/Clock.h"
#include "platform/ui/EventLoop.h"

namespace {

using namespace std::chrono_literals;
using platform::ui::CurrentClock;
using platform::ui::EventLoop;
using platform::ui::LocalTimePoint;
using platform::ui::ManualClock;
using platform::ui::SteadyPoint;
using platform::ui::TimePoint;
using platform::ui::Timer;

class EventLoopTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::ui::SetClock(&clock); }
  void TearDown() override { platform::ui::SetClock(nullptr); }
  // Lets time pass, then runs the events that fell due.
  void Pass(std::chrono::milliseconds d) {
    clock.Advance(d);
    platform::ui::DoEvents();
  }
  // Milliseconds since the start of the test.
  long long Elapsed() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock.Now() - start).count();
  }
  TimePoint start = LocalTimePoint(2026, 12, 14, 12, 0, 0);
  ManualClock clock{start};
  SteadyPoint steady_start = clock.Steady();
};

TEST_F(EventLoopTest, TimerFiresOnceEachWholeInterval) {
  int fired = 0;
  Timer t("t", 1000, [&] { ++fired; });
  t.SetEnabled(true);
  platform::ui::DoEvents();
  EXPECT_EQ(fired, 0);
  Pass(999ms);
  EXPECT_EQ(fired, 0);
  Pass(1ms);
  EXPECT_EQ(fired, 1);
  platform::ui::DoEvents();  // not due again until another interval has passed
  EXPECT_EQ(fired, 1);
  Pass(1000ms);
  EXPECT_EQ(fired, 2);
}

TEST_F(EventLoopTest, OverdueTimerFiresOncePerDoEventsAndCountsFromThatFiring) {
  int fired = 0;
  Timer t("t", 1000, [&] { ++fired; });
  t.SetEnabled(true);
  Pass(5500ms);
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(EventLoop::Instance().NextDue(), steady_start + 6500ms);
}

TEST_F(EventLoopTest, TimerIsReArmedBeforeItsHandlerRuns) {
  int fired = 0;
  Timer t("t", 1000, [&] {
    if (++fired == 1) clock.Advance(2500ms);  // a slow handler that does not pump
  });
  t.SetEnabled(true);
  Pass(1000ms);
  EXPECT_EQ(fired, 1);
  platform::ui::DoEvents();  // due 1000 ms after the firing began, which has passed
  EXPECT_EQ(fired, 2);
}

TEST_F(EventLoopTest, DisabledTimerAndZeroIntervalNeverFire) {
  int fired = 0;
  Timer disabled("disabled", 1000, [&] { ++fired; });
  Timer zero("zero", 0, [&] { ++fired; });
  zero.SetEnabled(true);
  for (int i = 0; i < 5; ++i) {
    Pass(1000ms);
  }
  EXPECT_EQ(fired, 0);
  EXPECT_EQ(EventLoop::Instance().NextDue(), SteadyPoint::max());

  disabled.SetEnabled(true);
  Pass(1000ms);
  EXPECT_EQ(fired, 1);
  disabled.SetEnabled(false);
  Pass(5000ms);
  EXPECT_EQ(fired, 1);
}

TEST_F(EventLoopTest, EnablingAgainOrChangingTheIntervalRestartsTheCountdown) {
  int fired = 0;
  Timer t("t", 1000, [&] { ++fired; });
  t.SetEnabled(true);
  clock.Advance(800ms);
  t.SetEnabled(true);  // already enabled: a new countdown all the same
  Pass(800ms);
  EXPECT_EQ(fired, 0);
  Pass(200ms);
  EXPECT_EQ(fired, 1);

  clock.Advance(900ms);
  t.SetInterval(500);  // counts 500 ms from now
  Pass(400ms);
  EXPECT_EQ(fired, 1);
  Pass(100ms);
  EXPECT_EQ(fired, 2);
}

TEST_F(EventLoopTest, DueTimersRunInTheOrderTheyFellDue) {
  std::vector<std::string> order;
  Timer slow("slow", 3000, [&] { order.push_back("slow"); });
  Timer fast("fast", 1000, [&] { order.push_back("fast"); });
  Timer middle("middle", 2000, [&] { order.push_back("middle"); });
  for (Timer* t : {&slow, &fast, &middle}) t->SetEnabled(true);
  Pass(3000ms);
  EXPECT_EQ(order, (std::vector<std::string>{"fast", "middle", "slow"}));
}

TEST_F(EventLoopTest, HandlerThatPumpsSeesOtherTimersAndItselfNested) {
  std::vector<std::string> log;
  int depth = 0;
  auto record = [&](const std::string& name) {
    log.push_back(name + "@" + std::to_string(depth) + "+" + std::to_string(Elapsed()));
    // The loop counts the pumps on the stack as the handlers do.
    EXPECT_EQ(EventLoop::Instance().Depth(), depth) << name;
  };
  Timer cycle("cycle", 1000, [&] {
    ++depth;
    record("cycle");
    if (depth == 1) {  // a long cycle that pumps messages every second for three seconds
      for (int i = 0; i < 3; ++i) {
        Pass(1000ms);
      }
    }
    --depth;
  });
  Timer chat("chat", 2000, [&] {
    ++depth;
    record("chat");
    --depth;
  });
  cycle.SetEnabled(true);
  chat.SetEnabled(true);
  Pass(1000ms);
  EXPECT_EQ(log, (std::vector<std::string>{"cycle@1+1000", "cycle@2+2000", "chat@2+2000",
                                           "cycle@2+3000", "cycle@2+4000", "chat@2+4000"}));
  // The outer firing does not repeat the timers that ran nested.
  log.clear();
  platform::ui::DoEvents();
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(EventLoop::Instance().Depth(), 0);
}

TEST_F(EventLoopTest, TimerDestroyedOrDisabledInsideAnotherHandlerDoesNotFire) {
  std::vector<std::string> fired;
  auto doomed = std::make_unique<Timer>("doomed", 2000, [&] { fired.push_back("doomed"); });
  Timer stopped("stopped", 2000, [&] { fired.push_back("stopped"); });
  Timer killer("killer", 1000, [&] {
    fired.push_back("killer");
    doomed.reset();
    stopped.SetEnabled(false);
  });
  killer.SetEnabled(true);
  doomed->SetEnabled(true);
  stopped.SetEnabled(true);
  clock.Advance(2000ms);  // all three due; the killer fell due first
  platform::ui::DoEvents();
  EXPECT_EQ(fired, (std::vector<std::string>{"killer"}));
}

TEST_F(EventLoopTest, TimerDestroyingItselfInItsHandlerIsSafe) {
  int fired = 0;
  std::unique_ptr<Timer> self;
  self = std::make_unique<Timer>("self", 1000, [&] {
    ++fired;
    self.reset();
  });
  self->SetEnabled(true);
  Pass(1000ms);
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(self, nullptr);
  EXPECT_EQ(EventLoop::Instance().NextDue(), SteadyPoint::max());
}

TEST_F(EventLoopTest, WaitUntilJumpsToTheNextDueTimerOrTheDeadline) {
  Timer t("t", 1500, [] {});
  EventLoop& loop = EventLoop::Instance();
  loop.WaitUntil(steady_start + 5000ms);  // no timer enabled: the deadline
  EXPECT_EQ(Elapsed(), 5000);
  t.SetEnabled(true);  // due at +6500
  loop.WaitUntil(steady_start + 10000ms);
  EXPECT_EQ(Elapsed(), 6500);
  loop.WaitUntil(steady_start + 20000ms);  // already due: no wait
  EXPECT_EQ(Elapsed(), 6500);
  loop.DoEvents();  // due at +8000
  loop.WaitUntil(steady_start + 7000ms);
  EXPECT_EQ(Elapsed(), 7000);
  loop.WaitUntil(steady_start + 1000ms);  // a deadline in the past: no wait
  EXPECT_EQ(Elapsed(), 7000);
}

TEST_F(EventLoopTest, RunDispatchesUntilQuitAndReturnsItsStatus) {
  int fired = 0;
  Timer t("t", 1000, [&] {
    if (++fired == 3) EventLoop::Instance().Quit(7);
  });
  t.SetEnabled(true);
  EXPECT_EQ(EventLoop::Instance().Run(), 7);
  EXPECT_EQ(fired, 3);
  EXPECT_EQ(Elapsed(), 3000);
  EXPECT_FALSE(EventLoop::Instance().QuitRequested());
}

TEST_F(EventLoopTest, RunWithNoTimerOnAManualClockFailsInsteadOfHanging) {
  try {
    EventLoop::Instance().Run();
    FAIL() << "Run returned";
  } catch (const platform::Error& e) {
    EXPECT_EQ(e.Number(), platform::kErrInvalidProcedureCall);
  }
}

TEST_F(EventLoopTest, LocalSecondsOfDayReadsTheCurrentClock) {
  clock.Set(LocalTimePoint(2026, 12, 14, 23, 59, 30));
  EXPECT_EQ(platform::ui::LocalSecondsOfDay(), 86370);
  clock.Advance(30500ms);
  EXPECT_EQ(platform::ui::LocalSecondsOfDay(), 0);  // midnight; the fraction is dropped
  clock.Set(LocalTimePoint(2026, 12, 14, 12, 35, 10) + 999ms);
  EXPECT_EQ(platform::ui::LocalSecondsOfDay(), 45310);
}

// A step of the computer's clock moves neither a timer nor a wait: back an hour, the timers still
// fire on time; forward an hour, none fires early.
TEST_F(EventLoopTest, TimersCountOnSteadyTimeWhateverTheComputersClockDoes) {
  for (const auto paso : {-1h, 1h}) {
    SCOPED_TRACE(paso.count());
    int fired = 0;
    Timer t("t", 1000, [&] { ++fired; });
    t.SetEnabled(true);
    clock.Set(clock.Now() + paso);
    Pass(999ms);
    EXPECT_EQ(fired, 0);
    Pass(1ms);
    EXPECT_EQ(fired, 1);
    Pass(1000ms);
    EXPECT_EQ(fired, 2);
    // A wait for the next firing sleeps one interval of steady time.
    const SteadyPoint antes = clock.Steady();
    EventLoop::Instance().WaitUntil(SteadyPoint::max());
    EXPECT_EQ(clock.Steady() - antes, 1000ms);
  }
}

TEST_F(EventLoopTest, LocalTimePointsAreDaysApart) {
  EXPECT_EQ(LocalTimePoint(2026, 12, 15, 12, 0, 0) - LocalTimePoint(2026, 12, 14, 12, 0, 0), 24h);
  EXPECT_EQ(LocalTimePoint(2026, 12, 14, 12, 0, 1) - start, 1s);
}

TEST(RealClockTest, SleepUntilSleeps) {
  platform::ui::SetClock(nullptr);
  auto& clock = CurrentClock();
  auto before = std::chrono::steady_clock::now();
  clock.SleepUntil(clock.Steady() + 50ms);
  EXPECT_GE(std::chrono::steady_clock::now() - before, 50ms);
  clock.SleepUntil(clock.Steady() - 1s);  // in the past: returns at once
}

}  // namespace
