// Key pairs, stand-in releases and their run records for the updater tests.
#include "tests/support/Releases.h"

#include <sys/stat.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "platform/os/Files.h"
#include "platform/trust/ExecutableCheck.h"

namespace nuba_test {

ReleaseKeys::ReleaseKeys()
    : private_(folder_.File("editor.key")), public_(folder_.File("editor.pub")) {
  platform::trust::GenerateKeyPair(private_, public_);
}

std::string StandIn(const std::string& mark) {
  return ReadFile(NUBA_STAND_IN) + "\nMARK=" + mark + "\n";
}

std::string Signed(const std::string& payload, const std::string& role, const ReleaseKeys& keys) {
  return payload + platform::trust::SignatureTrailer(payload, role, keys.PrivateKey());
}

void WriteExecutable(const std::string& path, const std::string& bytes) {
  WriteFile(path, bytes);
  platform::os::MakeExecutable(path);
}

std::vector<StandInRun> StandInRuns(const std::string& folder, size_t expected, int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // Only records ended by their END line count, so a run caught half-way is waited for.
    std::vector<StandInRun> runs;
    StandInRun current;
    bool open = false;
    std::istringstream in(ReadFile(folder + "/ejecuciones"));
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("MARK=", 0) == 0) {
        current = {line.substr(5), {}};
        open = true;
      } else if (line.rfind("FD=", 0) == 0 && open) {
        current.open_files.push_back(line.substr(3));
      } else if (line == "END" && open) {
        runs.push_back(current);
        open = false;
      }
    }
    if (runs.size() >= expected || std::chrono::steady_clock::now() >= end) return runs;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace nuba_test
