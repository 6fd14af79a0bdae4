// The clock of the programs: real time in production, a hand-set clock in tests, so that waits of a
// minute and the turn of midnight run at once. Everything that waits or reads the time goes here.
#pragma once

#include <chrono>

namespace platform::ui {

using TimePoint = std::chrono::system_clock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimePoint Now() const = 0;
  // Blocks until Now() >= t (a manual clock jumps there at once).
  virtual void SleepUntil(TimePoint t) = 0;
};

// The clock in use; the real one unless a test set another. The pointer is not owned.
Clock& CurrentClock();
void SetClock(Clock* clock);  // nullptr restores the real clock

// A clock that moves only when told to, or when something sleeps on it.
class ManualClock : public Clock {
 public:
  explicit ManualClock(TimePoint start);
  TimePoint Now() const override { return now_; }
  void SleepUntil(TimePoint t) override;
  void Set(TimePoint t) { now_ = t; }
  void Advance(std::chrono::milliseconds d) { now_ += d; }

 private:
  TimePoint now_;
};

// Local wall-clock helpers on the current clock.
int LocalSecondsOfDay();  // 0..86399 on the local clock, fraction dropped
// A time point for a local date and time (for tests and for day arithmetic).
TimePoint LocalTimePoint(int year, int month, int day, int hour, int minute, int second);

}  // namespace platform::ui
