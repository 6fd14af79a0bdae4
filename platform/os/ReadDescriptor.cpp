// Bounded reading of an open descriptor.
#include "platform/os/ReadDescriptor.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>

namespace platform::os::detail {

int ReadUpTo(int fd, size_t expected, size_t limit, std::string& out) {
  // The buffer is sized by the file, one byte more to see its end, never beyond the bound.
  const size_t start = out.size();
  size_t room = std::min(expected, limit) + 1;
  for (;;) {
    const size_t held = out.size();
    out.resize(held + room);
    ssize_t n;
    do {
      n = read(fd, out.data() + held, room);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      const int err = errno;
      out.resize(held);
      return err;
    }
    out.resize(held + static_cast<size_t>(n));
    const size_t total = out.size() - start;
    if (n == 0 || total > limit) return 0;
    // A short read is most likely the end (a file) or a pause (a pipe): a small step looks on.
    // A full one means more than expected: the steps grow. Never past one byte beyond the bound.
    room = static_cast<size_t>(n) < room ? 4096 : room * 2;
    room = std::min(room, limit + 1 - total);
  }
}

}  // namespace platform::os::detail
