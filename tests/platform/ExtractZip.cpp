// A program that extracts one archive with platform::zip::ExtractAll, for the tests that need a
// real process: one killed in the middle, or one whose target is a small file system of its own.
// Usage: extract_zip <archive> <target> [<size of a tmpfs to mount on target, in bytes>]. Prints
// "ok" or "error <number> <description>"; with a tmpfs, then "file <path> <size>" for every file
// left under the target. Ends with 77 when it may not mount a file system.
// With EXTRACT_ZIP_STOP set to "rename <n>" it stops before the n-th rename of a new file into
// place, with "put-back <n>" before the n-th rename of a replaced file back to its place, with
// "remove-old <n>" before the n-th removal of a file that a new one replaced: it prints
// "stopped before <call> <n>" and waits there until it is killed.
#include <dlfcn.h>
#include <fcntl.h>
#include <sched.h>
#include <stdio.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// Whether the last name of `path` is an extraction's work name of a new file
// (".nuba-unzip-<n>.tmp"), or with `former` of a replaced one (".nuba-unzip-<n>-old.tmp").
bool IsWorkName(const char* path, bool former) {
  const char* slash = std::strrchr(path, '/');
  const std::string s = slash ? slash + 1 : path;
  const std::string suffix = former ? "-old.tmp" : ".tmp";
  if (s.rfind(".nuba-unzip-", 0) != 0 || s.size() < 12 + suffix.size() + 1 ||
      s.compare(s.size() - suffix.size(), suffix.size(), suffix) != 0)
    return false;
  const std::string middle = s.substr(12, s.size() - 12 - suffix.size());
  return middle.find_first_not_of("0123456789") == std::string::npos;
}

// Stops the process for good when the call `call` of the stop point comes for the n-th time.
void CountAndMaybeStop(const char* call) {
  static long seen = 0;
  const char* stop = std::getenv("EXTRACT_ZIP_STOP");
  char wanted[32];
  long at = 0;
  if (!stop || std::sscanf(stop, "%31s %ld", wanted, &at) != 2 || std::strcmp(wanted, call) != 0)
    return;
  if (++seen != at) return;
  std::printf("stopped before %s %ld\n", call, at);
  std::fflush(stdout);
  for (;;) pause();
}

}  // namespace

// The extraction's renames and removals pass through these, defined in this program in place of
// the C library's, so that the test can stop it at a chosen point between two of them.
extern "C" int renameat(int old_fd, const char* old_path, int new_fd,
                        const char* new_path) noexcept {
  using Real = int (*)(int, const char*, int, const char*);
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "renameat"));
  if (IsWorkName(old_path, false)) CountAndMaybeStop("rename");
  if (IsWorkName(old_path, true)) CountAndMaybeStop("put-back");
  return real(old_fd, old_path, new_fd, new_path);
}

extern "C" int unlinkat(int fd, const char* path, int flags) noexcept {
  using Real = int (*)(int, const char*, int);
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "unlinkat"));
  if (IsWorkName(path, true)) CountAndMaybeStop("remove-old");
  return real(fd, path, flags);
}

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
