// Test scaffolding that swaps a piece of the platform for the length of one test: the scripted
// front-end that records message boxes, a manual clock, and an EndProgram that throws instead of
// ending the test process.
#pragma once

#include "platform/os/Process.h"
#include "platform/ui/Clock.h"
#include "platform/ui/FrontEnd.h"

namespace nuba_test {

// Thrown in place of ending the program.
struct ProgramEnded {
  int status;
};

class ScopedScriptedFrontEnd {
 public:
  ScopedScriptedFrontEnd() { platform::ui::SetFrontEnd(&front); }
  ~ScopedScriptedFrontEnd() { platform::ui::SetFrontEnd(nullptr); }
  platform::ui::ScriptedFrontEnd front;
};

class ScopedManualClock {
 public:
  explicit ScopedManualClock(platform::ui::TimePoint start) : clock(start) {
    platform::ui::SetClock(&clock);
  }
  ~ScopedManualClock() { platform::ui::SetClock(nullptr); }
  platform::ui::ManualClock clock;
};

class ScopedEndProgramThrows {
 public:
  ScopedEndProgramThrows() {
    platform::os::SetEndProgramHandler([](int status) { throw ProgramEnded{status}; });
  }
  ~ScopedEndProgramThrows() { platform::os::SetEndProgramHandler(nullptr); }
};

}  // namespace nuba_test
