// Opening a log or lock file under its fixed name without writing through what is put there, or
// into a file that is not the program user's own.
#include "platform/os/NamedFile.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/Error.h"
#include "platform/os/Encoding.h"
#include "platform/os/SystemError.h"

namespace platform::os::detail {
namespace {

[[noreturn]] void Refuse(const char* source, const std::string& path, const std::string& why) {
  throw platform::Error(kErrPathFileAccess, source, Utf8ToCp1252(path) + ": " + why);
}

// Why a file of the user `owner` under the name is not taken.
std::string OfAnotherUser(uid_t owner) {
  return Utf8ToCp1252("un archivo del usuario " + std::to_string(owner) +
                      ", no del usuario del programa (" + std::to_string(geteuid()) +
                      "); se deja como está");
}

// Closes a descriptor when it goes out of scope.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
  int Release() {
    const int held = fd;
    fd = -1;
    return held;
  }
};

}  // namespace

std::string WhyNotAFolder(const std::string& path, int err) {
  // Only the message looks again: the folder has been refused already.
  struct stat st;
  if ((err == ENOTDIR || err == ELOOP) && lstat(path.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) return Utf8ToCp1252(" es un enlace simbólico, que nunca se sigue");
    if (!S_ISDIR(st.st_mode)) return " no es una carpeta";
  }
  return std::string(": ") + strerror(err);
}

int OpenNamedFile(const std::string& path, int flags, unsigned mode, bool replace_foreign,
                  bool* replaced, const char* source) {
  if (replaced) *replaced = false;
  const std::filesystem::path target(path);
  const std::string folder = target.has_parent_path() ? target.parent_path().string() : ".";
  const std::string name = target.filename().string();
  // The folder is opened once, not followed, and the file is looked up in that folder: a link
  // put in place of the folder meanwhile changes nothing.
  Descriptor dir{open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
  if (dir.fd < 0) {
    const int err = errno;
    if (err == ENOENT) RaiseSystemError(source, Utf8ToCp1252(path), err);
    Refuse(source, path, "su carpeta " + Utf8ToCp1252(folder) + WhyNotAFolder(folder, err));
  }
  // O_NONBLOCK: a FIFO under the name never makes the open wait for a reader.
  const int open_flags = flags | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  Descriptor file{openat(dir.fd, name.c_str(), open_flags, static_cast<mode_t>(mode))};
  bool replace = false;
  if (file.fd < 0) {
    const int err = errno;
    struct stat st;
    if (err == ELOOP) {
      if (!replace_foreign) Refuse(source, path, Utf8ToCp1252("es un enlace simbólico, que nunca se sigue"));
      replace = true;
    } else if (err == EISDIR || err == ENXIO) {
      Refuse(source, path,
             Utf8ToCp1252("no es un archivo normal (es una carpeta, un FIFO o un dispositivo); se "
                          "deja como está"));
    } else if ((err == EACCES || err == EPERM) &&
               fstatat(dir.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
               S_ISREG(st.st_mode) && st.st_uid != geteuid()) {
      // Another user's file that we may not open (or that protected_regular keeps from an
      // opening that may create): it is not ours either way.
      if (!replace_foreign) Refuse(source, path, OfAnotherUser(st.st_uid));
      replace = true;
    } else {
      RaiseSystemError(source, Utf8ToCp1252(path), err);
    }
  } else {
    struct stat st;
    if (fstat(file.fd, &st) != 0) RaiseSystemError(source, Utf8ToCp1252(path), errno);
    if (!S_ISREG(st.st_mode))
      Refuse(source, path,
             Utf8ToCp1252("no es un archivo normal (es una carpeta, un FIFO o un dispositivo); se "
                          "deja como está"));
    if (st.st_nlink > 1 || st.st_uid != geteuid()) {
      // A second name of a file, or a file that another user put under the name: whoever put it
      // there could read or change what the program writes, through the other name or through
      // a descriptor they keep open.
      if (!replace_foreign)
        Refuse(source, path,
               st.st_uid != geteuid() ? OfAnotherUser(st.st_uid)
                                      : "un segundo nombre de otro archivo (un enlace duro)");
      close(file.Release());
      replace = true;
    }
  }
  if (replace) {
    // Only the name goes: the file a link or a second name led to is not touched.
    if (unlinkat(dir.fd, name.c_str(), 0) != 0 && errno != ENOENT)
      RaiseSystemError(source, Utf8ToCp1252(path), errno);
    // Exclusive: whatever took the name again in the meantime is not opened.
    file.fd = openat(dir.fd, name.c_str(), open_flags | O_EXCL, static_cast<mode_t>(mode));
    if (file.fd < 0) {
      const int err = errno;
      if (err == EEXIST)
        Refuse(source, path, Utf8ToCp1252("otro archivo lo ocupó mientras se sustituía"));
      RaiseSystemError(source, Utf8ToCp1252(path), err);
    }
    if (replaced) *replaced = true;
  }
  // Writes to a regular file never wait: the flag only served the open.
  fcntl(file.fd, F_SETFL, fcntl(file.fd, F_GETFL) & ~O_NONBLOCK);
  return file.Release();
}

}  // namespace platform::os::detail
