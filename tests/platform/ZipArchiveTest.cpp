// Zip extraction on real archives made by Debian's zip: folders kept or dropped, empty files,
// names in both code pages, many entries, a large entry, the archives that must be refused whole
// (zip-slip, links, enciphered, truncated, damaged, bombs), a failure while files are put in
// place, a small file system of its own, and a run killed in the middle.
#include <gtest/gtest.h>
#include <signal.h>

#include <sys/stat.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/zip/ZipArchive.h"
#include "tests/support/Program.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ZipArchives.h"

using namespace nuba_test;
namespace fs = std::filesystem;

namespace {

class ZipArchiveTest : public ::testing::Test {
 public:  // the refusal cases of the table build their archives with these
  std::string Source() const { return folder_.File("source"); }
  std::string Target() const { return folder_.File("target"); }
  std::string Archive() const { return folder_.File("archive.zip"); }

  // Zips `files` with `options` into Archive().
  void Make(const std::map<std::string, std::string>& files, const std::string& options = "") {
    fs::create_directories(Source());
    WriteTree(Source(), files);
    ZipFolder(Source(), Archive(), options);
  }

  // Every regular file under `folder`, by path relative to it, with its bytes, and every symbolic
  // link with what it points to (links are not followed).
  static std::map<std::string, std::string> Tree(const std::string& folder) {
    std::map<std::string, std::string> tree;
    if (!fs::exists(folder)) return tree;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
      const std::string name = fs::relative(e.path(), folder).string();
      if (e.is_symlink())
        tree[name] = "link to " + fs::read_symlink(e.path()).string();
      else if (e.is_regular_file())
        tree[name] = ReadFile(e.path().string());
    }
    return tree;
  }

  // The error of an extraction that must fail.
  platform::Error Refusal(bool keep_folders = true) {
    try {
      platform::zip::ExtractAll(Archive(), Target(), keep_folders);
    } catch (const platform::Error& e) {
      return e;
    }
    ADD_FAILURE() << "the extraction succeeded";
    return platform::Error(0, "", "");
  }

  // Archive() holding one entry "big.bin" of `blocks` pseudo-random 16 KiB blocks, repeated so
  // that zip -1 makes it about sixty times smaller.
  void MakeBig(int blocks) {
    std::string block(16 * 1024, '\0');
    unsigned x = 12345;
    for (char& c : block) c = static_cast<char>((x = x * 1103515245 + 12345) >> 16);
    fs::create_directories(Source());
    {
      std::ofstream out(Source() + "/big.bin", std::ios::binary);
      for (int i = 0; i < blocks; ++i) out.write(block.data(), std::streamsize(block.size()));
    }
    fs::remove(Archive());
    ZipFolder(Source(), Archive(), "-1");
    fs::remove_all(Source());
  }

  // The names in `folder` that an extraction takes for its own temporary files.
  static std::vector<std::string> Temporaries(const std::string& folder) {
    std::vector<std::string> names;
    for (const std::string& name : FileNames(folder))
      if (name.rfind(".nuba-unzip-", 0) == 0) names.push_back(name);
    return names;
  }

  TempFolder folder_;
};

std::string AllBytes() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  return bytes;
}

}  // namespace

TEST_F(ZipArchiveTest, ExtractsNestedFoldersAndEmptyFilesByteExact) {
  const std::map<std::string, std::string> files{
      {"a/b/c/deep.bin", AllBytes()},
      {"a/empty.txt", ""},
      {"top.txt", "top\r\n"},
  };
  Make(files);
  fs::create_directories(Source() + "/empty-folder");
  ZipFolder(Source(), Archive());  // adds the empty folder
  platform::zip::ExtractAll(Archive(), Target(), true);
  EXPECT_EQ(Tree(Target()), files);
  EXPECT_TRUE(fs::is_directory(Target() + "/empty-folder"));
}

