// Test helper: starts the program named by NUBA_HELPER_START with StartDetached, writes its process
// id to the file NUBA_HELPER_PID, and ends at once, as the synchroniser and the updater do. With
// NUBA_HELPER_BOUND set it starts the program bound to itself instead, and waits to be killed.
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "platform/os/Process.h"

int main() {
  const char* start = std::getenv("NUBA_HELPER_START");
  const char* pid_file = std::getenv("NUBA_HELPER_PID");
  if (!start || !pid_file) return 2;
  const bool bound = std::getenv("NUBA_HELPER_BOUND") != nullptr;
  int pid = platform::os::StartDetached(start, {}, bound);
  std::ofstream(pid_file) << pid << "\n";
  if (bound)
    for (;;) pause();
  platform::os::EndProgram(0);
}
