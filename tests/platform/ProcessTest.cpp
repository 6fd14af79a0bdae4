// Starting real programs detached, their errors, waiting for their exit status, a program that
// starts another and ends at once, ending this one, splitting a command line into words, and the
// program folder and run bits.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Error.h"
#include "platform/os/Files.h"
#include "platform/os/Process.h"
#include "tests/support/TempFolder.h"

#ifndef NUBA_START_AND_END
#error "NUBA_START_AND_END names the helper program"
#endif

namespace {

using namespace std::chrono_literals;
using namespace platform::os;
using nuba_test::ReadFile;
using nuba_test::TempFolder;
using nuba_test::WriteFile;

std::string Script(const TempFolder& folder, const std::string& name, const std::string& body) {
  std::string path = folder.File(name);
  WriteFile(path, "#!/bin/sh\n" + body + "\n");
  MakeExecutable(path);
  return path;
}

long ErrorNumberOf(const std::string& path) {
  try {
    StartDetached(path);
  } catch (const platform::Error& e) {
    return e.Number();
  }
  return 0;
}

// Polls until `done` holds or `limit` passes.
template <class F>
bool Eventually(F done, std::chrono::milliseconds limit = 5000ms) {
  for (auto end = std::chrono::steady_clock::now() + limit;
       std::chrono::steady_clock::now() < end;) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

TEST(ProcessTest, MissingProgramRaisesFileNotFound) {
  TempFolder folder;
  EXPECT_EQ(ErrorNumberOf(folder.File("Nubalink")), platform::kErrFileNotFound);
  EXPECT_EQ(ErrorNumberOf(folder.File("no-such-folder/Nubalink")), platform::kErrFileNotFound);
}

TEST(ProcessTest, ProgramThatCannotRunRaisesInvalidProcedureCallWithTheReason) {
  TempFolder folder;
  WriteFile(folder.File("plain"), "#!/bin/sh\nexit 0\n");  // no run bits
  WriteFile(folder.File("garbage"), std::string("\x01\x02\x03 not a program"));
  MakeExecutable(folder.File("garbage"));
  try {
    StartDetached(folder.File("plain"));
    FAIL() << "started a file without run bits";
  } catch (const platform::Error& e) {
    EXPECT_EQ(e.Number(), platform::kErrInvalidProcedureCall);
    EXPECT_NE(e.Description().find("Permission denied"), std::string::npos) << e.Description();
  }
  EXPECT_EQ(ErrorNumberOf(folder.File("garbage")), platform::kErrInvalidProcedureCall);
}

TEST(ProcessTest, WaitForProcessReturnsTheExitStatus) {
  TempFolder folder;
  int pid = StartDetached(Script(folder, "three", "exit 3"));
  EXPECT_EQ(WaitForProcess(pid), 3);
  EXPECT_FALSE(ProcessRunning(pid));
  EXPECT_THROW(WaitForProcess(pid), platform::Error);  // collected already
}

TEST(ProcessTest, KilledProcessReports128PlusTheSignal) {
  TempFolder folder;
  int pid = StartDetached(Script(folder, "sleeper", "exec sleep 30"));
  EXPECT_TRUE(ProcessRunning(pid));
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  EXPECT_EQ(WaitForProcess(pid), 128 + SIGTERM);
}

TEST(ProcessTest, EndedChildIsReapedAndItsStatusKept) {
  TempFolder folder;
  int pid = StartDetached(Script(folder, "four", "exit 4"));
  EXPECT_TRUE(Eventually([&] { return !ProcessRunning(pid); }));
  EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid)));  // no zombie left
  EXPECT_EQ(WaitForProcess(pid), 4);
}

