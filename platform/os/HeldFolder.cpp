// A folder held open, its files reached by name within it.
#include "platform/os/HeldFolder.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "platform/Error.h"
#include "platform/os/Encoding.h"
#include "platform/os/NamedFile.h"
#include "platform/os/SystemError.h"

namespace platform::os {

HeldFolder::HeldFolder(std::string path) : path_(std::move(path)) {
  fd_ = open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd_ >= 0) return;
  const int err = errno;
  if (err == ENOENT) detail::RaiseSystemError("HeldFolder", Utf8ToCp1252(path_), err);
  throw platform::Error(kErrPathFileAccess, "HeldFolder",
                        Utf8ToCp1252(path_) + detail::WhyNotAFolder(path_, err));
}

HeldFolder::~HeldFolder() {
  if (fd_ >= 0) close(fd_);
}

bool HeldFolder::Contains(const std::string& name) const {
  struct stat st;
  return fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

std::string HeldFolder::PathOf(const std::string& name) const {
  return "/proc/self/fd/" + std::to_string(fd_) + "/" + name;
}

void HeldFolder::Remove(const std::string& name) const {
  if (unlinkat(fd_, name.c_str(), 0) != 0)
    detail::RaiseSystemError("HeldFolder", Utf8ToCp1252(path_ + "/" + name), errno);
}

}  // namespace platform::os
