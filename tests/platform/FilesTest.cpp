// New files that a later step takes as complete: written in full with exactly the mode asked for,
// synced, and only then under their name; a name already there is never written through; a file
// written piece by piece beside its name; a second name for a file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>

#include "platform/Error.h"
#include "platform/os/Files.h"
#include "tests/support/LookAlikes.h"
#include "tests/support/Program.h"
#include "tests/support/TempFolder.h"

using namespace nuba_test;
namespace fs = std::filesystem;
namespace os = platform::os;

namespace {

// Sets the umask for one test: the modes asked for must not depend on it.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : before_(umask(mask)) {}
  ~ScopedUmask() { umask(before_); }

 private:
  mode_t before_;
};

mode_t Mode(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

size_t Entries(const std::string& folder) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(folder), {}));
}

std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

// A writer of `target` in a process of its own, held in the middle of its write: the temporary
// that it writes, once it has told its name. Each writer is a copy of its own, with an output
// file of its own.
struct HeldWriter {
  explicit HeldWriter(const std::string& folder, const std::string& target)
      : program(InstallProgram(NUBA_WRITE_AND_HOLD, folder,
                               "write_and_hold_" + std::to_string(++count)),
                {target}) {
    const std::string marker = "writing ";
    EXPECT_TRUE(WaitFor([&] { return program.Output().find('\n') != std::string::npos; }))
        << program.Output();
    const std::string out = program.Output();
    if (out.rfind(marker, 0) == 0)
      temporary = out.substr(marker.size(), out.find('\n') - marker.size());
  }
  void Kill() {
    program.Signal(SIGKILL);
    EXPECT_EQ(program.Wait(), 128 + SIGKILL);
  }
  static inline int count = 0;
  RunningProgram program;
  std::string temporary;
};

}  // namespace

TEST(DurableWrite, ANewFileOfExactlyTheBytesAndModeTakesTheName) {
  TempFolder folder;
  const std::string path = folder.File("prog");
  const std::string bytes("new\0bytes\xff", 10);
  for (mode_t mask : {0000, 0022, 0077}) {
    ScopedUmask umask_for_test(mask);
    fs::remove(path);
    os::WriteFileDurably(path, bytes, 0755);
    EXPECT_EQ(ReadFile(path), bytes);
    EXPECT_EQ(Mode(path), 0755u) << std::oct << mask;
  }
  EXPECT_EQ(Entries(folder.Path()), 1u);  // no file of another name left beside it
}

TEST(DurableWrite, WhatHeldTheFormerFileOpenCannotChangeTheNewOne) {
  TempFolder folder;
  const std::string path = folder.File("prog");
  WriteFile(path, "former");
  const int writer = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  os::WriteFileDurably(path, "checked", 0755);
  ASSERT_EQ(write(writer, "CHANGED", 7), 7);
  close(writer);
  EXPECT_EQ(ReadFile(path), "checked");
}

TEST(DurableWrite, AFailureLeavesTheNameAsItWas) {
  TempFolder folder;
  // A folder under the name: the rename cannot replace it.
  fs::create_directory(folder.File("busy"));
  WriteFile(folder.File("busy/inside"), "x");
  EXPECT_THROW(os::WriteFileDurably(folder.File("busy"), "bytes", 0755), platform::Error);
  EXPECT_TRUE(fs::is_directory(folder.File("busy")));
  EXPECT_EQ(Entries(folder.Path()), 1u);  // the temporary file is gone
  try {
    os::WriteFileDurably(folder.File("missing/prog"), "bytes", 0755);
    FAIL() << "no error";
  } catch (const platform::Error& e) {
    EXPECT_EQ(e.Number(), platform::kErrPathNotFound);
  }
}

TEST(FileBeside, OnlyACommittedFileTakesTheNameAndNothingIsLeftBesideIt) {
  TempFolder folder;
  const std::string path = folder.File("media");
  WriteFile(folder.File("target"), "kept");
  ASSERT_EQ(symlink(folder.File("target").c_str(), path.c_str()), 0);
  {
    os::FileBeside dropped(path);  // a writer that failed
    dropped.Write("partial");
    EXPECT_EQ(fs::path(dropped.Name()).parent_path(), fs::path(folder.Path()));
  }
  EXPECT_TRUE(fs::is_symlink(path));
  EXPECT_EQ(Entries(folder.Path()), 2u);
  {
    os::FileBeside written(path);
    written.Write(std::string("comp\0", 5));
    written.Write("lete");
    written.Commit();
  }
  EXPECT_FALSE(fs::is_symlink(path));  // the link itself is replaced, its target untouched
  EXPECT_EQ(ReadFile(path), std::string("comp\0lete", 9));
  EXPECT_EQ(ReadFile(folder.File("target")), "kept");
  EXPECT_EQ(Entries(folder.Path()), 2u);

  fs::create_directory(folder.File("busy"));
  WriteFile(folder.File("busy/inside"), "x");
  {
    os::FileBeside blocked(folder.File("busy"));
    EXPECT_THROW(blocked.Commit(), platform::Error);
  }
  EXPECT_EQ(Entries(folder.Path()), 3u);
  EXPECT_THROW(os::FileBeside(folder.File("missing/media")), platform::Error);
}

