// The programs' one thread of events: timers with an interval and an enabled flag, a DoEvents that
// runs every due timer event (also one whose own handler is further up the stack), and a loop that
// sleeps on the clock until the next timer is due.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/Clock.h"

namespace platform::ui {

// A window timer, counted on the clock's steady time. Enabling it (also when it is enabled already)
// or changing the interval while enabled starts a new countdown; its event is due when a whole
// interval has passed since then or since its last firing began. An interval of 0 (or below) never
// fires. Timers belong to the thread's event loop and must outlive nothing but their owner: a
// destroyed timer is removed from the loop, also when it is destroyed inside a handler.
class Timer {
 public:
  Timer(std::string name, int interval_ms, std::function<void()> handler);
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  const std::string& Name() const { return name_; }
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  int Interval() const { return interval_ms_; }
  void SetInterval(int interval_ms);

 private:
  friend class EventLoop;
  std::string name_;
  int interval_ms_;
  std::function<void()> handler_;
  bool enabled_ = false;
  SteadyPoint due_{};
  unsigned long serial_;  // tells a live timer from a new one that took a destroyed one's address
};

class EventLoop {
 public:
  static EventLoop& Instance();

  // Runs every timer event that is due now, each once, in the order they fell due; handlers may
  // call DoEvents again (nesting). Returns when nothing is due.
  void DoEvents();
  // Sleeps until the earliest due timer or `deadline` (steady time), whichever comes first (no
  // sleep when a timer is already due or the deadline has passed).
  void WaitUntil(SteadyPoint deadline);
  // Runs events until Quit is called; returns the status given to Quit. The request is cleared when
  // Run returns (a Quit before Run makes it return after one round of events).
  int Run();
  void Quit(int status);
  bool QuitRequested() const { return quit_; }
  // When the earliest enabled timer falls due, in steady time; SteadyPoint::max() when no timer is
  // enabled.
  SteadyPoint NextDue() const;
  // How many DoEvents calls are running on the stack: 1 in a handler that the top of the loop
  // runs, more in one that runs nested inside another handler's pump.
  int Depth() const { return depth_; }

 private:
  friend class Timer;
  EventLoop() = default;
  void Add(Timer* timer);
  void Remove(Timer* timer);
  bool Registered(const Timer* timer, unsigned long serial) const;

  std::vector<Timer*> timers_;  // in the order of registration, which breaks ties of due times
  unsigned long next_serial_ = 1;
  bool quit_ = false;
  int status_ = 0;
  int depth_ = 0;
};

// The original platform's DoEvents: handle all pending events once.
inline void DoEvents() { EventLoop::Instance().DoEvents(); }

}  // namespace platform::ui
