// Internal to platform/os: the one rule that turns a failed system call into the system's error.
#pragma once

#include <string>

namespace platform::os::detail {

// Raises number 53 "File not found" for a missing file (ENOENT, ENOTDIR), else number 5 with the
// system's reason; `what` names the file or the operation.
[[noreturn]] void RaiseSystemError(const char* source, const std::string& what, int err);

}  // namespace platform::os::detail
