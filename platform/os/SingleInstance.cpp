// One running instance per program folder, by an exclusive flock held for the life of the process.
#include "platform/os/SingleInstance.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/os/NamedFile.h"
#include "platform/os/SystemError.h"

namespace platform::os {

SingleInstance::SingleInstance(const std::string& folder, const std::string& name)
    : path_(folder + "/." + name + ".lock") {
  const std::string& path = path_;
  // Close-on-exec: a program started from this one must not hold the lock after we end. A link
  // under the lock's name, or a lock of another user, is refused, not replaced: a running
  // instance may hold the lock on what the link leads to, or run under that user's account, and a
  // new file would let a second instance run beside it. The refusal names the file, so that
  // whoever runs the program can remove it (only root or the program's user can put a file in a
  // program folder that passes the check of start-up).
  // The lock is the user's only: anyone who can open a lock file can take the lock and keep the
  // program from running. A lock left readable by an earlier version is narrowed to that.
  int fd = detail::OpenNamedFile(path, O_RDWR, 0600, false, nullptr, "SingleInstance");
  struct stat st;
  if (fstat(fd, &st) == 0 && st.st_uid == geteuid() && (st.st_mode & 077) != 0) fchmod(fd, 0600);
  int r;
  do {
    r = flock(fd, LOCK_EX | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  if (r == 0) {
    fd_ = fd;
    return;
  }
  int err = errno;
  close(fd);
  if (err != EWOULDBLOCK) detail::RaiseSystemError("SingleInstance", path, err);
}

SingleInstance::~SingleInstance() { Release(); }

void SingleInstance::Release() {
  if (fd_ < 0) return;
  close(fd_);  // the lock goes with the last descriptor of the open file description
  fd_ = -1;
}

}  // namespace platform::os
