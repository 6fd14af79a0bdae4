// The chunk escaping: fixed tokens that keep the character 0, the apostrophe and the backslash out
// of stored text, so that a piece can stand between apostrophes in a statement. No cipher: it
// takes no key. The stored chunk tables and question texts already use these tokens.
#pragma once

#include <string>

namespace classroom_library {

// The escaped form of `texto`: "KEPO" for 0, "DUVA" for the apostrophe, "ZIRO" for the backslash;
// those words themselves become "HOLAOLE", "HOLAJAR" and "HOLAOLA".
std::string EscapaTrozo(const std::string& texto);
// The text before escaping, for every text that does not hold "HOLAJAR", "HOLAOLE" or "HOLAOLA".
// The hook of the chunk reader (TablaTrozos::desescapa) for the escaped tables.
std::string DesescapaTrozo(const std::string& texto);

}  // namespace classroom_library
