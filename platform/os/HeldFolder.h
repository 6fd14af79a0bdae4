// A folder opened once, never through a symbolic link in its place, whose files are then reached
// through the folder that was opened: a link put under the folder's name afterwards changes
// nothing of what is read or removed.
#pragma once

#include <string>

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
  // Removes `name` from the folder (a link itself, never its target). Raises platform::Error
  // with the system's reason.
  void Remove(const std::string& name) const;

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace platform::os
