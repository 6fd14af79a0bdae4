// Windows-1252, the code page of every text inside the programs, and UTF-8, the code page of the
// settings files, the terminal and the SQLite stand-in. Conversions happen only at those edges.
#pragma once

#include <string>
#include <string_view>

namespace platform::os {

// Every byte maps to one character; the five codes that Windows-1252 leaves undefined (0x81, 0x8D,
// 0x8F, 0x90, 0x9D) map to the C1 controls of the same number, so any byte string round-trips.
std::string Cp1252ToUtf8(std::string_view bytes);
// Characters without a Windows-1252 code become "?"; invalid UTF-8 bytes become "?" too.
std::string Utf8ToCp1252(std::string_view utf8);
// Whether `text` is valid UTF-8 throughout.
bool IsUtf8(std::string_view text);
// The Windows-1252 character for a Unicode code point, or '?' where it has none.
char CodePointToCp1252(char32_t code_point);

// A Windows-1252 text from a UTF-8 literal in the source: Ansi("conexión").
inline std::string Ansi(std::string_view utf8) { return Utf8ToCp1252(utf8); }

}  // namespace platform::os
