// The real clock, the hand-set clock of the tests, and local wall-clock helpers on whichever is in
// use.
#include "platform/ui/Clock.h"

#include <time.h>

#include <algorithm>
#include <thread>

#include "platform/Error.h"

namespace platform::ui {
namespace {

class RealClock : public Clock {
 public:
  TimePoint Now() const override { return std::chrono::system_clock::now(); }
  SteadyPoint Steady() const override { return std::chrono::steady_clock::now(); }
  void SleepUntil(SteadyPoint t) override {
    // In slices, so that a far deadline (SteadyPoint::max()) cannot overflow the sleep's duration.
    for (SteadyPoint now = Steady(); now < t; now = Steady())
      std::this_thread::sleep_for(std::min<SteadyPoint::duration>(t - now, std::chrono::hours(1)));
  }
};

RealClock real_clock;
Clock* current_clock = &real_clock;

std::time_t ToTimeT(TimePoint t) {
  // Whole seconds, rounded down also before 1970.
  return static_cast<std::time_t>(
      std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count());
}

}  // namespace

Clock& CurrentClock() { return *current_clock; }
void SetClock(Clock* clock) { current_clock = clock ? clock : &real_clock; }

ManualClock::ManualClock(TimePoint start)
    : now_(start),
      steady_(std::chrono::duration_cast<SteadyPoint::duration>(start.time_since_epoch())) {}

void ManualClock::SleepUntil(SteadyPoint t) {
  // A sleep without end on a clock that only sleeps moves can never be woken: a test that reaches
  // it would hang, so it fails instead.
  if (t == SteadyPoint::max())
    throw platform::Error(kErrInvalidProcedureCall, "ManualClock",
                          "SleepUntil without end: no timer is enabled");
  if (t > steady_) {
    now_ += std::chrono::duration_cast<TimePoint::duration>(t - steady_);
    steady_ = t;
  }
}

int LocalSecondsOfDay() {
  std::time_t t = ToTimeT(CurrentClock().Now());
  std::tm local{};
  localtime_r(&t, &local);
  return local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
}

TimePoint LocalTimePoint(int year, int month, int day, int hour, int minute, int second) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  local.tm_isdst = -1;  // let the zone rules say whether summer time applies
  std::time_t t = mktime(&local);
  return std::chrono::system_clock::from_time_t(t);
}

}  // namespace platform::ui
