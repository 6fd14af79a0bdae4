// Zip archives made by Debian's zip for the extraction tests.
#include "tests/support/ZipArchives.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "tests/support/TempFolder.h"

namespace nuba_test {

void WriteTree(const std::string& folder, const std::map<std::string, std::string>& files) {
  for (const auto& [name, bytes] : files) {
    const std::filesystem::path path = std::filesystem::path(folder) / name;
    std::filesystem::create_directories(path.parent_path());
    WriteFile(path.string(), bytes);
  }
}

void ZipFolder(const std::string& folder, const std::string& archive, const std::string& options) {
  const std::string command =
      "cd '" + folder + "' && LC_ALL=C zip -q -r " + options + " '" + archive + "' . -x '.'";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("zip failed: " + command);
}

void ZipFiles(const std::string& folder, const std::string& archive,
              const std::vector<std::string>& names, const std::string& options) {
  std::string command = "cd '" + folder + "' && LC_ALL=C zip -q " + options + " '" + archive + "'";
  for (const std::string& name : names) command += " '" + name + "'";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("zip failed: " + command);
}

void ReplaceInFile(const std::string& path, const std::string& from, const std::string& to) {
  if (from.size() != to.size()) throw std::runtime_error("ReplaceInFile: lengths differ");
  std::string bytes = ReadFile(path);
  size_t found = 0;
  for (size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + 1)) {
    bytes.replace(at, from.size(), to);
    ++found;
  }
  if (found == 0) throw std::runtime_error("ReplaceInFile: " + from + " not in " + path);
  WriteFile(path, bytes);
}

void DeclareSize(const std::string& archive, uint32_t size) {
  std::string bytes = ReadFile(archive);
  // The uncompressed size lies at offset 22 of a local header and 24 of a central one.
  const struct {
    const char* signature;
    size_t offset;
  } headers[] = {{"PK\x03\x04", 22}, {"PK\x01\x02", 24}};
  size_t found = 0;
  for (const auto& h : headers) {
    for (size_t at = bytes.find(h.signature); at != std::string::npos;
         at = bytes.find(h.signature, at + 4), ++found)
      for (int i = 0; i < 4; ++i) bytes[at + h.offset + i] = static_cast<char>(size >> (8 * i));
  }
  if (found == 0) throw std::runtime_error("DeclareSize: no header in " + archive);
  WriteFile(archive, bytes);
}

}  // namespace nuba_test
