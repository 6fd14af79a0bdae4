// One instance per folder: a second lock is refused, in this process and in another; a program
// started from a locked one does not inherit the lock.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/Error.h"
#include "platform/os/Files.h"
#include "platform/os/Process.h"
#include "platform/os/SingleInstance.h"
#include "tests/support/TempFolder.h"

namespace {

using nuba_test::TempFolder;
using platform::os::SingleInstance;

// Runs `flock -n <file> true` in another process: 0 when it got the lock, 1 when it was held.
int FlockFromAnotherProcess(const TempFolder& folder, const std::string& lock_file) {
  std::string path = folder.File("try-lock");
  nuba_test::WriteFile(path, "#!/bin/sh\nexec flock -n -E 1 '" + lock_file + "' true\n");
  platform::os::MakeExecutable(path);
  return platform::os::WaitForProcess(platform::os::StartDetached(path));
}

// fork + exec of a sleeper, as any program start does, without StartDetached's own care. Returns
// once the exec has happened (a close-on-exec pipe closes then): until that moment the child holds
// a copy of every descriptor, close-on-exec or not.
pid_t ForkExecSleeper() {
  int sync[2];
  if (pipe2(sync, O_CLOEXEC) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(sync[0]);
    execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(sync[1]);
  char byte;
  while (read(sync[0], &byte, 1) < 0 && errno == EINTR) {
  }
  close(sync[0]);
  return pid;
}

void Stop(pid_t pid) {
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

TEST(SingleInstanceTest, SecondLockInTheSameProcessIsRefused) {
  TempFolder folder;
  SingleInstance first(folder.Path(), "Nubalink");
  EXPECT_TRUE(first.Acquired());
  EXPECT_TRUE(std::filesystem::exists(folder.File(".Nubalink.lock")));
  SingleInstance second(folder.Path(), "Nubalink");  // another open file description
  EXPECT_FALSE(second.Acquired());
  SingleInstance other(folder.Path(), "Nubapatch");  // another program: its own lock
  EXPECT_TRUE(other.Acquired());
  first.Release();
  EXPECT_FALSE(first.Acquired());
  SingleInstance third(folder.Path(), "Nubalink");
  EXPECT_TRUE(third.Acquired());
}

// Another user cannot take the lock and so keep the program from running: the lock file is the
// program user's only, a lock left readable by an earlier version included.
TEST(SingleInstanceTest, AnotherUserCannotTakeTheLock) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  for (const bool earlier : {false, true}) {
    SCOPED_TRACE(earlier ? "a lock file left readable" : "a new lock file");
    TempFolder folder;
    std::filesystem::permissions(folder.Path(), std::filesystem::perms(0755));
    const std::string lock_file = folder.File(".Nubalink.lock");
    if (earlier) {
      nuba_test::WriteFile(lock_file, "");
      std::filesystem::permissions(lock_file, std::filesystem::perms(0644));
    }
    // `flock` as nobody, holding the lock while it runs: 0 means it had it.
    const std::string script = folder.File("take-lock");
    nuba_test::WriteFile(script,
                         "#!/bin/sh\nexec setpriv --reuid=nobody --regid=nogroup "
                         "--clear-groups flock -n -E 1 '" +
                             lock_file + "' true\n");
    platform::os::MakeExecutable(script);
    const auto take = [&] {
      return platform::os::WaitForProcess(platform::os::StartDetached(script));
    };
    // The way of taking it works: a lock left readable is another user's to take.
    if (earlier) {
      ASSERT_EQ(take(), 0);
    }
    { SingleInstance once(folder.Path(), "Nubalink"); }
    struct stat st;
    ASSERT_EQ(stat(lock_file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(take(), 0);
  }
}

// A lock file of another user is refused, naming it, whether or not that user holds the lock: a
// new file in its place would let a second instance run beside one that runs as that user.
TEST(SingleInstanceTest, AnotherUsersLockIsRefusedAndLeftAsItIs) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  constexpr uid_t kNobody = 65534;
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held ? "held by a descriptor of its own" : "not held");
    TempFolder folder;
    const std::string lock_file = folder.File(".Nubalink.lock");
    nuba_test::WriteFile(lock_file, "");
    ASSERT_EQ(chown(lock_file.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chmod(lock_file.c_str(), 0644), 0);
    const int holder = open(lock_file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    if (held) {
      ASSERT_EQ(flock(holder, LOCK_EX), 0);
    }
    struct stat before {};
    ASSERT_EQ(stat(lock_file.c_str(), &before), 0);
    try {
      SingleInstance instance(folder.Path(), "Nubalink");
      ADD_FAILURE() << "taken, acquired: " << instance.Acquired();
    } catch (const platform::Error& e) {
      EXPECT_EQ(e.Number(), platform::kErrPathFileAccess);
      EXPECT_NE(e.Description().find(lock_file), std::string::npos) << e.Description();
      EXPECT_NE(e.Description().find("65534"), std::string::npos) << e.Description();
    }
    struct stat after {};
    ASSERT_EQ(stat(lock_file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, kNobody);
    EXPECT_EQ(after.st_mode, before.st_mode);
    close(holder);
  }
}

TEST(SingleInstanceTest, LockIsSeenByAnotherProcessAndGoesWithTheObject) {
  TempFolder folder;
  std::string lock_file = folder.File(".Nubalink.lock");
  {
    SingleInstance held(folder.Path(), "Nubalink");
    ASSERT_TRUE(held.Acquired());
    EXPECT_EQ(FlockFromAnotherProcess(folder, lock_file), 1);
  }
  EXPECT_EQ(FlockFromAnotherProcess(folder, lock_file), 0);
}

TEST(SingleInstanceTest, MissingFolderRaisesInsteadOfPassingForASecondInstance) {
  TempFolder folder;
  try {
    SingleInstance lock(folder.File("missing"), "Nubalink");
    FAIL() << "no error";
  } catch (const platform::Error& e) {
    EXPECT_EQ(e.Number(), platform::kErrFileNotFound);
  }
}

// The method, first: a descriptor that IS inherited keeps the lock in the child after we let go.
TEST(SingleInstanceTest, InheritedDescriptorWouldKeepTheLockInTheChild) {
  TempFolder folder;
  std::string lock_file = folder.File(".Nubalink.lock");
  int fd = open(lock_file.c_str(), O_CREAT | O_RDWR, 0644);  // no O_CLOEXEC
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  pid_t child = ForkExecSleeper();
  ASSERT_GT(child, 0);
  close(fd);
  SingleInstance again(folder.Path(), "Nubalink");
  EXPECT_FALSE(again.Acquired());  // the sleeper holds it
  Stop(child);
}

// Then the lock itself: a child started while we hold it does not keep it after we let go.
TEST(SingleInstanceTest, ChildStartedWhileLockedDoesNotInheritTheLock) {
  TempFolder folder;
  SingleInstance lock(folder.Path(), "Nubalink");
  ASSERT_TRUE(lock.Acquired());
  pid_t child = ForkExecSleeper();
  ASSERT_GT(child, 0);
  lock.Release();
  ASSERT_EQ(waitpid(child, nullptr, WNOHANG), 0);  // still running
  SingleInstance again(folder.Path(), "Nubalink");
  EXPECT_TRUE(again.Acquired());
  Stop(child);
}

// The same through StartDetached, the way the programs start each other.
TEST(SingleInstanceTest, ProgramStartedDetachedDoesNotInheritTheLock) {
  TempFolder folder;
  std::string sleeper = folder.File("sleeper");
  nuba_test::WriteFile(sleeper, "#!/bin/sh\nexec sleep 30\n");
  platform::os::MakeExecutable(sleeper);
  SingleInstance lock(folder.Path(), "Nubalink");
  ASSERT_TRUE(lock.Acquired());
  int pid = platform::os::StartDetached(sleeper);
  lock.Release();
  EXPECT_TRUE(platform::os::ProcessRunning(pid));
  SingleInstance again(folder.Path(), "Nubalink");
  EXPECT_TRUE(again.Acquired());
  kill(pid, SIGTERM);
  EXPECT_EQ(platform::os::WaitForProcess(pid), 128 + SIGTERM);
}

}  // namespace
