// A small real file system for tests of a full disk: a tmpfs of a given size mounted on a folder
// for the life of the object. Mounting needs the right to (root); where it is refused the object
// says so and the test skips.
#pragma once

#include <cstddef>
#include <string>

namespace nuba_test {

class SmallDisk {
 public:
  // Mounts a new file system of `bytes` bytes on the folder `path`, hiding what the folder held
  // until the object goes; `inodes`, when not 0, limits how many files and folders it holds (its
  // own root folder counts: 1 leaves room for none).
  SmallDisk(std::string path, size_t bytes, size_t inodes = 0);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool Mounted() const { return mounted_; }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  bool mounted_ = false;
};

}  // namespace nuba_test

// Skips the current test when `disk` could not be mounted.
#define NUBA_REQUIRE_SMALL_DISK(disk)                                         \
  do {                                                                        \
    if (!(disk).Mounted())                                                    \
      GTEST_SKIP() << "cannot mount a small file system on " << (disk).Path() \
                   << " (mounting needs root)";                               \
  } while (0)
