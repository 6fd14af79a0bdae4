// Internal to platform/os: the one rule that turns a failed system call into the system's error.
#pragma once

#include <string>

namespace platform::os::detail {

// Raises number 53 "File not found" for a missing file (ENOENT, ENOTDIR), 61 "Disk full" for a
// full disk or quota (ENOSPC, EDQUOT), else number 5 with the system's reason; `what` names the
// file or the operation.
[[noreturn]] void RaiseSystemError(const char* source, const std::string& what, int err);
// The same for a failed creation of `what`: there a missing name (ENOENT, ENOTDIR) is its folder,
// number 76 "Path not found".
[[noreturn]] void RaiseCreateError(const char* source, const std::string& what, int err);

}  // namespace platform::os::detail
