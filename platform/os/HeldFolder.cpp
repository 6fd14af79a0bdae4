// A folder held open, its files reached by name within it.
#include "platform/os/HeldFolder.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <utility>

#include "platform/Error.h"
#include "platform/os/Encoding.h"
#include "platform/os/NamedFile.h"
#include "platform/os/ReadDescriptor.h"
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

namespace {

// Whether the file `name` in the folder `dir` is a regular file that holds exactly `bytes`.
bool Holds(int dir, const std::string& name, std::string_view bytes) {
  const int fd = openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  std::string held;
  const bool same = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                    static_cast<unsigned long long>(st.st_size) == bytes.size() &&
                    detail::ReadUpTo(fd, bytes.size(), bytes.size(), held) == 0 && held == bytes;
  close(fd);
  return same;
}

}  // namespace

bool HeldFolder::RemoveIfHolds(const std::string& name, std::string_view bytes) const {
  const std::string aside = "." + name + ".nuba-aparte";
  const std::string what = Utf8ToCp1252(path_ + "/" + name);
  if (renameat(fd_, name.c_str(), fd_, aside.c_str()) != 0) {
    if (errno == ENOENT) return false;
    detail::RaiseSystemError("HeldFolder", what, errno);
  }
  if (Holds(fd_, aside, bytes)) {
    if (unlinkat(fd_, aside.c_str(), 0) != 0) detail::RaiseSystemError("HeldFolder", what, errno);
    return true;
  }
  if (renameat2(fd_, aside.c_str(), fd_, name.c_str(), RENAME_NOREPLACE) != 0) {
    const int err = errno;
    if (err != EEXIST) detail::RaiseSystemError("HeldFolder", what, err);
    unlinkat(fd_, aside.c_str(), 0);
  }
  return false;
}

}  // namespace platform::os
