// Internal to platform/os: opening a file that the program keeps under a fixed name (a log, the
// lock of a program), never through a link, never into something that is not a regular file and
// never into a file that is not the program user's own, whoever put it there.
#pragma once

#include <string>

namespace platform::os::detail {

// Opens the file `path` with `flags` (O_WRONLY or O_RDWR, O_APPEND), creating it with `mode` when
// missing; it is never emptied here. Neither `path` nor the folder that holds it is followed when
// it is a symbolic link: the folder is then refused. What is under `path` and not a file of this
// process's user alone is not opened: a symbolic link (dangling or not), a second name of a file
// (a hard link), or a regular file of another user (root's included when the program runs as
// another user), which its owner could read or change through a descriptor kept open. With
// `replace_foreign` the name is removed, never what it led to, and a new file is created in its
// place (`*replaced` then true); without it, each is refused. Anything else that is not a regular
// file (a folder, a FIFO, a device) is refused and left as it is. A refusal raises
// platform::Error 75 whose description names `path` and says why; other failures raise the
// system's error. Returns the open descriptor (close-on-exec).
int OpenNamedFile(const std::string& path, int flags, unsigned mode, bool replace_foreign,
                  bool* replaced, const char* source);

// Why the folder `path` could not be opened without following a link (`err`), to follow its name
// in a message: " is a symbolic link, ...", " is not a folder", or ": " and the system's reason.
std::string WhyNotAFolder(const std::string& path, int err);

}  // namespace platform::os::detail
