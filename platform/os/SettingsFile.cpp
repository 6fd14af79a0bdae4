// Reading a settings file.
#include "platform/os/SettingsFile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <sstream>

#include "platform/Error.h"
#include "platform/os/Encoding.h"
#include "platform/os/OthersCanChange.h"
#include "platform/os/ReadDescriptor.h"

namespace platform::os {
namespace {

std::string Trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// Far above any real settings file; a larger one is not a settings file.
constexpr size_t kMaxSettingsBytes = 1024 * 1024;

// The whole file, refused when it is a folder, larger than the bound, or a file that someone
// other than root and the program's user could change (it names servers, accounts and keys: such
// a file could send the passwords, or the program, anywhere). `readable_by_others` tells whether
// users other than its owner may read it.
std::string ReadWhole(const std::string& path, bool& readable_by_others) {
  const std::string shown = Utf8ToCp1252(path);
  // A pipe (the environment may name one) is read as it comes: no O_NONBLOCK.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR)
      throw Error(kErrFileNotFound, "SettingsFile", "No se encuentra el archivo " + shown);
    throw Error(kErrPathFileAccess, "SettingsFile",
                "No se puede leer el archivo " + shown + ": " + std::strerror(errno));
  }
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  struct stat st;
  if (fstat(fd, &st) != 0)
    throw Error(kErrPathFileAccess, "SettingsFile", "No se puede leer el archivo " + shown);
  if (S_ISDIR(st.st_mode))
    throw Error(kErrPathFileAccess, "SettingsFile",
                "No se puede leer el archivo " + shown + ": es una carpeta");
  if (const std::string why = detail::WhyOthersCanChange(fd, path); !why.empty())
    throw Error(kErrPathFileAccess, "SettingsFile",
                "No se usa el archivo de ajustes " + shown +
                    ": pueden cambiarlo usuarios distintos de root y del usuario del programa (" +
                    why + ")");
  readable_by_others = (st.st_mode & (S_IRGRP | S_IROTH)) != 0;
  const bool regular = S_ISREG(st.st_mode);
  // A file that says it is larger is refused unread; one that grows past the bound while it is
  // read, too.
  bool too_large = regular && static_cast<unsigned long long>(st.st_size) > kMaxSettingsBytes;
  std::string text;
  if (!too_large) {
    if (detail::ReadUpTo(fd, regular ? static_cast<size_t>(st.st_size) : 0, kMaxSettingsBytes,
                         text) != 0)
      throw Error(kErrPathFileAccess, "SettingsFile", "No se puede leer el archivo " + shown);
    too_large = text.size() > kMaxSettingsBytes;
  }
  if (too_large)
    throw Error(kErrPathFileAccess, "SettingsFile",
                "No se puede leer el archivo " + shown + Utf8ToCp1252(": ocupa más de 1 MB"));
  return text;
}

}  // namespace

SettingsFile SettingsFile::Load(const std::string& path) {
  SettingsFile file;
  file.path_ = path;
  std::istringstream in(ReadWhole(path, file.readable_by_others_));
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (number == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);  // a UTF-8 mark
    // A value in another code page would silently turn into "?" and never match.
    if (!IsUtf8(line))
      throw Error(kErrTypeMismatch, "SettingsFile",
                  Utf8ToCp1252(path) + ":" + std::to_string(number) + ": no es texto UTF-8");
    const std::string text = Trim(line);
    if (text.empty() || text[0] == '#' || text[0] == ';') continue;
    const auto eq = text.find('=');
    if (eq == std::string::npos || Trim(text.substr(0, eq)).empty())
      throw Error(kErrTypeMismatch, "SettingsFile",
                  Utf8ToCp1252(path) + ":" + std::to_string(number) + ": no es clave = valor");
    const std::string key = Utf8ToCp1252(Trim(text.substr(0, eq)));
    const std::string value = Trim(text.substr(eq + 1));
    if (!file.values_.count(key)) file.keys_.push_back(key);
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
