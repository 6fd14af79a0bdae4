// The synchroniser's program-wide state put back to that of a fresh start, for the tests that run
// its window in-process: the school's program folder, its settings file, school id 7 and the seed
// row of the tokens.
#pragma once

#include "platform/os/Files.h"
#include "platform/ui/FrontEnd.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/School.h"

namespace nuba_test {

inline void PreparaArranque(School& school) {
  ResetProgramState();
  platform::os::SetProgramFolder(school.Folder());
  platform::ui::SetAppTitle("");
  school.SeedSynchroniser();
}

}  // namespace nuba_test
