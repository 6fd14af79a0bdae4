// Internal to the platform layer: whether a file that the programs trust (a settings file, the
// publisher's key) could be changed by someone other than root and the program's user, as sshd's
// strict modes ask of its keys.
#pragma once

#include <string>

namespace platform::os::detail {

// Why users other than root and this process's user could change what the file open as `fd`
// holds, or put another file in its place: the file, or a folder above it up to "/", belongs to
// another user or can be written by its group or by others. A folder with the sticky bit (/tmp)
// lets each user remove or rename only their own entries, so it counts as safe above an entry
// that is root's or ours. The folders checked are those of the file itself and those named on
// the way by `path`, the name it was opened by (a link in a folder that others can write could
// be turned elsewhere). A link on the way, the name itself included, counts by its own owner, who
// can point it elsewhere whenever they like, whoever owns what it leads to. "" when no one else
// can; otherwise a text (Windows-1252) that names the file, link or folder and says why.
std::string WhyOthersCanChange(int fd, const std::string& path);

}  // namespace platform::os::detail
