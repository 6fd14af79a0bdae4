// The executable check: a release signed for its role by the publisher's key, an ELF executable
// for this machine, passes; every altered, foreign or unsigned file is refused, and the file is
// checked from the bytes read, never through a link.
#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

#include <cstring>
#include <functional>

#include "platform/trust/ExecutableCheck.h"
#include "tests/support/Releases.h"

using namespace nuba_test;
namespace trust = platform::trust;

namespace {

class Trust : public ::testing::Test {
 protected:
  ReleaseKeys keys_;
  ReleaseKeys other_keys_;
  TempFolder folder_;
  const std::string payload_ = StandIn("NUEVO");
};

std::string ChangeByte(std::string s, size_t at) {
  s[at] = static_cast<char>(s[at] ^ 0x01);
  return s;
}

}  // namespace

TEST_F(Trust, ASignedReleaseForItsRolePasses) {
  const std::string file = Signed(payload_, "Nubalink", keys_);
  EXPECT_TRUE(trust::CheckExecutable(file, "Nubalink", keys_.PublicKey()));
  // The check reads the file and hands out exactly the bytes it checked.
  WriteFile(folder_.File("release"), file);
  std::string bytes;
  auto verdict =
      trust::CheckExecutableFile(folder_.File("release"), "Nubalink", keys_.PublicKey(), &bytes);
  EXPECT_TRUE(verdict) << verdict.reason;
  EXPECT_EQ(bytes, file);
}

TEST_F(Trust, EveryAlteredOrForeignFileIsRefused) {
  const std::string good = Signed(payload_, "Nubalink", keys_);
  std::string other_machine = payload_;
  const uint16_t machine = EM_S390;  // an ELF executable, but for another machine
  std::memcpy(other_machine.data() + offsetof(Elf64_Ehdr, e_machine), &machine, sizeof machine);
  struct Case {
    const char* what;
    std::function<std::string()> file;
  } cases[] = {
      {"unsigned", [&] { return payload_; }},
      {"signed with another key", [&] { return Signed(payload_, "Nubalink", other_keys_); }},
      {"signed for the other role", [&] { return Signed(payload_, "Docentix Profesor", keys_); }},
      {"truncated at the end", [&] { return good.substr(0, good.size() - 1); }},
      {"truncated inside, trailer kept",
       [&] { return good.substr(0, 4096) + good.substr(good.size() - trust::kTrailerSize); }},
      {"one byte of the program changed", [&] { return ChangeByte(good, 1000); }},
      {"one byte of the signature changed",
       [&] { return ChangeByte(good, good.size() - trust::kTrailerSize + 3); }},
      {"one byte of the length changed", [&] { return ChangeByte(good, good.size() - 16); }},
      {"bytes added before the trailer",
       [&] { return payload_ + "x" + good.substr(payload_.size()); }},
      {"a signed script, not an ELF",
       [&] { return Signed("#!/bin/sh\ntouch /tmp/nuba-ran\n", "Nubalink", keys_); }},
      {"a signed ELF for another machine",
       [&] { return Signed(other_machine, "Nubalink", keys_); }},
      {"empty", [&] { return std::string(); }},
  };
  for (const auto& c : cases) {
    auto verdict = trust::CheckExecutable(c.file(), "Nubalink", keys_.PublicKey());
    EXPECT_FALSE(verdict) << c.what;
    EXPECT_FALSE(verdict.reason.empty()) << c.what;
  }
}

TEST_F(Trust, WithoutAUsablePublisherKeyNothingPasses) {
  const std::string good = Signed(payload_, "Nubalink", keys_);
  WriteFile(folder_.File("not-a-key.pem"), "-----BEGIN PUBLIC KEY-----\nxx\n");
  for (const std::string& key : {std::string(), folder_.File("missing.pem"),
                                 folder_.File("not-a-key.pem"), keys_.PrivateKey()})
    EXPECT_FALSE(trust::CheckExecutable(good, "Nubalink", key)) << key;
}

TEST_F(Trust, ALinkOrAFolderIsNeverFollowed) {
  WriteFile(folder_.File("release"), Signed(payload_, "Nubalink", keys_));
  ASSERT_EQ(symlink(folder_.File("release").c_str(), folder_.File("link").c_str()), 0);
  std::string bytes = "untouched";
  EXPECT_FALSE(
      trust::CheckExecutableFile(folder_.File("link"), "Nubalink", keys_.PublicKey(), &bytes));
  EXPECT_EQ(bytes, "untouched");
  EXPECT_FALSE(trust::CheckExecutableFile(folder_.Path(), "Nubalink", keys_.PublicKey()));
  EXPECT_FALSE(trust::CheckExecutableFile(folder_.File("missing"), "Nubalink", keys_.PublicKey()));
}

TEST_F(Trust, AFileLargerThanAnyReleaseIsRefusedWithoutBeingRead) {
  // A sparse file of a terabyte: reading it whole would exhaust memory long before the end.
  const std::string path = folder_.File("huge");
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, 1ll << 40), 0);
  close(fd);
  const auto start = std::chrono::steady_clock::now();
  std::string bytes = "untouched";
  const auto verdict = trust::CheckExecutableFile(path, "Nubalink", keys_.PublicKey(), &bytes);
  EXPECT_FALSE(verdict);
  EXPECT_NE(verdict.reason.find("larger"), std::string::npos) << verdict.reason;
  EXPECT_EQ(bytes, "untouched");
  // Reading a terabyte takes minutes; the bound leaves room for a loaded machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(Trust, TheDigestTellsFilesApart) {
  WriteFile(folder_.File("a"), "abc");
  WriteFile(folder_.File("b"), "abd");
  EXPECT_EQ(trust::FileDigest(folder_.File("a")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_NE(trust::FileDigest(folder_.File("a")), trust::FileDigest(folder_.File("b")));
  EXPECT_EQ(trust::FileDigest(folder_.File("missing")), "");
}
