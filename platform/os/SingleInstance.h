// One running instance per program folder: an exclusive flock on a lock file in that folder, held
// for the life of the process. The descriptor is close-on-exec, so a program started from this one
// does not inherit the lock.
#pragma once

#include <string>

namespace platform::os {

class SingleInstance {
 public:
  // Takes the lock on `<folder>/.<name>.lock` (created when missing, never deleted). Acquired()
  // tells whether this is the only instance. Raises platform::Error when the lock file cannot be
  // opened (a missing folder: 53), rather than passing for a second instance; and 75, naming the
  // file, when a symbolic link, a second name of another file, a file of another user, a folder,
  // a FIFO or a device is under its name or the folder is a link: nothing is created or locked
  // through them, and what is there stays.
  SingleInstance(const std::string& folder, const std::string& name);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  bool Acquired() const { return fd_ >= 0; }
  void Release();  // gives the lock up now; Acquired() is then false
  const std::string& Path() const { return path_; }  // the lock file

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace platform::os
