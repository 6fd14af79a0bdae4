// The clock of the programs: real time in production, a hand-set clock in tests, so that waits of a
// minute and the turn of midnight run at once. Everything that waits or reads the time goes here.
// It tells two times: the system's time of day, which the programs store and log, and a steady
// time that only moves forward, on which every interval and deadline of the programs runs, so
// that a step of the computer's clock (a manual correction, a virtual machine resumed) neither
// stalls a timer nor ends a wait early.
#pragma once

#include <chrono>

namespace platform::ui {

using TimePoint = std::chrono::system_clock::time_point;
using SteadyPoint = std::chrono::steady_clock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;
  // The system's time: for what is stored, logged or shown as a date and time.
  virtual TimePoint Now() const = 0;
  // The steady time: for intervals and deadlines.
  virtual SteadyPoint Steady() const = 0;
  // Blocks until Steady() >= t (a manual clock moves there at once).
  virtual void SleepUntil(SteadyPoint t) = 0;
};

// The clock in use; the real one unless a test set another. The pointer is not owned.
Clock& CurrentClock();
void SetClock(Clock* clock);  // nullptr restores the real clock

// A clock that moves only when told to, or when something sleeps on it. Its steady time starts at
// the same count as the system's time it is given, so that both read alike until Set steps the
// system's time.
class ManualClock : public Clock {
 public:
  explicit ManualClock(TimePoint start);
  TimePoint Now() const override { return now_; }
  SteadyPoint Steady() const override { return steady_; }
  // Time passes: both move by the sleep.
  void SleepUntil(SteadyPoint t) override;
  // A step of the system's clock, forward or back: the steady time stays.
  void Set(TimePoint t) { now_ = t; }
  // Time passes: both move by `d`.
  void Advance(std::chrono::milliseconds d) {
    now_ += d;
    steady_ += d;
  }

 private:
  TimePoint now_;
  SteadyPoint steady_;
};

// Local wall-clock helpers on the current clock.
int LocalSecondsOfDay();  // 0..86399 on the local clock, fraction dropped
// A time point for a local date and time (for tests and for day arithmetic).
TimePoint LocalTimePoint(int year, int month, int day, int hour, int minute, int second);

}  // namespace platform::ui
