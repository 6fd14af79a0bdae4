// A settings file: UTF-8 text of "key = value" lines. Blank lines and lines that start with "#" or
// ";" are ignored; keys and values are trimmed and handed out as Windows-1252 text. A key given
// twice keeps its last value.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace platform::os {

class SettingsFile {
 public:
  // Reads `path`. Raises platform::Error: 53 when there is no such file; 75 when it cannot be read
  // (a folder, or larger than 1 MB); 13 naming the line when a line is not UTF-8 text or is neither
  // blank, a comment nor "key = value".
  static SettingsFile Load(const std::string& path);

  std::optional<std::string> Get(const std::string& key) const;  // key in Windows-1252
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  std::map<std::string, std::string> values_;
};

}  // namespace platform::os
