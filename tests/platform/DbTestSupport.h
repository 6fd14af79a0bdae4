// Small helpers of the database tests: the number of the error a call raises, and a text value
// quoted by the system's one escaping rule (EscapaMySQL: \0, \' and \\ inside apostrophes).
#pragma once

#include <string>

#include "platform/Error.h"
#include "tests/support/Errors.h"

namespace nuba_test {

// The platform::Error that `f` raises; one with number 0 when it raises none.
template <typename F>
platform::Error ErrorOf(F&& f) {
  try {
    f();
  } catch (const platform::Error& e) {
    return e;
  }
  return platform::Error(0, "", "");
}

inline std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\0')
      out += "\\0";
    else if (c == '\'')
      out += "\\'";
    else if (c == '\\')
      out += "\\\\";
    else
      out.push_back(c);
  }
  return out + "'";
}

inline std::string EveryByte() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  return bytes;
}

}  // namespace nuba_test
