// The executable check: a release signed for its role by the publisher's key, an ELF executable
// for this machine, passes; every altered, foreign or unsigned file is refused, and the file is
// checked from the bytes read, never through a link; a key (or a settings file) that others could
// change is refused.
#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>

#include "platform/Error.h"
#include "platform/os/OthersCanChange.h"
#include "platform/os/SettingsFile.h"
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
  EXPECT_NE(verdict.reason.find("mayor que cualquier"), std::string::npos) << verdict.reason;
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

// A publisher key, and a settings file, that someone other than root and the program's user
// could change is refused with a message that names what lets them: the file, a folder above it
// up to "/", or a folder on the way of a link to it. A sticky folder (as /tmp) above an entry of
// ours is safe. Both readers share the one rule; each case is tried on each.
TEST_F(Trust, AKeyOrSettingsFileThatOthersCanChangeIsRefusedNamingWhy) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  constexpr uid_t kNobody = 65534;
  const std::string release = Signed(payload_, "Nubalink", keys_);
  const std::string pem = ReadFile(keys_.PublicKey());
  const std::string base = folder_.File("t");
  struct Case {
    const char* what;
    std::function<void(const std::string& file)> make;  // puts the file at `file`
    const char* named;  // what the refusal names, under `base`; nullptr: the file is used
  } cases[] = {
      {"0644 in a folder of ours", [](const std::string&) {}, nullptr},
      {"0666", [](const std::string& f) { chmod(f.c_str(), 0666); }, "/d/file"},
      {"0620, writable by its group", [](const std::string& f) { chmod(f.c_str(), 0620); },
       "/d/file"},
      {"another user's", [&](const std::string& f) { ASSERT_EQ(chown(f.c_str(), kNobody, -1), 0); },
       "/d/file"},
      {"in a folder of mode 0777", [&](const std::string&) { chmod((base + "/d").c_str(), 0777); },
       "/d"},
      {"in a folder its group can write",
       [&](const std::string&) { chmod((base + "/d").c_str(), 0775); }, "/d"},
      {"in another user's folder",
       [&](const std::string&) { ASSERT_EQ(chown((base + "/d").c_str(), kNobody, -1), 0); }, "/d"},
      {"under a folder of mode 0777 further up",
       [&](const std::string&) { chmod(base.c_str(), 0777); }, ""},
      {"in a sticky folder that all can write",
       [&](const std::string&) { chmod((base + "/d").c_str(), 01777); }, nullptr},
      {"in another user's sticky folder",
       [&](const std::string&) {
         chmod((base + "/d").c_str(), 01777);
         ASSERT_EQ(chown((base + "/d").c_str(), kNobody, -1), 0);
       },
       "/d"},
      {"a link in a folder of mode 0777 to a file of ours",
       [&](const std::string& f) {
         std::filesystem::rename(f, base + "/file");
         ASSERT_EQ(symlink((base + "/file").c_str(), f.c_str()), 0);
         chmod((base + "/d").c_str(), 0777);
       },
       "/d"},
      {"a link of ours to a file in a folder of mode 0777",
       [&](const std::string& f) {
         std::filesystem::create_directory(base + "/open");
         chmod((base + "/open").c_str(), 0777);
         std::filesystem::rename(f, base + "/open/file");
         ASSERT_EQ(symlink((base + "/open/file").c_str(), f.c_str()), 0);
       },
       "/open"},
      {"another user's link in a sticky folder to a file of ours",
       [&](const std::string& f) {
         std::filesystem::rename(f, base + "/file");
         ASSERT_EQ(symlink((base + "/file").c_str(), f.c_str()), 0);
         ASSERT_EQ(lchown(f.c_str(), kNobody, -1), 0);
         chmod((base + "/d").c_str(), 01777);
       },
       "/d/file"},
      {"another user's link to a folder of ours on the way",
       [&](const std::string& f) {
         std::filesystem::rename(base + "/d", base + "/real");
         ASSERT_EQ(symlink((base + "/real").c_str(), (base + "/d").c_str()), 0);
         ASSERT_EQ(lchown((base + "/d").c_str(), kNobody, -1), 0);
         (void)f;
       },
       "/d"},
      {"a link of ours to a file of ours",
       [&](const std::string& f) {
         std::filesystem::rename(f, base + "/file");
         ASSERT_EQ(symlink((base + "/file").c_str(), f.c_str()), 0);
       },
       nullptr},
  };
  for (const auto& c : cases) {
    for (const bool key : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (key ? ", publisher key" : ", settings file"));
      std::filesystem::remove_all(base);
      std::filesystem::create_directories(base + "/d");
      chmod(base.c_str(), 0755);
      chmod((base + "/d").c_str(), 0755);
      const std::string file = base + "/d/file";
      WriteFile(file, key ? pem : "a = 1\n");
      chmod(file.c_str(), 0644);
      c.make(file);
      std::string why;
      if (key) {
        WriteFile(folder_.File("release"), release);
        const auto verdict = trust::CheckExecutableFile(folder_.File("release"), "Nubalink", file);
        EXPECT_EQ(static_cast<bool>(verdict), c.named == nullptr) << verdict.reason;
        why = verdict.reason;
      } else {
        try {
          EXPECT_EQ(platform::os::SettingsFile::Load(file).Get("a"), "1");
          EXPECT_TRUE(c.named == nullptr) << "used";
        } catch (const platform::Error& e) {
          EXPECT_EQ(e.Number(), platform::kErrPathFileAccess);
          why = e.Description();
          EXPECT_FALSE(c.named == nullptr) << why;
        }
      }
      if (!c.named) continue;
      // The message names the file it refuses, and what others could change.
      EXPECT_NE(why.find(file), std::string::npos) << why;
      EXPECT_NE(why.find(base + c.named + " "), std::string::npos) << why;
    }
  }
}

// The walk goes up to "/" itself: whichever one folder on the way others can write, the highest
// ("/", seen in a child process whose root is a folder of the test) included, is named.
TEST(OthersCanChange, TheWalkNamesAFolderThatOthersCanWriteAtEveryLevelUpToTheRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to change a process's root folder";
  TempFolder root;
  const std::string top = root.File("top");
  std::filesystem::create_directories(top + "/a/b/c");
  WriteFile(top + "/a/b/c/file", "a = 1\n");
  for (const char* level : {"", "/a", "/a/b", "/a/b/c"}) {
    SCOPED_TRACE(*level ? level : "/");
    for (const char* folder : {"", "/a", "/a/b", "/a/b/c"})
      ASSERT_EQ(chmod((top + folder).c_str(), 0755), 0);
    ASSERT_EQ(chmod((top + level).c_str(), 0777), 0);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t child = fork();
    if (child == 0) {
      // Only the check runs here, and the answer goes back through the pipe.
      close(out[0]);
      std::string why = "no chroot";
      if (chroot(top.c_str()) == 0 && chdir("/") == 0) {
        const int fd = open("/a/b/c/file", O_RDONLY | O_CLOEXEC);
        why = fd < 0 ? "no file" : platform::os::detail::WhyOthersCanChange(fd, "/a/b/c/file");
      }
      if (write(out[1], why.data(), why.size()) < 0) _exit(2);
      _exit(0);
    }
    close(out[1]);
    std::string why;
    char buffer[512];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) why.append(buffer, n);
    close(out[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(why, std::string("su grupo u otros usuarios pueden escribir en la carpeta ") +
                       (*level ? level : "/") + " (modo 0777)");
  }
}