TEST_F(ZipArchiveTest, DropsFolderNamesWhenAskedAndOverwritesWithoutAsking) {
  Make({{"bin/Docentix Profesor", "new program"}, {"doc/readme.txt", "r"}, {"x.txt", "x"}});
  fs::create_directories(Target());
  WriteFile(Target() + "/Docentix Profesor", "an older, longer program");
  // A link under an entry's name is replaced, never followed.
  WriteFile(folder_.File("outside.txt"), "outside");
  fs::create_symlink(folder_.File("outside.txt"), Target() + "/x.txt");
  platform::zip::ExtractAll(Archive(), Target(), false);
  EXPECT_EQ(Tree(Target()), (std::map<std::string, std::string>{
                                {"Docentix Profesor", "new program"},
                                {"readme.txt", "r"},
                                {"x.txt", "x"},
                            }));
  EXPECT_FALSE(fs::is_symlink(Target() + "/x.txt"));
  EXPECT_EQ(ReadFile(folder_.File("outside.txt")), "outside");
}

// An archive that names a file twice, as tools that append a changed file make it: the later
// entry wins, with folders kept or dropped, and the other entries land as always.
TEST_F(ZipArchiveTest, ALaterEntryOfTheSameNameWins) {
  for (const bool keep_folders : {true, false}) {
    SCOPED_TRACE(keep_folders);
    fs::remove_all(Source());
    fs::remove_all(Target());
    fs::remove(Archive());
    WriteTree(Source(), {{"d/a.txt", "old"}, {"c.txt", "c"}, {"d/b.txt", "the changed file"}});
    ZipFiles(Source(), Archive(), {"d/a.txt", "c.txt", "d/b.txt"});
    ReplaceInFile(Archive(), "d/b.txt", "d/a.txt");
    platform::zip::ExtractAll(Archive(), Target(), keep_folders);
    const std::string a = keep_folders ? "d/a.txt" : "a.txt";
    EXPECT_EQ(Tree(Target()),
              (std::map<std::string, std::string>{{a, "the changed file"}, {"c.txt", "c"}}));
  }
}

// With folders kept, an entry whose way under the target passes a symbolic link (to a folder
// outside, inside, or nowhere) or a name that is not a folder refuses the archive whole before
// anything is written: the link is neither followed nor replaced, and nothing changes anywhere.
TEST_F(ZipArchiveTest, NeverWritesThroughALinkOrANonFolderInTheTarget) {
  const std::string outside = folder_.File("outside");
  struct Caso {
    const char* what;
    const char* entry;
    std::function<void(const std::string& target)> hold;
    const char* says;
  } casos[] = {
      {"sub links to a folder outside", "sub/x.txt",
       [&](const std::string& t) { fs::create_symlink(outside, t + "/sub"); },
       "\"sub\" es un enlace simb\xF3lico, no una carpeta"},
      {"sub/deep links to a folder outside", "sub/deep/x.txt",
       [&](const std::string& t) {
         fs::create_directories(t + "/sub");
         fs::create_symlink(outside, t + "/sub/deep");
       },
       "\"sub/deep\" es un enlace simb\xF3lico"},
      {"sub links to a folder inside the target", "sub/x.txt",
       [](const std::string& t) {
         WriteTree(t, {{"real/x.txt", "inside"}});
         fs::create_symlink("real", t + "/sub");
       },
       "\"sub\" es un enlace simb\xF3lico"},
      {"sub is a dangling link", "sub/x.txt",
       [&](const std::string& t) { fs::create_symlink(outside + "/missing", t + "/sub"); },
       "\"sub\" es un enlace simb\xF3lico"},
      {"sub is a file", "sub/x.txt", [](const std::string& t) { WriteFile(t + "/sub", "file"); },
       "\"sub\" no es una carpeta"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Source());
    fs::remove_all(Target());
    fs::remove_all(outside);
    fs::remove(Archive());
    Make({{"a.txt", "new a"}, {c.entry, "new x"}});
    WriteTree(outside, {{"x.txt", "outside"}, {"deep/x.txt", "outside deep"}});
    WriteTree(Target(), {{"a.txt", "kept"}});
    c.hold(Target());
    const auto target_before = Tree(Target()), outside_before = Tree(outside);
    const platform::Error e = Refusal();
    EXPECT_EQ(e.Number(), platform::kErrPathFileAccess);
    EXPECT_NE(e.Description().find(c.says), std::string::npos) << e.Description();
    EXPECT_EQ(Tree(outside), outside_before);
    EXPECT_EQ(Tree(Target()), target_before);
    EXPECT_TRUE(Temporaries(Target()).empty());
    EXPECT_FALSE(fs::exists(outside + "/missing"));
  }
}

