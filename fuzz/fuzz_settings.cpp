// Fuzz target: the settings file reader takes any bytes from its file. Besides the sanitizers it
// checks that a file it refuses is refused with the system's error, never another exception.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/Error.h"
#include "platform/os/SettingsFile.h"

namespace {

// One file per fuzzing process, rewritten for each input, in memory where the system offers it,
// and removed when the process ends.
struct InputFile {
  std::string path;
  InputFile() {
    const char* folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    path = std::string(folder) + "/fuzz_settings_" + std::to_string(getpid()) + ".ini";
  }
  ~InputFile() { unlink(path.c_str()); }
};

const std::string& InputPath() {
  static const InputFile file;
  return file.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(InputPath().c_str(), "wb");
  if (!f) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  try {
    const auto settings = platform::os::SettingsFile::Load(InputPath());
    (void)settings.Get("ServidorWeb");
    (void)settings.Get(
        "Contrase\xF1"
        "aCentral");
  } catch (const platform::Error&) {
    // A refused file is an answer.
  } catch (...) {
    std::abort();
  }
  return 0;
}
