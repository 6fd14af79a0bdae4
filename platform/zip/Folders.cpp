// Folders under the target opened with openat, O_NOFOLLOW and O_DIRECTORY from the folder above, so
// that a link or a file on the way stops the walk instead of leading it elsewhere.
#include "platform/zip/Folders.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::zip::detail {
namespace {

// Descriptors kept open at once: an archive of many folders must not run out of them; past the
// bound the walk starts again from the target.
constexpr size_t kMaxOpen = 64;

}  // namespace

Folders::~Folders() { CloseAll(); }

void Folders::CloseAll() {
  for (const auto& [path, fd] : open_) close(fd);
  open_.clear();
}

int Folders::Open(const std::string& relative, bool create, std::string* where) {
  if (open_.size() >= kMaxOpen && open_.find(relative) == open_.end()) CloseAll();
  return Resolve(relative, create, where);
}

int Folders::Resolve(const std::string& relative, bool create, std::string* where) {
  if (relative.empty()) return target_fd_;
  if (auto at = open_.find(relative); at != open_.end()) return at->second;
  const int parent = Resolve(ParentOf(relative), create, where);
  if (parent < 0) return -1;
  const std::string name = LeafOf(relative);
  const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  int fd = openat(parent, name.c_str(), flags);
  if (fd < 0 && errno == ENOENT && create) {
    if (mkdirat(parent, name.c_str(), 0755) == 0 || errno == EEXIST)
      fd = openat(parent, name.c_str(), flags);
  }
  if (fd < 0) {
    int err = errno;
    // Linux reports a link as "not a folder" under O_DIRECTORY; the caller tells the two apart.
    struct stat st;
    if ((err == ENOTDIR || err == ELOOP) &&
        fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
      err = S_ISLNK(st.st_mode) ? ELOOP : ENOTDIR;
    if (where) *where = relative;
    errno = err;
    return -1;
  }
  open_.emplace(relative, fd);
  return fd;
}

std::string ParentOf(const std::string& relative) {
  const size_t slash = relative.rfind('/');
  return slash == std::string::npos ? std::string() : relative.substr(0, slash);
}

std::string LeafOf(const std::string& relative) {
  const size_t slash = relative.rfind('/');
  return slash == std::string::npos ? relative : relative.substr(slash + 1);
}

}  // namespace platform::zip::detail