// Each case guards one rule of the split: an empty quoted word, the tab as a separator, a quoted
// stretch joined to what follows it, backslashes and apostrophes as plain characters, and no word
// at all on a blank line.
TEST(ProcessTest, SplitCommandLineGivesTheWordsAsAProgramStartReadsThem) {
  const struct {
    const char* line;
    std::vector<std::string> words;
  } cases[] = {
      {"a \"\" b", {"a", "", "b"}},
      {"a\tb", {"a", "b"}},
      {"\"a b\"c", {"a bc"}},
      {"C:\\x o'neil", {"C:\\x", "o'neil"}},
      {"", {}},
      {" \t  ", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.words) << "[" << c.line << "]";
}

TEST(ProcessTest, StartedProgramHasNoArgumentsNullInputNoOtherDescriptorAndItsOwnSession) {
  TempFolder folder;
  std::string out = folder.File("out");
  int leaky = open(folder.File("leaky").c_str(), O_CREAT | O_RDWR, 0600);  // not close-on-exec
  ASSERT_GT(leaky, 2);
  std::string fd = std::to_string(leaky);
  std::string path = Script(folder, "report",
                            "echo \"$#\" > '" + out +
                                "'\n"
                                "echo \"$0\" >> '" +
                                out +
                                "'\n"
                                "readlink /proc/$$/fd/0 >> '" +
                                out +
                                "'\n"
                                "[ -e /proc/$$/fd/" +
                                fd + " ] && echo inherited >> '" + out +
                                "'\n"
                                "awk '{ print ($6 == $1) }' /proc/$$/stat >> '" +
                                out + "'");
  int pid = StartDetached(path);
  close(leaky);
  ASSERT_EQ(WaitForProcess(pid), 0);
  // No arguments; argv[0] is the path; /dev/null on input; the descriptor not inherited; the
  // session's leader.
  EXPECT_EQ(ReadFile(out), "0\n" + path + "\n/dev/null\n1\n");
}

TEST(ProcessTest, StartedProgramGetsTheGivenVariablesOverItsInheritedEnvironment) {
  TempFolder folder;
  const std::string out = folder.File("out");
  setenv("NUBA_HEREDADA", "de antes", 1);
  setenv("NUBA_CAMBIADA", "antes", 1);
  const std::string path =
      Script(folder, "env", "echo \"$NUBA_HEREDADA|$NUBA_CAMBIADA|$NUBA_NUEVA\" > '" + out + "'");
  const int pid = StartDetached(path, {{"NUBA_CAMBIADA", "ahora"}, {"NUBA_NUEVA", "a=b c"}});
  ASSERT_EQ(WaitForProcess(pid), 0);
  EXPECT_EQ(ReadFile(out), "de antes|ahora|a=b c\n");
  // This program's own environment is untouched.
  EXPECT_STREQ(std::getenv("NUBA_CAMBIADA"), "antes");
  EXPECT_EQ(std::getenv("NUBA_NUEVA"), nullptr);
  unsetenv("NUBA_HEREDADA");
  unsetenv("NUBA_CAMBIADA");
}

// The helper program (NUBA_START_AND_END) run with a sleeper of `body` to start, and this test
// the subreaper that adopts what the helper leaves; undone when the run goes.
class HelperRun {
 public:
  HelperRun(const TempFolder& folder, const std::string& body, bool bound)
      : pid_file_(folder.File("pid")) {
    EXPECT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    setenv("NUBA_HELPER_START", Script(folder, "sleeper", body).c_str(), 1);
    setenv("NUBA_HELPER_PID", pid_file_.c_str(), 1);
    if (bound) setenv("NUBA_HELPER_BOUND", "1", 1);
    helper = StartDetached(NUBA_START_AND_END);
  }
  ~HelperRun() {
    prctl(PR_SET_CHILD_SUBREAPER, 0);
    unsetenv("NUBA_HELPER_START");
    unsetenv("NUBA_HELPER_PID");
    unsetenv("NUBA_HELPER_BOUND");
  }
  // The sleeper's pid, once the helper has written it.
  int Sleeper() const {
    EXPECT_TRUE(Eventually([&] { return !ReadFile(pid_file_).empty(); }));
    return std::stoi("0" + ReadFile(pid_file_));
  }

  int helper = 0;

 private:
  std::string pid_file_;
};

// The helper starts a sleeper and ends at once; the sleeper runs on, adopted by the nearest
// subreaper (this test, so that it can check; in production init), and is not left a zombie.
TEST(ProcessTest, ProgramCanStartAnotherAndEndAtOnce) {
  TempFolder folder;
  HelperRun run(folder, "exec sleep 1", false);
  EXPECT_EQ(WaitForProcess(run.helper), 0);
  int sleeper = run.Sleeper();
  EXPECT_TRUE(ProcessRunning(sleeper));   // outlived the program that started it
  EXPECT_EQ(WaitForProcess(sleeper), 0);  // adopted and reaped
}

// A program started bound to this one gets SIGTERM when this one ends, however it ends: here the
// program that started it is killed outright.
TEST(ProcessTest, ABoundProgramEndsWithTheProgramThatStartedIt) {
  TempFolder folder;
  HelperRun run(folder, "exec sleep 30", true);
  int sleeper = run.Sleeper();
  EXPECT_TRUE(ProcessRunning(sleeper));
  ASSERT_EQ(kill(run.helper, SIGKILL), 0);
  EXPECT_EQ(WaitForProcess(run.helper), 128 + SIGKILL);
  EXPECT_EQ(WaitForProcess(sleeper), 128 + SIGTERM);  // adopted here, and ended with its parent
}

// EndProcess asks first (SIGTERM) and, after the grace, ends a process that does not listen.
TEST(ProcessTest, EndProcessAsksFirstAndKillsWhatDoesNotListen) {
  TempFolder folder;
  const struct {
    const char* what;
    std::string body;
    int status;
  } cases[] = {
      {"ends when asked", "exec sleep 30", 128 + SIGTERM},
      {"ignores the request", "trap '' TERM; echo ready > ready; while :; do sleep 1; done",
       128 + SIGKILL},
      {"ended already", "exit 5", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(folder.File("ready"));
    const std::string script = Script(folder, "program", "cd '" + folder.Path() + "'; " + c.body);
    int pid = StartDetached(script);
    if (c.status == 5) {
      ASSERT_TRUE(Eventually([&] { return !ProcessRunning(pid); }));
    } else if (c.status == 128 + SIGKILL) {  // its trap is set
      ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(folder.File("ready")); }));
    }
    EXPECT_EQ(EndProcess(pid, 200), c.status);
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid)));  // collected
  }
}

