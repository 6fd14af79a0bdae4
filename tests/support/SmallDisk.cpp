// A size-limited tmpfs mounted for one test.
#include "tests/support/SmallDisk.h"

#include <sys/mount.h>

#include <utility>

namespace nuba_test {

SmallDisk::SmallDisk(std::string path, size_t bytes, size_t inodes) : path_(std::move(path)) {
  std::string opciones = "size=" + std::to_string(bytes) + ",mode=0700";
  if (inodes != 0) opciones += ",nr_inodes=" + std::to_string(inodes);
  mounted_ = mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC,
                   opciones.c_str()) == 0;
}

SmallDisk::~SmallDisk() {
  // Detached, so that a file a failed test left open cannot keep the folder mounted.
  if (mounted_) umount2(path_.c_str(), MNT_DETACH);
}

}  // namespace nuba_test