// Whatever mode bits the archive records, no extracted file or folder is writable by the group or
// by others; the owner's bits and the run bits stay. The umask is cleared, so that it cannot be
// what narrows them.
TEST_F(ZipArchiveTest, ExtractedFilesAndFoldersAreNeverWritableByOthers) {
  struct Caso {
    const char* name;  // a name ending in "/" is a folder
    fs::perms archived;
    fs::perms on_disk;
  } casos[] = {
      {"rw-rw-rw-", fs::perms(0666), fs::perms(0644)},
      {"rwxrwxrwx", fs::perms(0777), fs::perms(0755)},
      {"rw-r--r--", fs::perms(0644), fs::perms(0644)},
      {"rwxr-xr-x", fs::perms(0755), fs::perms(0755)},
      {"rwxr-----", fs::perms(0740), fs::perms(0740)},
      {"rw-------", fs::perms(0600), fs::perms(0600)},
      {"folder-rwxrwxrwx/", fs::perms(0777), fs::perms(0755)},
      {"folder-rwxr-xr-x/", fs::perms(0755), fs::perms(0755)},
  };
  fs::create_directories(Source());
  for (const auto& c : casos) {
    const std::string path = Source() + "/" + c.name;
    if (path.back() == '/')
      fs::create_directories(path);
    else
      WriteFile(path, "#!/bin/sh\n");
    fs::permissions(path, c.archived);
  }
  ZipFolder(Source(), Archive());
  {
    // Under umask 0 nothing narrows the modes but the extraction itself; the umask comes back
    // even when the extraction throws.
    struct UmaskCero {
      mode_t antes = umask(0);
      ~UmaskCero() { umask(antes); }
    } umask_cero;
    platform::zip::ExtractAll(Archive(), Target(), true);
  }
  for (const auto& c : casos) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fs::symlink_status(Target() + "/" + c.name).permissions(), c.on_disk);
  }
}

TEST_F(ZipArchiveTest, ReadsNamesInWindows1252AndInUtf8) {
  fs::create_directories(Source());
  WriteFile(Source() + "/A\xF1o.txt", "ansi");                 // "Año" as Windows-1252 bytes
  WriteFile(Source() + "/Cami\xC3\xB3n.txt", "utf8");          // "Camión" in UTF-8
  WriteFile(Source() + "/\xE2\x82\xAC uro.txt", "euro sign");  // a character above Latin-1
  ZipFolder(Source(), Archive());
  platform::zip::ExtractAll(Archive(), Target(), true);
  EXPECT_EQ(Tree(Target()), (std::map<std::string, std::string>{
                                {"A\xC3\xB1o.txt", "ansi"},
                                {"Cami\xC3\xB3n.txt", "utf8"},
                                {"\xE2\x82\xAC uro.txt", "euro sign"},
                            }));
}

TEST_F(ZipArchiveTest, ExtractsAThousandEntries) {
  std::map<std::string, std::string> files;
  for (int i = 0; i < 1000; ++i)
    files["d" + std::to_string(i % 10) + "/f" + std::to_string(i)] = std::to_string(i * i);
  Make(files);
  platform::zip::ExtractAll(Archive(), Target(), true);
  EXPECT_EQ(Tree(Target()), files);
}

