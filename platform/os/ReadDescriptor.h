// Internal to the platform layer: reading what an open descriptor holds, within a bound, so that
// the file that was checked (fstat) is the one that is read.
#pragma once

#include <cstddef>
#include <string>

namespace platform::os::detail {

// Appends to `out` what `fd` gives until its end or until `out` holds more than `limit` bytes
// (one read past the bound tells a file that grew beyond it). `expected` sizes the buffer (the
// size fstat gave; 0 when unknown). The errno of a failed read, or 0.
int ReadUpTo(int fd, size_t expected, size_t limit, std::string& out);

}  // namespace platform::os::detail