// A writer killed in the middle of a write leaves its temporary; the next writer of the same name
// removes it, and only it: neither a temporary of a writer that still runs, nor a file of another
// pattern, another target's temporary, a link or a folder.
TEST(FileBeside, TheNextWriterRemovesWhatAKilledWriterLeftAndNothingElse) {
  TempFolder folder;
  fs::create_directory(folder.File("prog"));
  const std::string target = folder.File("prog/Nubalink2");
  WriteFile(folder.File("prog/kept-target"), "kept");
  const std::string link = ".Nubalink2.nuba-tmp.LINK01", dir = ".Nubalink2.nuba-tmp.DIR001";
  const std::set<std::string> others = {
      "Nubalink2.bak",
      "Nubalink2.abcdef",  // the form of temporary of earlier versions: a person's name now
      ".Nubalink.nuba-tmp.abcdef",
      ".Nubalink22.nuba-tmp.abcdef",
      "x.Nubalink2.nuba-tmp.abcdef",
      link,
      dir,
      "kept-target",
  };
  for (const std::string& name : others)
    if (name != link && name != dir && name != "kept-target")
      WriteFile(folder.File("prog/" + name), "other");
  ASSERT_EQ(symlink(folder.File("prog/kept-target").c_str(), folder.File("prog/" + link).c_str()),
            0);
  fs::create_directory(folder.File("prog/" + dir));

  auto killed = std::make_unique<HeldWriter>(folder.Path(), target);
  ASSERT_FALSE(killed->temporary.empty());
  killed->Kill();
  const std::string left = fs::path(killed->temporary).filename().string();
  ASSERT_TRUE(fs::exists(killed->temporary)) << "the killed writer left nothing to remove";

  // A writer that still runs, in another process and in this one: their temporaries stay.
  HeldWriter running(folder.Path(), target);
  ASSERT_FALSE(running.temporary.empty());
  os::FileBeside here(target);
  here.Write("in this process");

  os::WriteFileDurably(target, "new", 0755);
  EXPECT_EQ(ReadFile(target), "new");
  EXPECT_FALSE(fs::exists(killed->temporary));
  EXPECT_EQ(ReadFile(running.temporary).size(), 64u * 1024);
  EXPECT_TRUE(fs::exists(here.Name()));
  EXPECT_EQ(ReadFile(folder.File("prog/kept-target")), "kept");
  std::set<std::string> expected = others;
  expected.insert({"Nubalink2", fs::path(running.temporary).filename().string(),
                   fs::path(here.Name()).filename().string()});
  EXPECT_EQ(Names(folder.File("prog")), expected);
  EXPECT_EQ(expected.count(left), 0u);

  // Once that writer is killed too, the next piece-by-piece writer removes its temporary.
  running.Kill();
  {
    os::FileBeside next(target);
    next.Write("newer");
    next.Commit();
  }
  EXPECT_FALSE(fs::exists(running.temporary));
  EXPECT_TRUE(fs::exists(here.Name()));
  EXPECT_EQ(ReadFile(target), "newer");
}

// A file of the temporaries' form that another user owns is none of this program's leftovers:
// it stays whoever writes beside it; this user's own leftover beside it goes.
TEST(FileBeside, AnotherUsersFileOfTheTemporariesFormStays) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  constexpr uid_t kNobody = 65534;
  TempFolder folder;
  const std::string target = folder.File("foto.jpg");
  const std::string ajeno = folder.File(".foto.jpg.nuba-tmp.Qq1Ww2");
  WriteFile(ajeno, "another user's");
  ASSERT_EQ(chown(ajeno.c_str(), kNobody, kNobody), 0);
  const std::string propio = PlantLeftover(target);
  os::WriteFileDurably(target, "new", 0644);
  EXPECT_TRUE(fs::exists(ajeno));
  EXPECT_FALSE(fs::exists(propio));
  os::RemoveLeftovers(target);
  struct stat st {};
  ASSERT_EQ(lstat(ajeno.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kNobody);
}

