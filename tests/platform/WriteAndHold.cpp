// Test helper: starts writing the file named by its argument the way every durable writer does
// (a temporary beside it), writes a first piece, tells the temporary's name on standard output and
// then waits, in the middle of the write, until it is killed.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/os/Files.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  platform::os::FileBeside file(argv[1]);
  file.Write(std::string(64 * 1024, 'k'));
  std::printf("writing %s\n", file.Name().c_str());
  std::fflush(stdout);
  for (;;) pause();
}
