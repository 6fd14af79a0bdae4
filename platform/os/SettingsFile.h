// A settings file: UTF-8 text of "key = value" lines. Blank lines and lines that start with "#" or
// ";" are ignored; keys and values are trimmed and handed out as Windows-1252 text, or as the
// file's own UTF-8 text where a value is a path of this machine. A key given twice keeps its last
// value.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform::os {

class SettingsFile {
 public:
  // Reads `path`. Raises platform::Error: 53 when there is no such file; 75 when it cannot be read
  // (a folder, or larger than 1 MB) or when someone other than root and the program's user could
  // change it (it, or a folder above it, is another user's or writable by its group or others),
  // naming it; 13 naming the line when a line is not UTF-8 text or is neither blank, a comment
  // nor "key = value".
  static SettingsFile Load(const std::string& path);

  std::optional<std::string> Get(const std::string& key) const;  // key in Windows-1252
  // The value as the file has it (UTF-8), for paths: a name with letters that Windows-1252 lacks
  // stays the same name.
  std::optional<std::string> GetUtf8(const std::string& key) const;
  const std::string& Path() const { return path_; }
  // The keys the file gives (Windows-1252), each once, in the order of their first line.
  const std::vector<std::string>& Keys() const { return keys_; }
  // Whether users other than the file's owner may read it (a group or others read bit).
  bool ReadableByOthers() const { return readable_by_others_; }

 private:
  std::string path_;
  bool readable_by_others_ = false;
  std::vector<std::string> keys_;
  std::map<std::string, std::string> values_;       // Windows-1252
  std::map<std::string, std::string> utf8_values_;  // the same values as written
};

}  // namespace platform::os
