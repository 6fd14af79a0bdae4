// The executable swap: the new program takes the installed name in one rename with the former
// kept as the copy; without a new one the installed program stays; a failure part-way leaves the
// former program installed.
#include "updater/Intercambio.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/Error.h"
#include "tests/support/TempFolder.h"

using namespace nuba_test;
namespace fs = std::filesystem;

namespace {

class IntercambioTest : public ::testing::Test {
 protected:
  std::string P(const char* name) const { return folder_.File(name); }
  bool Exists(const char* name) const { return fs::exists(fs::symlink_status(P(name))); }
  ResultadoIntercambio Swap(const char* nuevo) {
    return IntercambiaEjecutable(P("prog"), P("prog.bak"), nuevo ? P(nuevo) : "");
  }
  TempFolder folder_;
};

}  // namespace

TEST_F(IntercambioTest, TheNewProgramIsInstalledRunnableAndTheFormerKept) {
  WriteFile(P("prog"), "former");
  WriteFile(P("prog.bak"), "older still");
  WriteFile(P("prog2"), "new");
  EXPECT_EQ(Swap("prog2"), ResultadoIntercambio::Nuevo);
  EXPECT_EQ(ReadFile(P("prog")), "new");
  EXPECT_EQ(ReadFile(P("prog.bak")), "former");
  EXPECT_FALSE(Exists("prog2"));
  struct stat st;
  ASSERT_EQ(stat(P("prog").c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);
}

TEST_F(IntercambioTest, WithoutANewProgramTheInstalledOneStaysAndNoCopyRemains) {
  struct Case {
    const char* what;
    const char* installed;
    const char* copy;
    ResultadoIntercambio result;
    const char* after;  // contents of "prog" afterwards; nullptr: missing
  } cases[] = {
      {"installed and a copy", "former", "older", ResultadoIntercambio::Anterior, "former"},
      {"installed only", "former", nullptr, ResultadoIntercambio::Anterior, "former"},
      {"a copy only: put back", nullptr, "older", ResultadoIntercambio::Anterior, "older"},
      {"nothing at all", nullptr, nullptr, ResultadoIntercambio::Ninguno, nullptr},
  };
  for (const auto& c : cases) {
    fs::remove(P("prog"));
    fs::remove(P("prog.bak"));
    if (c.installed) WriteFile(P("prog"), c.installed);
    if (c.copy) WriteFile(P("prog.bak"), c.copy);
    EXPECT_EQ(Swap(nullptr), c.result) << c.what;
    EXPECT_EQ(Swap("missing"), c.result == ResultadoIntercambio::Ninguno
                                   ? ResultadoIntercambio::Ninguno
                                   : ResultadoIntercambio::Anterior)
        << c.what;
    EXPECT_EQ(Exists("prog"), c.after != nullptr) << c.what;
    if (c.after) {
      EXPECT_EQ(ReadFile(P("prog")), c.after) << c.what;
    }
    EXPECT_FALSE(Exists("prog.bak")) << c.what;
  }
}

TEST_F(IntercambioTest, AFailureInTheMiddleLeavesTheFormerProgramInstalled) {
  WriteFile(P("prog"), "former");
  // The "new file" is a folder, which cannot replace a file: the last rename fails after the
  // copy was made.
  fs::create_directory(P("prog2"));
  WriteFile(P("prog2/inside"), "x");
  EXPECT_THROW(Swap("prog2"), platform::Error);
  EXPECT_EQ(ReadFile(P("prog")), "former");
}
