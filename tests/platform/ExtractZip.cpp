// A program that extracts one archive with platform::zip::ExtractAll, for the tests that need a
// real process: one killed in the middle, or one whose target is a small file system of its own.
// Usage: extract_zip <archive> <target> [<size of a tmpfs to mount on target, in bytes>]. Prints
// "ok" or "error <number> <description>"; with a tmpfs, then "file <path> <size>" for every file
// left under the target. Ends with 77 when it may not mount a file system.
#include <sched.h>
#include <sys/mount.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/Error.h"
#include "platform/zip/ZipArchive.h"

namespace fs = std::filesystem;

namespace {

// A mount namespace of this process alone (one of a user namespace when it is not root), with a
// tmpfs of `bytes` on `folder`: it ends with the process and no other process sees it.
bool MountSmallFileSystem(const std::string& folder, const std::string& bytes) {
  if (unshare(CLONE_NEWNS) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
  if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  fs::create_directories(folder);
  return mount("tmpfs", folder.c_str(), "tmpfs", 0, ("size=" + bytes).c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string target = argv[2];
  if (argc > 3 && !MountSmallFileSystem(target, argv[3])) {
    std::perror("mount");
    return 77;
  }
  try {
    platform::zip::ExtractAll(argv[1], target, true);
    std::printf("ok\n");
  } catch (const platform::Error& e) {
    std::printf("error %ld %s\n", e.Number(), e.Description().c_str());
  }
  if (argc > 3)
    for (const auto& e : fs::recursive_directory_iterator(target))
      if (e.is_regular_file())
        std::printf("file %s %ju\n", fs::relative(e.path(), target).c_str(), e.file_size());
  return 0;
}
