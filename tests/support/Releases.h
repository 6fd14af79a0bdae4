// Releases for the updater tests: a publisher's key pair made for the test, the stand-in program
// that plays the new synchroniser or teacher program, and signed copies of it. The stand-in
// records each run in the file "ejecuciones" of its folder: the mark it was built with and the
// files it had open, so a test sees which program ran and what it inherited.
#pragma once

#include <string>
#include <vector>

#include "tests/support/TempFolder.h"

namespace nuba_test {

// An Ed25519 key pair in a folder of its own (outside any program folder), removed at the end.
class ReleaseKeys {
 public:
  ReleaseKeys();
  const std::string& PrivateKey() const { return private_; }
  const std::string& PublicKey() const { return public_; }

 private:
  TempFolder folder_;
  std::string private_, public_;
};

// The stand-in program's bytes with `mark` appended (the ELF loader ignores trailing bytes).
std::string StandIn(const std::string& mark);
// `payload` followed by the trailer that signs it for `role` with `keys`.
std::string Signed(const std::string& payload, const std::string& role, const ReleaseKeys& keys);

// Writes an executable file (run bits set).
void WriteExecutable(const std::string& path, const std::string& bytes);

// One run of the stand-in: its mark and the files it held open beyond the standard three.
struct StandInRun {
  std::string mark;
  std::vector<std::string> open_files;
};
// The runs recorded in `folder`, waiting up to `timeout_ms` for at least `expected` of them.
std::vector<StandInRun> StandInRuns(const std::string& folder, size_t expected = 1,
                                    int timeout_ms = 5000);

}  // namespace nuba_test
