// sign-release: the publisher's tool that signs a release executable for one program, appending
// the trailer that the updaters check, and that makes the publisher's key pair.
//   sign-release keys PRIVATE.pem PUBLIC.pem
//   sign-release sign ROLE PRIVATE.pem EXECUTABLE SIGNED
// ROLE is the program the release is for: "Nubalink" or "Docentix Profesor".
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/Error.h"
#include "platform/os/Files.h"
#include "platform/trust/ExecutableCheck.h"

namespace {

int Usage() {
  std::fputs(
      "usage: sign-release keys PRIVATE.pem PUBLIC.pem\n"
      "       sign-release sign ROLE PRIVATE.pem EXECUTABLE SIGNED\n",
      stderr);
  return 2;
}

int Sign(const std::string& role, const std::string& key, const std::string& input,
         const std::string& output) {
  std::ifstream in(input, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "sign-release: cannot read %s\n", input.c_str());
    return 1;
  }
  const std::string payload((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (platform::trust::HasTrailer(payload)) {
    std::fprintf(stderr, "sign-release: %s is signed already\n", input.c_str());
    return 1;
  }
  const std::string trailer = platform::trust::SignatureTrailer(payload, role, key);
  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  out << payload << trailer;
  out.close();
  if (!out) {
    std::fprintf(stderr, "sign-release: cannot write %s\n", output.c_str());
    return 1;
  }
  platform::os::MakeExecutable(output);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "keys" && argc == 4) {
      platform::trust::GenerateKeyPair(argv[2], argv[3]);
      return 0;
    }
    if (command == "sign" && argc == 6) return Sign(argv[2], argv[3], argv[4], argv[5]);
    return Usage();
  } catch (const platform::Error& e) {
    std::fprintf(stderr, "sign-release: %s\n", e.Description().c_str());
    return 1;
  }
}
