// Zip extraction on real archives made by Debian's zip: folders kept or dropped, empty files,
// names in both code pages, many entries, a large entry, and the archives that must be refused
// whole (zip-slip, links, enciphered, truncated, damaged).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "platform/Error.h"
#include "platform/zip/ZipArchive.h"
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

  // Every regular file under `folder`, by path relative to it, with its bytes.
  static std::map<std::string, std::string> Tree(const std::string& folder) {
    std::map<std::string, std::string> tree;
    if (!fs::exists(folder)) return tree;
    for (const auto& e : fs::recursive_directory_iterator(folder))
      if (e.is_regular_file() || e.is_symlink())
        tree[fs::relative(e.path(), folder).string()] = ReadFile(e.path().string());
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

TEST_F(ZipArchiveTest, KeepsTheRunBitsTheArchiveRecords) {
  Make({{"run", "#!/bin/sh\n"}});
  fs::permissions(Source() + "/run", fs::perms::owner_all | fs::perms::group_read);
  fs::remove(Archive());
  ZipFolder(Source(), Archive());
  platform::zip::ExtractAll(Archive(), Target(), true);
  EXPECT_EQ(fs::status(Target() + "/run").permissions() & fs::perms::all,
            fs::perms::owner_all | fs::perms::group_read);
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
  } casos[] = {
      {"an entry climbing out with ..",
       [](ZipArchiveTest& t) {
         t.Make({{"a.txt", "first"}, {"xx/evil.txt", "evil"}});
         ReplaceInFile(t.Archive(), "xx/evil.txt", "../evil.txt");
       },
       platform::kErrPathFileAccess, "outside the target folder"},
      {"an entry climbing out with \\..",
       [](ZipArchiveTest& t) {
         t.Make({{"a.txt", "first"}, {"xxxxxxxxx.txt", "evil"}});
         ReplaceInFile(t.Archive(), "xxxxxxxxx.txt", "a\\..\\..\\e.txt");
       },
       platform::kErrPathFileAccess, "outside the target folder"},
      {"an absolute name",
       [](ZipArchiveTest& t) {
         t.Make({{"a.txt", "first"}, {"xtmp.txt", "evil"}});
         ReplaceInFile(t.Archive(), "xtmp.txt", "/tmp.txt");
       },
       platform::kErrPathFileAccess, "outside the target folder"},
      {"a symbolic link",
       [](ZipArchiveTest& t) {
         t.Make({{"a.txt", "first"}});
         fs::create_symlink("/etc", t.Source() + "/link");
         fs::remove(t.Archive());
         ZipFolder(t.Source(), t.Archive(), "-y");
       },
       platform::kErrPathFileAccess, "symbolic link"},
      {"enciphered entries",
       [](ZipArchiveTest& t) {
         t.Make({{"a.txt", "secret"}}, "-P clave");
       },
       platform::kErrPathFileAccess, "enciphered"},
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
      {"no zip at all", [](ZipArchiveTest& t) { WriteFile(t.Archive(), "not a zip archive"); },
       platform::kErrPathFileAccess, "archive.zip"},
      {"a missing archive", [](ZipArchiveTest&) {}, platform::kErrFileNotFound, "archive.zip"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Source());
    fs::remove_all(Target());
    fs::remove(Archive());
    c.make(*this);
    fs::create_directories(Target());
    WriteFile(Target() + "/a.txt", "kept");
    const platform::Error e = Refusal();
    EXPECT_EQ(e.Number(), c.number);
    EXPECT_NE(e.Description().find(c.says), std::string::npos) << e.Description();
    // Nothing was written: the former file stays, no temporary is left, nothing landed outside.
    EXPECT_EQ(Tree(Target()), (std::map<std::string, std::string>{{"a.txt", "kept"}}));
    EXPECT_FALSE(fs::exists(folder_.File("evil.txt")));
    EXPECT_FALSE(fs::exists("/tmp.txt"));
  }
}
