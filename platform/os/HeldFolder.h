// A folder opened once, never through a symbolic link in its place, whose files are then reached
// through the folder that was opened: a link put under the folder's name afterwards changes
// nothing of what is read or removed.
#pragma once

#include <string>
#include <string_view>

namespace platform::os {

class HeldFolder {
 public:
  // Opens the folder `path`. Raises platform::Error: 53 when nothing is under that name; 75,
  // naming it, when it is a symbolic link (to a folder or not) or not a folder.
  explicit HeldFolder(std::string path);
  ~HeldFolder();
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;

  const std::string& Path() const { return path_; }
  // Whether the file name `name` is taken in the folder (by anything, a link included).
  bool Contains(const std::string& name) const;
  // A path that reaches `name` inside the opened folder, for calls that take a path: it goes
  // through the system's own link to the open folder (/proc/self/fd), never through its name.
  std::string PathOf(const std::string& name) const;
  // Removes `name` only while it is a regular file holding exactly `bytes` (a link under the
  // name is never followed, and stays): a file that holds anything else, one put under the name
  // since `bytes` were read, say, stays for whoever reads it next. The file is first moved aside
  // under a name of its own in the folder, so that a file put under `name` meanwhile is never the
  // one compared and removed; one that is not removed goes back under `name`, unless a still
  // later one took the name and supersedes it. True when removed; false when there was nothing to
  // remove or it holds something else. Raises platform::Error with the system's reason.
  bool RemoveIfHolds(const std::string& name, std::string_view bytes) const;

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace platform::os
