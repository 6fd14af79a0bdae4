// The check that a trusted file, and every folder above it, is root's or the program user's and
// writable by no one else.
#include "platform/os/OthersCanChange.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/os/Encoding.h"

namespace platform::os::detail {
namespace {

namespace fs = std::filesystem;

bool Trusted(uid_t owner) { return owner == 0 || owner == geteuid(); }

std::string Mode(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

std::string Named(const fs::path& path) { return Utf8ToCp1252(path.string()); }

// A user as a person knows it: the name and the number, or the number alone.
std::string User(uid_t uid) {
  const struct passwd* user = getpwuid(uid);
  const std::string number = std::to_string(uid);
  return user ? Utf8ToCp1252(user->pw_name) + " (" + number + ")" : number;
}

// Why the entry `st` (named `path`) lets others change it, "" when it does not.
std::string WhyEntry(const fs::path& path, const struct stat& st, const char* kind) {
  if (!Trusted(st.st_uid))
    return std::string(kind) + Named(path) + " es del usuario " + User(st.st_uid) +
           ", que no es root ni el usuario con el que se ejecuta el programa, " + User(geteuid());
  return "";
}

// Why a folder above an entry owned by `child_owner` lets others change what is under it. Each
// folder on the way is taken as it is named: one that is a link counts by the link's owner, who
// can point it elsewhere (a link's own mode means nothing), and the folder above it by the same.
std::string WhyFolders(fs::path folder, uid_t child_owner) {
  for (;;) {
    struct stat st;
    if (lstat(folder.c_str(), &st) != 0)
      return "no se puede examinar la carpeta " + Named(folder);
    if (S_ISLNK(st.st_mode)) {
      if (!Trusted(st.st_uid))
        return "el enlace " + Named(folder) + " es del usuario " + std::to_string(st.st_uid);
      // What it leads to is examined where the file was opened.
      child_owner = st.st_uid;
      folder = folder.parent_path();
      continue;
    }
    if (std::string why = WhyEntry(folder, st, "la carpeta "); !why.empty()) return why;
    const bool sticky_over_ours = (st.st_mode & S_ISVTX) && Trusted(child_owner);
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) && !sticky_over_ours)
      return "su grupo u otros usuarios pueden escribir en la carpeta " + Named(folder) +
             " (modo " + Mode(st.st_mode) + ")";
    if (!folder.has_relative_path()) return "";  // the root folder
    child_owner = st.st_uid;
    folder = folder.parent_path();
  }
}

}  // namespace

std::string WhyOthersCanChange(int fd, const std::string& path) {
  struct stat st;
  if (fstat(fd, &st) != 0) return "no se puede examinar " + Utf8ToCp1252(path);
  if (std::string why = WhyEntry(path, st, ""); !why.empty()) return why;
  if (st.st_mode & (S_IWGRP | S_IWOTH))
    return "su grupo u otros usuarios pueden escribir en " + Utf8ToCp1252(path) + " (modo " +
           Mode(st.st_mode) + ")";
  std::error_code ec;
  const fs::path named = fs::absolute(path, ec);
  // The entry under the name may be a link: then its owner, who can point it at another file
  // whenever they like (a sticky folder lets them), counts for the name, not the target's.
  uid_t named_owner = st.st_uid;
  struct stat entry;
  if (!ec && lstat(named.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode)) {
    if (!Trusted(entry.st_uid))
      return "el enlace " + Utf8ToCp1252(path) + " es del usuario " + std::to_string(entry.st_uid);
    named_owner = entry.st_uid;
  }
  if (!ec && named.has_relative_path())
    if (std::string why = WhyFolders(named.parent_path(), named_owner); !why.empty()) return why;
  // Where the file itself lies, as the system opened it (a pipe has no folder).
  const fs::path opened = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
  if (!ec && opened.is_absolute() && opened.has_relative_path())
    return WhyFolders(opened.parent_path(), st.st_uid);
  return "";
}

}  // namespace platform::os::detail
