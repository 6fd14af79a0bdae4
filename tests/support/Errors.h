// The number of the error that a call raises, for tests that expect the system's error numbers.
#pragma once

#include "platform/Error.h"

namespace nuba_test {

// The number of the platform::Error that `f` raises; 0 when it raises none.
template <typename F>
long ErrorNumber(F&& f) {
  try {
    f();
  } catch (const platform::Error& e) {
    return e.Number();
  }
  return 0;
}

}  // namespace nuba_test
