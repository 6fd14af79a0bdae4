// The publisher's signing program, run as a real process: it makes a key pair once and never
// overwrites one, keeps the private key to its owner, and signs only for the two programs; what it
// signs passes the updaters' check for that program alone.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/trust/ExecutableCheck.h"
#include "tests/support/Program.h"
#include "tests/support/Releases.h"

using namespace nuba_test;

namespace {

class SignRelease : public ::testing::Test {
 protected:
  int Run(const std::vector<std::string>& arguments) {
    const int status = tool_.Run(arguments);
    output_ = tool_.Output();
    return status;
  }
  std::string File(const std::string& name) const { return folder_.File(name); }
  static mode_t Mode(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
  }

  TempFolder folder_;
  ToolUnderTest tool_{NUBA_SIGN_RELEASE, "sign-release"};
  std::string output_;
};

}  // namespace

TEST_F(SignRelease, KeysAreNewFilesAndThePrivateOneIsTheOwnersOnly) {
  ASSERT_EQ(Run({"keys", File("editor.pem"), File("editor.pub.pem")}), 0) << output_;
  EXPECT_EQ(Mode(File("editor.pem")), 0600u);
  EXPECT_EQ(Mode(File("editor.pub.pem")), 0644u);

  // An existing private or public key is never overwritten, whatever its mode.
  WriteFile(File("old.pem"), "the publisher's only key");
  ASSERT_EQ(chmod(File("old.pem").c_str(), 0644), 0);
  WriteFile(File("old.pub.pem"), "its public half");
  const std::string before = ReadFile(File("editor.pem"));
  struct Case {
    const char* what;
    std::string private_key, public_key;
  } cases[] = {
      {"private key exists", File("old.pem"), File("new.pub.pem")},
      {"public key exists", File("new.pem"), File("old.pub.pem")},
      {"both exist", File("editor.pem"), File("editor.pub.pem")},
  };
  for (const auto& c : cases) {
    EXPECT_NE(Run({"keys", c.private_key, c.public_key}), 0) << c.what;
    EXPECT_NE(output_.find("exists"), std::string::npos) << c.what << ": " << output_;
  }
  EXPECT_EQ(ReadFile(File("old.pem")), "the publisher's only key");
  EXPECT_EQ(Mode(File("old.pem")), 0644u);
  EXPECT_EQ(ReadFile(File("old.pub.pem")), "its public half");
  EXPECT_EQ(ReadFile(File("editor.pem")), before);
  EXPECT_EQ(ReadFile(File("new.pem")), "");  // not written, and not left half a pair
  EXPECT_EQ(ReadFile(File("new.pub.pem")), "");
}

TEST_F(SignRelease, SignsOnlyForTheTwoProgramsAndTheReleasePassesForItsOwn) {
  ASSERT_EQ(Run({"keys", File("editor.pem"), File("editor.pub.pem")}), 0) << output_;
  WriteExecutable(File("prog"), StandIn("NUEVO"));
  for (const std::string role : {"Nubalink", "Docentix Profesor"}) {
    const std::string signed_file = File(role + ".signed");
    ASSERT_EQ(Run({"sign", role, File("editor.pem"), File("prog"), signed_file}), 0) << output_;
    EXPECT_EQ(Mode(signed_file), 0755u);
    const std::string other = role == "Nubalink" ? "Docentix Profesor" : "Nubalink";
    EXPECT_TRUE(platform::trust::CheckExecutableFile(signed_file, role, File("editor.pub.pem")));
    EXPECT_FALSE(platform::trust::CheckExecutableFile(signed_file, other, File("editor.pub.pem")));
  }
  for (const char* role : {"Nubapatch", "nubalink", "", "Docentix Profesor "}) {
    EXPECT_NE(Run({"sign", role, File("editor.pem"), File("prog"), File("other.signed")}), 0)
        << role;
    EXPECT_EQ(ReadFile(File("other.signed")), "") << role;
  }
}
