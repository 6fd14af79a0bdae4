// sign-release: the publisher's tool that signs a release executable for one program, appending
// the trailer that the updaters check, and that makes the publisher's key pair.
//   sign-release keys PRIVATE.pem PUBLIC.pem
//   sign-release sign ROLE PRIVATE.pem EXECUTABLE SIGNED
// ROLE is the program the release is for: "Nubalink" or "Docentix Profesor". Existing key files
// are never overwritten; the private key is readable by its owner only.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/Error.h"
#include "platform/os/Encoding.h"
#include "platform/os/Files.h"
#include "platform/trust/ExecutableCheck.h"

namespace {

int Usage() {
  std::fputs(
      "usage: sign-release keys PRIVATE.pem PUBLIC.pem\n"
      "       sign-release sign ROLE PRIVATE.pem EXECUTABLE SIGNED\n"
      "ROLE: \"Nubalink\" or \"Docentix Profesor\"\n",
      stderr);
  return 2;
}

int Sign(const std::string& role, const std::string& key, const std::string& input,
         const std::string& output) {
  // A release signed for any other name would pass no updater's check.
  if (!platform::trust::IsReleaseRole(role)) {
    std::fprintf(stderr, "sign-release: unknown role \"%s\"\n", role.c_str());
    return Usage();
  }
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
  platform::os::WriteFileDurably(output, payload + trailer, 0755);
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
    std::fprintf(stderr, "sign-release: %s\n", platform::os::Cp1252ToUtf8(e.Description()).c_str());
    return 1;
  }
}
