// Reading a settings file.
#include "platform/os/SettingsFile.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/Error.h"
#include "platform/os/Encoding.h"

namespace platform::os {
namespace {

std::string Trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// Far above any real settings file; a larger one is not a settings file.
constexpr std::uintmax_t kMaxSettingsBytes = 1024 * 1024;

// The whole file, refused when it is a folder or larger than the bound.
std::string ReadWhole(const std::string& path) {
  namespace fs = std::filesystem;
  const std::string shown = Utf8ToCp1252(path);
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (!fs::exists(status))
    throw Error(kErrFileNotFound, "SettingsFile", "File not found: " + shown);
  if (fs::is_directory(status))
    throw Error(kErrPathFileAccess, "SettingsFile", "Cannot read the file " + shown + ": a folder");
  std::ifstream in(path, std::ios::binary);
  // One byte past the bound tells a file that is too large, whatever its size said before.
  std::string text(kMaxSettingsBytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (in.bad() || !in.is_open())
    throw Error(kErrPathFileAccess, "SettingsFile", "Cannot read the file " + shown);
  text.resize(static_cast<size_t>(in.gcount()));
  if (text.size() > kMaxSettingsBytes)
    throw Error(kErrPathFileAccess, "SettingsFile",
                "Cannot read the file " + shown + ": larger than 1 MB");
  return text;
}

}  // namespace

SettingsFile SettingsFile::Load(const std::string& path) {
  std::istringstream in(ReadWhole(path));
  SettingsFile file;
  file.path_ = path;
  struct stat st;
  file.readable_by_others_ = stat(path.c_str(), &st) == 0 && (st.st_mode & (S_IRGRP | S_IROTH));
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (number == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);  // a UTF-8 mark
    // A value in another code page would silently turn into "?" and never match.
    if (!IsUtf8(line))
      throw Error(kErrTypeMismatch, "SettingsFile",
                  Utf8ToCp1252(path) + ":" + std::to_string(number) + ": not UTF-8 text");
    const std::string text = Trim(line);
    if (text.empty() || text[0] == '#' || text[0] == ';') continue;
    const auto eq = text.find('=');
    if (eq == std::string::npos || Trim(text.substr(0, eq)).empty())
      throw Error(kErrTypeMismatch, "SettingsFile",
                  Utf8ToCp1252(path) + ":" + std::to_string(number) + ": not key = value");
    const std::string key = Utf8ToCp1252(Trim(text.substr(0, eq)));
    const std::string value = Trim(text.substr(eq + 1));
    file.values_[key] = Utf8ToCp1252(value);
    file.utf8_values_[key] = value;
  }
  return file;
}

std::optional<std::string> SettingsFile::Get(const std::string& key) const {
  const auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> SettingsFile::GetUtf8(const std::string& key) const {
  const auto it = utf8_values_.find(key);
  if (it == utf8_values_.end()) return std::nullopt;
  return it->second;
}

}  // namespace platform::os