// What a person keeps beside a file the programs write (a backup, a copy, a name of the form
// temporaries had in earlier versions, or one character away from a temporary's) survives every
// way of writing it, failed writes included; a killed writer's leftover beside it does not.
TEST(FileBeside, APersonsFilesBesideTheTargetSurviveEveryWriter) {
  const struct {
    const char* what;
    std::function<void(const std::string&)> write;
  } writers[] = {
      {"durable write", [](const std::string& t) { os::WriteFileDurably(t, "new", 0644); }},
      {"piece by piece",
       [](const std::string& t) {
         os::FileBeside file(t);
         file.Write("new");
         file.Commit();
       }},
      {"piece by piece, failed", [](const std::string& t) { os::FileBeside(t).Write("part"); }},
      {"the cleaner alone", [](const std::string& t) { os::RemoveLeftovers(t); }},
  };
  for (const auto& w : writers) {
    for (const char* name : {"foto.jpg", "Tema 1.pdf", ".oculto"}) {
      SCOPED_TRACE(std::string(w.what) + ", " + name);
      TempFolder folder;
      const std::string target = folder.File(name);
      WriteFile(target, "old");
      PlantLookAlikes(target);
      const std::string leftover = PlantLeftover(target);
      w.write(target);
      std::string why;
      EXPECT_TRUE(LookAlikesKept(target, why)) << "gone or changed:" << why;
      EXPECT_FALSE(fs::exists(leftover));
      EXPECT_EQ(Entries(folder.Path()), LookAlikesOf(target).size() + 1);
    }
  }
}

TEST(CreateNewFile, WritesANewFileAndNeverWritesThroughAnExistingName) {
  TempFolder folder;
  ScopedUmask umask_for_test(0);
  os::CreateNewFile(folder.File("key"), "secret", 0600);
  EXPECT_EQ(ReadFile(folder.File("key")), "secret");
  EXPECT_EQ(Mode(folder.File("key")), 0600u);

  WriteFile(folder.File("old"), "kept");
  ASSERT_EQ(symlink(folder.File("target").c_str(), folder.File("dangling").c_str()), 0);
  for (const char* name : {"old", "key", "dangling"})
    EXPECT_THROW(os::CreateNewFile(folder.File(name), "new", 0600), platform::Error) << name;
  EXPECT_EQ(ReadFile(folder.File("old")), "kept");
  EXPECT_EQ(ReadFile(folder.File("key")), "secret");
  EXPECT_FALSE(fs::exists(folder.File("target")));  // the link was not followed
}

TEST(AddName, GivesAFileASecondNameButNeverTakesAnExistingOne) {
  TempFolder folder;
  WriteFile(folder.File("a"), "one");
  WriteFile(folder.File("c"), "other");
  EXPECT_TRUE(os::AddName(folder.File("a"), folder.File("b")));
  EXPECT_TRUE(fs::equivalent(folder.File("a"), folder.File("b")));
  EXPECT_FALSE(os::AddName(folder.File("a"), folder.File("c")));
  EXPECT_EQ(ReadFile(folder.File("c")), "other");
  EXPECT_FALSE(os::AddName(folder.File("missing"), folder.File("d")));
}

// MakeFolder makes a missing folder and takes one that is there; a name that holds anything else
// is refused naming it, a link to a folder above all: whoever made the link would choose where
// the program writes. Nothing is made through the link.
TEST(MakeFolder, MakesOrTakesAFolderAndNeverOneReachedThroughALink) {
  TempFolder folder;
  os::MakeFolder(folder.File("nueva"));
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(folder.File("nueva"))));
  os::MakeFolder(folder.File("nueva"));  // there already
  fs::create_directory(folder.File("otra"));
  ASSERT_EQ(symlink(folder.File("otra").c_str(), folder.File("enlace").c_str()), 0);
  ASSERT_EQ(symlink(folder.File("ninguna").c_str(), folder.File("colgante").c_str()), 0);
  WriteFile(folder.File("archivo"), "x");
  const struct {
    const char* name;
    const char* why;
  } cases[] = {
      {"enlace", " is a symbolic link"},
      {"colgante", " is a symbolic link"},
      {"archivo", " is not a folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      os::MakeFolder(folder.File(c.name));
      ADD_FAILURE() << "taken";
    } catch (const platform::Error& e) {
      EXPECT_EQ(e.Number(), platform::kErrPathFileAccess);
      EXPECT_NE(e.Description().find(folder.File(c.name) + c.why), std::string::npos)
          << e.Description();
    }
  }
  EXPECT_TRUE(fs::is_empty(folder.File("otra")));
  EXPECT_FALSE(fs::exists(folder.File("ninguna")));
}
