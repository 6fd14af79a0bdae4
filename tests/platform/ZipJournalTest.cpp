// The extraction journal as a later run reads it: only a whole journal of this user's, ended and
// with nothing after its end, lists places to settle, and only places under the target; one cut
// by a kill is unfinished, never whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/zip/Journal.h"
#include "platform/zip/WorkFiles.h"
#include "tests/support/TempFolder.h"

namespace {

using platform::zip::detail::JournalState;
using platform::zip::detail::Placement;
using platform::zip::detail::ReadJournal;
using platform::zip::detail::WriteJournal;

class ZipJournal : public ::testing::Test {
 protected:
  void SetUp() override {
    target_ = open(folder_.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(target_, 0);
  }
  void TearDown() override { close(target_); }

  std::string Path() const { return folder_.File(platform::zip::detail::kJournalName); }
  // Puts `bytes` in place of the journal, as a kill or another writer would have left it.
  void Put(const std::string& bytes) {
    unlink(Path().c_str());
    nuba_test::WriteFile(Path(), bytes);
    chmod(Path().c_str(), 0600);
  }
  JournalState Read() {
    placements_.clear();
    return ReadJournal(target_, placements_);
  }
  // The journal WriteJournal makes for two files.
  std::string Whole() {
    unlink(Path().c_str());
    EXPECT_EQ(WriteJournal(target_, {{3, "a/b.txt", true}, {17, "c", false}}), 0);
    return nuba_test::ReadFile(Path());
  }

  nuba_test::TempFolder folder_;
  int target_ = -1;
  std::vector<Placement> placements_;
};

}  // namespace

TEST_F(ZipJournal, AWholeJournalListsItsPlaces) {
  Whole();
  ASSERT_EQ(Read(), JournalState::kWhole);
  ASSERT_EQ(placements_.size(), 2u);
  EXPECT_EQ(placements_[0].index, 3u);
  EXPECT_EQ(placements_[0].relative, "a/b.txt");
  EXPECT_TRUE(placements_[0].had_old);
  EXPECT_EQ(placements_[1].index, 17u);
  EXPECT_EQ(placements_[1].relative, "c");
  EXPECT_FALSE(placements_[1].had_old);
  unlink(Path().c_str());
  EXPECT_EQ(Read(), JournalState::kNone);
}

// Cut anywhere by a kill (every shorter prefix of a whole journal), it was written before the
// first rename: unfinished, listing nothing to undo, never taken as whole.
TEST_F(ZipJournal, AJournalCutAnywhereIsUnfinished) {
  const std::string whole = Whole();
  for (size_t length = 0; length < whole.size(); ++length) {
    SCOPED_TRACE(length);
    Put(whole.substr(0, length));
    EXPECT_EQ(Read(), JournalState::kUnfinished);
    EXPECT_TRUE(placements_.empty());
  }
}

// Bytes after its end, a place that would lead outside the target, or a field not of its form:
// not a journal of ours, and nothing of it is taken.
TEST_F(ZipJournal, AJournalNotOfItsFormIsDamagedAndListsNothing) {
  const std::string whole = Whole();
  const std::string header = whole.substr(0, whole.find('\0') + 1);
  const auto record = [&](const std::string& index, const std::string& old,
                          const std::string& place) {
    return header + index + '\0' + old + '\0' + place + '\0' + "end" + '\0';
  };
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"a byte after its end", whole + "x"},
      {"a field after its end", whole + "x" + '\0'},
      {"a second end", whole + "end" + '\0'},
      {"another header", "otro diario 1" + std::string(1, '\0') + "end" + '\0'},
      {"a place above the target", record("1", "0", "../fuera")},
      {"a place deeper above the target", record("1", "0", "a/../../fuera")},
      {"an absolute place", record("1", "0", "/etc/passwd")},
      {"a place with an empty name", record("1", "0", "a//b")},
      {"the target itself", record("1", "0", ".")},
      {"an empty place", record("1", "0", "")},
      {"an index that is no number", record("x1", "0", "a")},
      {"an index too long for its type", record(std::string(20, '9'), "0", "a")},
      {"a flag that is neither 0 nor 1", record("1", "2", "a")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Put(c.bytes);
    EXPECT_EQ(Read(), JournalState::kDamaged);
    EXPECT_TRUE(placements_.empty());
  }
  // The same record with a place under the target is taken: the cases fail for their fault.
  Put(record("1", "0", "a/b"));
  EXPECT_EQ(Read(), JournalState::kWhole);
}

// A journal that another user put in the target (or a link in its place) is not read.
TEST_F(ZipJournal, AnotherUsersJournalOrALinkIsNotRead) {
  const std::string whole = Whole();
  if (geteuid() == 0) {
    ASSERT_EQ(chown(Path().c_str(), 65534, 65534), 0);
    EXPECT_EQ(Read(), JournalState::kDamaged);
    EXPECT_TRUE(placements_.empty());
  }
  const std::string elsewhere = folder_.File("elsewhere");
  nuba_test::WriteFile(elsewhere, whole);
  unlink(Path().c_str());
  ASSERT_EQ(symlink(elsewhere.c_str(), Path().c_str()), 0);
  EXPECT_EQ(Read(), JournalState::kDamaged);
  EXPECT_TRUE(placements_.empty());
}