TEST_F(ZipArchiveTest, ExtractsA200MegabyteEntry) {
  // A pseudo-random block repeated: quick to write and to deflate, yet not all one byte.
  std::string block(16 * 1024, '\0');
  unsigned x = 12345;
  for (char& c : block) c = static_cast<char>((x = x * 1103515245 + 12345) >> 16);
  constexpr int kBlocks = 200 * 64;  // 200 MB
  fs::create_directories(Source());
  {
    std::ofstream out(Source() + "/big.bin", std::ios::binary);
    for (int i = 0; i < kBlocks; ++i) out.write(block.data(), std::streamsize(block.size()));
  }
  ZipFolder(Source(), Archive(), "-1");
  fs::remove_all(Source());
  platform::zip::ExtractAll(Archive(), Target(), true);
  ASSERT_EQ(fs::file_size(Target() + "/big.bin"), uintmax_t(kBlocks) * block.size());
  std::ifstream in(Target() + "/big.bin", std::ios::binary);
  std::string read(block.size(), '\0');
  for (int i = 0; i < kBlocks; ++i) {
    in.read(read.data(), std::streamsize(read.size()));
    ASSERT_EQ(read, block) << "block " << i;
  }
}

TEST_F(ZipArchiveTest, RefusesHostileOrBrokenArchivesWholeAndWritesNothing) {
  struct Caso {
    const char* what;
    std::function<void(ZipArchiveTest&)> make;
    long number;
    const char* says;
    bool keep_folders = true;
  } casos[] = {
      {"an entry climbing out with ..",
       [](ZipArchiveTest& t) {
         t.Make({{"a.txt", "first"}, {"xx/evil.txt", "evil"}});
         ReplaceInFile(t.Archive(), "xx/evil.txt", "../evil.txt");
       },
       platform::kErrPathFileAccess, "fuera de la carpeta de destino"},
      {"an entry climbing out with \\..",
       [](ZipArchiveTest& t) {
         t.Make({{"a.txt", "first"}, {"xxxxxxxxx.txt", "evil"}});
         ReplaceInFile(t.Archive(), "xxxxxxxxx.txt", "a\\..\\..\\e.txt");
       },
       platform::kErrPathFileAccess, "fuera de la carpeta de destino"},
      {"an absolute name",
       [](ZipArchiveTest& t) {
         t.Make({{"a.txt", "first"}, {"xtmp.txt", "evil"}});
         ReplaceInFile(t.Archive(), "xtmp.txt", "/tmp.txt");
       },
       platform::kErrPathFileAccess, "fuera de la carpeta de destino"},
      {"a symbolic link",
       [](ZipArchiveTest& t) {
         t.Make({{"a.txt", "first"}});
         fs::create_symlink("/etc", t.Source() + "/link");
         fs::remove(t.Archive());
         ZipFolder(t.Source(), t.Archive(), "-y");
       },
       platform::kErrPathFileAccess, "enlace simb\xF3lico"},
      {"enciphered entries",
       [](ZipArchiveTest& t) {
         t.Make({{"a.txt", "secret"}}, "-P clave");
       },
       platform::kErrPathFileAccess, "cifrado"},
      {"a truncated archive",
       [](ZipArchiveTest& t) {
         t.Make({{"a.txt", AllBytes() + AllBytes()}});
         fs::resize_file(t.Archive(), fs::file_size(t.Archive()) / 2);
       },
       platform::kErrPathFileAccess, "archive.zip"},
      {"a damaged entry (its CRC fails)",
       [](ZipArchiveTest& t) {
         t.Make({{"a.txt", "first"}, {"b.txt", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"}}, "-0");
         ReplaceInFile(t.Archive(), "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA",
                       "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAB");
       },
       platform::kErrPathFileAccess, "b.txt"},
      {"a repeated name whose later entry is damaged",
       [](ZipArchiveTest& t) {
         WriteTree(t.Source(),
                   {{"a.txt", "first"}, {"b.txt", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"}});
         ZipFiles(t.Source(), t.Archive(), {"a.txt", "b.txt"}, "-0");
         ReplaceInFile(t.Archive(), "b.txt", "a.txt");
         ReplaceInFile(t.Archive(), "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA",
                       "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAB");
       },
       platform::kErrPathFileAccess, "a.txt"},
      {"a repeated name in a truncated archive",
       [](ZipArchiveTest& t) {
         WriteTree(t.Source(), {{"a.txt", AllBytes()}, {"b.txt", AllBytes()}});
         ZipFiles(t.Source(), t.Archive(), {"a.txt", "b.txt"});
         ReplaceInFile(t.Archive(), "b.txt", "a.txt");
         fs::resize_file(t.Archive(), fs::file_size(t.Archive()) - 30);
       },
       platform::kErrPathFileAccess, "archive.zip"},
      {"an entry named as the extraction's own new file, folders dropped",
       [](ZipArchiveTest& t) {
         t.Make({{"sub/.nuba-unzip-1.tmp", "x"}, {"b.txt", "b"}});
       },
       platform::kErrPathFileAccess, "reservado", false},
      {"a folder named as the extraction's own former file",
       [](ZipArchiveTest& t) {
         t.Make({{".nuba-unzip-0-old.tmp/inner", "x"}, {"b.txt", "b"}});
       },
       platform::kErrPathFileAccess, "reservado"},
      {"an entry named as the extraction's journal",
       [](ZipArchiveTest& t) {
         t.Make({{".nuba-unzip-journal.tmp", "x"}, {"b.txt", "b"}});
       },
       platform::kErrPathFileAccess, "reservado"},
      {"no zip at all", [](ZipArchiveTest& t) { WriteFile(t.Archive(), "not a zip archive"); },
       platform::kErrPathFileAccess, "archive.zip"},
      {"a missing archive", [](ZipArchiveTest&) {}, platform::kErrFileNotFound, "archive.zip"},
      {"files declaring over 1000 times the archive's size (a bomb)",
       [](ZipArchiveTest& t) {
         t.Make({{"a.txt", "first"}, {"b.txt", "second"}});
         DeclareSize(t.Archive(), 100u << 20);
       },
       platform::kErrPathFileAccess, "1000 veces"},
      {"more than 100 000 entries",
       [](ZipArchiveTest& t) {
         const std::string python =
             "python3 -c \"import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
             "  for i in range(100001): z.writestr('e%d' % i, '')\" '" +
             t.Archive() + "'";
         ASSERT_EQ(std::system(python.c_str()), 0);
       },
       platform::kErrPathFileAccess, "100001 entradas"},
      {"an entry holding more data than it declares",
       [](ZipArchiveTest& t) {
         t.Make({{"b.txt", std::string(100000, 'b')}});
         DeclareSize(t.Archive(), 1000);
       },
       platform::kErrPathFileAccess, "b.txt\": tiene m\xE1s datos de los que declara"},
      {"an entry holding less data than it declares",
       [](ZipArchiveTest& t) {
         t.Make({{"b.txt", std::string(1000, 'b')}});
         DeclareSize(t.Archive(), 1001);
       },
       platform::kErrPathFileAccess, "b.txt\": tiene menos datos de los que declara"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Source());
    fs::remove_all(Target());
    fs::remove(Archive());
    c.make(*this);
    fs::create_directories(Target());
    WriteFile(Target() + "/a.txt", "kept");
    const platform::Error e = Refusal(c.keep_folders);
    EXPECT_EQ(e.Number(), c.number);
    EXPECT_NE(e.Description().find(c.says), std::string::npos) << e.Description();
    // Nothing was written: the former file stays, no temporary is left, nothing landed outside.
    EXPECT_EQ(Tree(Target()), (std::map<std::string, std::string>{{"a.txt", "kept"}}));
    EXPECT_FALSE(fs::exists(folder_.File("evil.txt")));
    EXPECT_FALSE(fs::exists("/tmp.txt"));
  }
}

// A file whose place cannot be taken, found before the first rename or when a rename fails after
// others were done, leaves every file of the target as it was: a.txt, renamed first, comes back.
TEST_F(ZipArchiveTest, AFailureWhilePuttingFilesInPlaceLeavesTheTargetAsItWas) {
  struct Caso {
    const char* what;
    const char* says;
    std::function<bool(ZipArchiveTest&)> hold;  // false: the case cannot run here
    std::function<void(ZipArchiveTest&)> release;
  } casos[] = {
      {"a folder where the file m goes", "en su lugar hay una carpeta",
       [](ZipArchiveTest& t) {
         WriteTree(t.Target(), {{"m/inner.txt", "inner"}});
         return true;
       },
       [](ZipArchiveTest&) {}},
      // An immutable file can be neither replaced nor renamed, even by root: the last rename fails.
      {"an immutable z.txt", "z.txt",
       [](ZipArchiveTest& t) {
         const std::string chattr = "chattr +i '" + t.Target() + "/z.txt' 2>/dev/null";
         return std::system(chattr.c_str()) == 0;
       },
       [](ZipArchiveTest& t) {
         const std::string chattr = "chattr -i '" + t.Target() + "/z.txt'";
         EXPECT_EQ(std::system(chattr.c_str()), 0);
       }},
  };
  fs::create_directories(Source());
  WriteTree(Source(), {{"a.txt", "new a"}, {"m", "new m"}, {"z.txt", "new z"}});
  ZipFiles(Source(), Archive(), {"a.txt", "m", "z.txt"});  // in this order
  for (const auto& c : casos) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Target());
    WriteTree(Target(), {{"a.txt", "old a"}, {"z.txt", "old z"}});
    // chattr needs root and a file system that keeps the immutable flag (not tmpfs or overlay).
    if (!c.hold(*this)) GTEST_SKIP() << "cannot make the case here (chattr on " << Target() << ")";
    const auto before = Tree(Target());
    const platform::Error e = Refusal();
    c.release(*this);
    EXPECT_EQ(e.Number(), platform::kErrPathFileAccess);
    EXPECT_NE(e.Description().find(c.says), std::string::npos) << e.Description();
    EXPECT_EQ(Tree(Target()), before);  // no temporary left either
  }
}

// On a file system of 100 MB of its own, an archive whose files do not fit is refused before
// anything is written, one that lies about its size is stopped at the size it declares, and one
// that fits is extracted.
TEST_F(ZipArchiveTest, OnASmallFileSystemNothingIsWrittenThatDoesNotFit) {
  const std::string extractor = InstallProgram(NUBA_EXTRACT_ZIP, folder_.Path(), "extract_zip");
  struct Caso {
    const char* what;
    int blocks;          // 16 KiB blocks of big.bin
    uint32_t declared;   // the size the entry declares; 0 for its own
    std::string output;  // what the extraction prints first
    const char* left;    // the files left on the small file system
  } casos[] = {
      {"120 MB declared", 120 * 64, 0,
       "error 75 " + Archive() + ": no cabe en la carpeta de destino: sus ficheros ocupan", ""},
      {"120 MB declared as 1 MB", 120 * 64, 1u << 20,
       "error 75 " + Archive() + ": entry \"big.bin\": tiene m\xE1s datos de los que declara", ""},
      {"60 MB", 60 * 64, 0, "ok", "file big.bin 62914560\n"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.what);
    MakeBig(c.blocks);
    if (c.declared) DeclareSize(Archive(), c.declared);
    RunningProgram run(extractor, {Archive(), Target(), "100m"});
    const int status = run.Wait(std::chrono::seconds(60));
    if (status == 77) GTEST_SKIP() << "no file system can be mounted here: " << run.Output();
    ASSERT_EQ(status, 0) << run.Output();
    const std::string out = run.Output();
    EXPECT_EQ(out.rfind(c.output, 0), 0u) << out;
    EXPECT_EQ(out.substr(out.find('\n') + 1), c.left) << out;
  }
}

// Entries named as the extraction's temporary files were in earlier versions (".unzip-<n>.tmp",
// ".unzip-<n>-old.tmp") are files like any other: each lands with its own bytes, whether or not
// its place or another entry's held a file, and stays there through the next run.
TEST_F(ZipArchiveTest, EntriesNamedAsTheOldTemporariesLandWholeAndStay) {
  const std::vector<std::vector<std::pair<std::string, std::string>>> archives = {
      {{".unzip-1.tmp", "ENTRY0"}, {"b.txt", "ENTRY1"}},
      {{"a.txt", "ENTRY0"}, {".unzip-0-old.tmp", "ENTRY1"}},
      {{".unzip-0.tmp", "ENTRY0"}, {".unzip-1-old.tmp", "ENTRY1"}, {"c.txt", "ENTRY2"}},
  };
  for (const auto& entries : archives) {
    for (bool former : {false, true}) {
      SCOPED_TRACE(entries.front().first + (former ? ", files there before" : ""));
      fs::remove_all(Source());
      fs::remove_all(Target());
      fs::remove(Archive());
      std::map<std::string, std::string> tree;
      std::vector<std::string> names;
      for (const auto& [name, bytes] : entries) {
        tree[name] = bytes;
        names.push_back(name);
      }
      WriteTree(Source(), tree);
      ZipFiles(Source(), Archive(), names);  // in this order, so that the indexes are known
      if (former)
        for (const auto& [name, bytes] : entries) WriteTree(Target(), {{name, "former " + name}});
      platform::zip::ExtractAll(Archive(), Target(), true);
      EXPECT_EQ(Tree(Target()), tree);
      // The next run, of another archive, cleans only what is its own.
      fs::remove(Archive());
      ZipFiles(Source(), Archive(), {names.back()});
      platform::zip::ExtractAll(Archive(), Target(), false);
      EXPECT_EQ(Tree(Target()), tree);
    }
  }
}

// A run killed with SIGKILL in the middle leaves its temporary files; the next run into the same
// folder removes them, and only them, and extracts its archive.
TEST_F(ZipArchiveTest, TheNextRunRemovesWhatAKilledRunLeft) {
  const std::string extractor = InstallProgram(NUBA_EXTRACT_ZIP, folder_.Path(), "extract_zip");
  MakeBig(200 * 64);
  // A person's files, and an earlier version's form of temporary: none is this run's own.
  const std::map<std::string, std::string> mine = {
      {".unzip-notes.tmp", "mine"},      {".unzip-7.txt", "mine too"},
      {".unzip-3.tmp", "an entry"},      {".unzip-3-old.tmp", "an entry"},
      {".nuba-unzip-notes.tmp", "mine"}, {"k", "k"}};
  WriteTree(Target(), mine);
  {
    RunningProgram run(extractor, {Archive(), Target()});
    // Killed once its first file is there.
    ASSERT_TRUE(
        WaitFor([&] { return FileNames(Target()).size() > mine.size(); }, std::chrono::seconds(60)))
        << run.Output();
    run.Signal(SIGKILL);
    ASSERT_EQ(run.Wait(), 128 + SIGKILL) << "the run ended before it was killed";
  }
  EXPECT_EQ(Temporaries(Target()).size(), 2u);  // its own beside the one that is not
  EXPECT_FALSE(fs::exists(Target() + "/big.bin"));

  fs::remove(Archive());
  Make({{"small.txt", "small"}});
  platform::zip::ExtractAll(Archive(), Target(), true);
  std::map<std::string, std::string> expected = mine;
  expected["small.txt"] = "small";
  EXPECT_EQ(Tree(Target()), expected);
}

// A run killed between two of its renames, or after the last, leaves a journal; the next run into
// the folder finishes that run's put-back before its own work, also when it is itself killed in
// the middle of it: the target ends wholly as it was (the files replaced so far back, the new ones
// where none was there removed) or, once every new file was in place, wholly new, and no work file
// is left.
TEST_F(ZipArchiveTest, ARunKilledWhileRenamingIsPutBackWholeByTheNextRun) {
  const std::string extractor = InstallProgram(NUBA_EXTRACT_ZIP, folder_.Path(), "extract_zip");
  constexpr int kFiles = 20, kOld = 17;  // the target holds the first 17 places before
  std::vector<std::string> names;
  std::map<std::string, std::string> fresh, old;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = std::string(i % 2 ? "sub/" : "") + "f" + std::to_string(100 + i);
    names.push_back(name);
    fresh[name] = "new " + name;
    if (i < kOld) old[name] = "old " + name;
  }
  fs::create_directories(Source());
  WriteTree(Source(), fresh);
  ZipFiles(Source(), Archive(), names);  // in this order: rename n is names[n - 1]
  old["mine.txt"] = fresh["mine.txt"] = "a person's file";
  const std::string other = folder_.File("other.zip");
  WriteTree(folder_.File("other"), {{"other.txt", "other"}});
  ZipFolder(folder_.File("other"), other);

  // Runs the extractor on `archive` until it stops at `stop`, then kills it.
  auto kill_at = [&](const std::string& archive, const char* stop) {
    setenv("EXTRACT_ZIP_STOP", stop, 1);
    RunningProgram run(extractor, {archive, Target()});
    unsetenv("EXTRACT_ZIP_STOP");
    // This run's own line: the output file holds the previous run's until the child empties it.
    const std::string stopped = std::string("stopped before ") + stop + "\n";
    ASSERT_TRUE(WaitFor([&] { return run.Output() == stopped; }, std::chrono::seconds(60)))
        << run.Output();
    run.Signal(SIGKILL);
    ASSERT_EQ(run.Wait(), 128 + SIGKILL) << run.Output();
  };
  struct Caso {
    const char* stop;
    int placed;  // new files in place when it is killed
    bool wholly_new;
    const char* put_back_stop = nullptr;  // the next run killed in the middle of its put-back too
  } casos[] = {
      {"rename 1", 0, false},
      {"rename 12", 11, false},
      {"rename 20", 19, false},
      {"remove-old 1", kFiles, true},
      {"rename 12", 11, false, "put-back 5"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(std::string(c.stop) +
                 (c.put_back_stop ? std::string(", ") + c.put_back_stop : ""));
    fs::remove_all(Target());
    WriteTree(Target(), old);
    kill_at(Archive(), c.stop);
    if (HasFatalFailure()) return;
    // Killed where it was asked: a mix of new and old files, and its journal.
    int placed = 0;
    for (const auto& [name, bytes] : Tree(Target())) placed += bytes == "new " + name;
    EXPECT_EQ(placed, c.placed);
    EXPECT_TRUE(fs::exists(Target() + "/.nuba-unzip-journal.tmp"));
    if (c.put_back_stop) {
      kill_at(other, c.put_back_stop);
      if (HasFatalFailure()) return;
      EXPECT_TRUE(fs::exists(Target() + "/.nuba-unzip-journal.tmp"));
    }

    platform::zip::ExtractAll(other, Target(), true);
    std::map<std::string, std::string> expected = c.wholly_new ? fresh : old;
    expected["other.txt"] = "other";
    EXPECT_EQ(Tree(Target()), expected);
    EXPECT_TRUE(Temporaries(Target()).empty());
  }
}

// A journal that is not of the extraction's form is neither followed nor removed: the run says so
// and changes nothing, since the files it would have put back cannot be known.
TEST_F(ZipArchiveTest, AJournalNotOfItsFormStopsTheRunAndStays) {
  Make({{"a.txt", "new a"}});
  WriteTree(Target(), {{"a.txt", "old a"},
                       {".nuba-unzip-journal.tmp", std::string("not a journal\0end\0", 18)},
                       {".nuba-unzip-0-old.tmp", "a replaced file"}});
  const auto before = Tree(Target());
  const platform::Error e = Refusal();
  EXPECT_EQ(e.Number(), platform::kErrPathFileAccess);
  EXPECT_NE(e.Description().find(".nuba-unzip-journal.tmp: no es el diario"), std::string::npos)
      << e.Description();
  EXPECT_EQ(Tree(Target()), before);
}
