// Look-alikes of temporaries and a killed writer's leftover, planted beside a written file.
#include "tests/support/LookAlikes.h"

#include <filesystem>

#include "tests/support/TempFolder.h"

namespace nuba_test {
namespace {

std::string Beside(const std::string& target, const std::string& name) {
  return (std::filesystem::path(target).parent_path() / name).string();
}

std::string NameOf(const std::string& target) {
  return std::filesystem::path(target).filename().string();
}

}  // namespace

std::vector<std::string> LookAlikesOf(const std::string& target) {
  const std::string name = NameOf(target);
  return {
      target + ".backup",
      target + ".copia1",
      target + ".ABCDEF",
      target + ".a1B2c3",
      Beside(target, name + ".nuba-tmp.a1B2c3"),       // not hidden
      Beside(target, "." + name + ".nuba-tmp.a1B2c"),  // a letter short
      Beside(target, "." + name + ".nuba-tmp.a1B2c3d"),
      Beside(target, "." + name + ".nuba-tmp.a1-2c3"),
      Beside(target, "." + name + "x.nuba-tmp.a1B2c3"),  // another file's
  };
}

void PlantLookAlikes(const std::string& target) {
  for (const std::string& path : LookAlikesOf(target)) WriteFile(path, "mine: " + path);
}

bool LookAlikesKept(const std::string& target, std::string& why) {
  why.clear();
  for (const std::string& path : LookAlikesOf(target))
    if (ReadFile(path) != "mine: " + path) why += " " + path;
  return why.empty();
}

std::string PlantLeftover(const std::string& target) {
  const std::string path = Beside(target, "." + NameOf(target) + ".nuba-tmp.Zz9Yy8");
  WriteFile(path, std::string(4096, 'p'));
  return path;
}

}  // namespace nuba_test