TEST(ProcessTest, EndProgramCallsTheHandler) {
  struct Ended {
    int status;
  };
  SetEndProgramHandler([](int status) { throw Ended{status}; });
  try {
    EndProgram(3);
  } catch (const Ended& e) {
    EXPECT_EQ(e.status, 3);
  }
  SetEndProgramHandler(nullptr);
}

TEST(ProcessTest, EndProgramExitsWithTheStatusAndFlushesOutput) {
  EXPECT_EXIT(
      {
        std::fputs("unflushed", stderr);
        std::printf("buffered");
        EndProgram(5);
      },
      testing::ExitedWithCode(5), "unflushed");
  // A handler that returns is followed by the exit all the same.
  EXPECT_EXIT(
      {
        SetEndProgramHandler([](int) {});
        EndProgram(6);
      },
      testing::ExitedWithCode(6), "");
}

TEST(FilesTest, ProgramFolderIsTheExecutablesFolderUnlessSet) {
  std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
  EXPECT_EQ(ProgramFolder(), std::filesystem::path(exe).parent_path().string());
  SetProgramFolder("/srv/nuba/");
  EXPECT_EQ(ProgramFolder(), "/srv/nuba");
  SetProgramFolder("");
  EXPECT_EQ(ProgramFolder(), std::filesystem::path(exe).parent_path().string());
}

TEST(FilesTest, MakeExecutableAddsRunBitsWhereReadBitsAre) {
  TempFolder folder;
  struct Case {
    mode_t before, after;
  } cases[] = {{0644, 0755}, {0600, 0700}, {0640, 0750}, {0604, 0705}, {0200, 0300}, {0755, 0755}};
  for (const Case& c : cases) {
    std::string path = folder.File("f");
    WriteFile(path, "x");
    ASSERT_EQ(chmod(path.c_str(), c.before), 0);
    MakeExecutable(path);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.after) << std::oct << c.before;
  }
  try {
    MakeExecutable(folder.File("missing"));
    FAIL();
  } catch (const platform::Error& e) {
    EXPECT_EQ(e.Number(), platform::kErrFileNotFound);
  }
}

}  // namespace
