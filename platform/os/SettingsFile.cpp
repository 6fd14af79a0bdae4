// Reading a settings file.
#include "platform/os/SettingsFile.h"

#include <fstream>

#include "platform/Error.h"
#include "platform/os/Encoding.h"

namespace platform::os {
namespace {

std::string Trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

SettingsFile SettingsFile::Load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Error(kErrFileNotFound, "SettingsFile", "File not found: " + Utf8ToCp1252(path));
  SettingsFile file;
  file.path_ = path;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (number == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);  // a UTF-8 mark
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
