// The one event loop of the thread and its timers. Due timer events run in the order they fell due;
// each timer is re-armed before its handler runs, so a handler that pumps events sees other timers,
// and its own again, fire nested inside it.
#include "platform/ui/EventLoop.h"

#include <algorithm>
#include <utility>

namespace platform::ui {

Timer::Timer(std::string name, int interval_ms, std::function<void()> handler)
    : name_(std::move(name)), interval_ms_(interval_ms), handler_(std::move(handler)), serial_(0) {
  EventLoop::Instance().Add(this);
}

Timer::~Timer() { EventLoop::Instance().Remove(this); }

void Timer::SetEnabled(bool enabled) {
  enabled_ = enabled;
  if (enabled) due_ = CurrentClock().Steady() + std::chrono::milliseconds(interval_ms_);
}

void Timer::SetInterval(int interval_ms) {
  interval_ms_ = interval_ms;
  if (enabled_) due_ = CurrentClock().Steady() + std::chrono::milliseconds(interval_ms_);
}

EventLoop& EventLoop::Instance() {
  // Never destroyed: timers held by static objects unregister during the program's exit.
  static EventLoop* loop = new EventLoop;
  return *loop;
}

void EventLoop::Add(Timer* timer) {
  timer->serial_ = next_serial_++;
  timers_.push_back(timer);
}

void EventLoop::Remove(Timer* timer) { std::erase(timers_, timer); }

bool EventLoop::Registered(const Timer* timer, unsigned long serial) const {
  return std::find(timers_.begin(), timers_.end(), timer) != timers_.end() &&
         timer->serial_ == serial;
}

namespace {
bool Armed(bool enabled, int interval_ms) { return enabled && interval_ms > 0; }
}  // namespace

SteadyPoint EventLoop::NextDue() const {
  SteadyPoint next = SteadyPoint::max();
  for (const Timer* t : timers_)
    if (Armed(t->enabled_, t->interval_ms_)) next = std::min(next, t->due_);
  return next;
}

void EventLoop::DoEvents() {
  struct Nested {
    int& depth;
    explicit Nested(int& d) : depth(d) { ++depth; }
    ~Nested() { --depth; }
  } nested(depth_);
  SteadyPoint now = CurrentClock().Steady();
  struct Due {
    Timer* timer;
    unsigned long serial;
    SteadyPoint due;
  };
  std::vector<Due> due;
  for (Timer* t : timers_)
    if (Armed(t->enabled_, t->interval_ms_) && t->due_ <= now)
      due.push_back({t, t->serial_, t->due_});
  std::stable_sort(due.begin(), due.end(),
                   [](const Due& a, const Due& b) { return a.due < b.due; });

  for (const Due& d : due) {
    // An earlier handler may have destroyed or disabled this timer, or a nested DoEvents may have
    // fired it already (it is then re-armed and not due again unless its interval passed again).
    if (!Registered(d.timer, d.serial)) continue;
    Timer& t = *d.timer;
    SteadyPoint fire_time = CurrentClock().Steady();
    if (!Armed(t.enabled_, t.interval_ms_) || t.due_ > fire_time) continue;
    t.due_ = fire_time + std::chrono::milliseconds(t.interval_ms_);
    // A copy, because the handler may destroy its own timer and with it the stored function.
    std::function<void()> handler = t.handler_;
    if (handler) handler();
  }
}

void EventLoop::WaitUntil(SteadyPoint deadline) {
  SteadyPoint until = std::min(NextDue(), deadline);
  if (until > CurrentClock().Steady()) CurrentClock().SleepUntil(until);
}

int EventLoop::Run() {
  while (true) {
    DoEvents();
    if (quit_) break;
    WaitUntil(SteadyPoint::max());
  }
  quit_ = false;
  return status_;
}

void EventLoop::Quit(int status) {
  quit_ = true;
  status_ = status;
}

}  // namespace platform::ui
