// The folders under an extraction's target, opened one name at a time from the target's own
// descriptor with no symbolic link followed: whatever a name under the target points to, no file
// is ever written, renamed or removed outside it.
#pragma once

#include <map>
#include <string>

namespace platform::zip::detail {

class Folders {
 public:
  // `target_fd`: the open target folder, which stays the caller's.
  explicit Folders(int target_fd) : target_fd_(target_fd) {}
  ~Folders();
  Folders(const Folders&) = delete;
  Folders& operator=(const Folders&) = delete;

  // The descriptor of the folder `relative` under the target (names separated by "/", "" for the
  // target itself), valid until the next call. With `create`, missing folders are made (0755,
  // narrowed by the umask). -1 with errno set when it cannot: ELOOP for a symbolic link on the
  // way, ENOTDIR for a name that is not a folder, ENOENT for a missing one without `create`;
  // `where` then gets the path of that name, relative to the target.
  int Open(const std::string& relative, bool create, std::string* where = nullptr);

 private:
  int Resolve(const std::string& relative, bool create, std::string* where);
  void CloseAll();

  int target_fd_;
  std::map<std::string, int> open_;  // folders opened so far, by relative path
};

// The folder part of `relative` ("" for a name in the target itself) and its last name.
std::string ParentOf(const std::string& relative);
std::string LeafOf(const std::string& relative);

}  // namespace platform::zip::detail
