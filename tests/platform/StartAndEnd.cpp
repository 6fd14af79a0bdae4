// Test helper: starts the program named by NUBA_HELPER_START with StartDetached, writes its process
// id to the file NUBA_HELPER_PID, and ends at once, as the synchroniser and the updater do.
#include <cstdlib>
#include <fstream>

#include "platform/os/Process.h"

int main() {
  const char* start = std::getenv("NUBA_HELPER_START");
  const char* pid_file = std::getenv("NUBA_HELPER_PID");
  if (!start || !pid_file) return 2;
  int pid = platform::os::StartDetached(start);
  std::ofstream(pid_file) << pid << "\n";
  platform::os::EndProgram(0);
}
