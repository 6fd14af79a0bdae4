// The program folder, run bits, durable writes and second names of files.
#include "platform/os/Files.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "platform/Error.h"
#include "platform/os/Encoding.h"
#include "platform/os/NamedFile.h"
#include "platform/os/OthersCanChange.h"
#include "platform/os/ReadDescriptor.h"
#include "platform/os/SystemError.h"

namespace platform::os {
namespace {

std::string& Override() {
  static std::string folder;
  return folder;
}

std::string ExecutableFolder() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec)
    throw platform::Error(kErrInvalidProcedureCall, "ProgramFolder",
                          "cannot read /proc/self/exe: " + ec.message());
  return exe.parent_path().string();
}

// Writes all of `bytes` to `fd`, sets exactly `mode` and syncs; the errno of the first failure, or
// 0.
int FillAndSync(int fd, std::string_view bytes, unsigned mode) {
  if (int err = WriteAll(fd, bytes)) return err;
  if (fchmod(fd, static_cast<mode_t>(mode & 07777)) != 0) return errno;
  if (fsync(fd) != 0) return errno;
  return 0;
}

// Fills the open new file `fd` named `path`, closes it, and removes it when anything failed.
void FinishNewFile(int fd, const std::string& path, std::string_view bytes, unsigned mode,
                   const char* source) {
  int err = FillAndSync(fd, bytes, mode);
  if (close(fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    unlink(path.c_str());
    detail::RaiseSystemError(source, Utf8ToCp1252(path), err);
  }
}

// A temporary of `path` is named "." + its file name + kTemporaryMarker + six letters or digits
// from mkostemp, beside it: hidden, and marked as this program's, so that no file a person keeps
// beside `path` ("foto.jpg.backup", "foto.jpg.copia1", "foto.jpg.ABCDEF") can take that form.
constexpr std::string_view kTemporaryMarker = ".nuba-tmp.";
constexpr size_t kTemporarySuffix = 6;  // what mkostemp puts in place of "XXXXXX"

// The template of a temporary of `path` for mkostemp.
std::string TemporaryTemplate(const std::string& path) {
  const std::filesystem::path target(path);
  const std::string name =
      "." + target.filename().string() + std::string(kTemporaryMarker) + "XXXXXX";
  return (target.parent_path() / name).string();
}

// Whether `name` is a temporary of a file named `base`, exactly as TemporaryTemplate and mkostemp
// make it.
bool IsTemporaryOf(std::string_view name, std::string_view base) {
  const size_t stem = 1 + base.size() + kTemporaryMarker.size();
  if (name.size() != stem + kTemporarySuffix || name[0] != '.' ||
      name.substr(1, base.size()) != base ||
      name.substr(1 + base.size(), kTemporaryMarker.size()) != kTemporaryMarker)
    return false;
  for (const char c : name.substr(stem))
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

// Creates a new file of a name of its own beside `path` (mkostemp: exclusively, mode 0600), after
// removing what killed writers of `path` left there; its name goes to `temporary`, the open
// descriptor is returned. The descriptor holds a lock on the file until it is closed, which tells
// other writers of `path` that it is no leftover.
int OpenBeside(const std::string& path, std::string& temporary, const char* source) {
  RemoveLeftovers(path);
  for (;;) {
    temporary = TemporaryTemplate(path);
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) detail::RaiseCreateError(source, Utf8ToCp1252(path), errno);
    int locked;
    do {
      locked = flock(fd, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    // A file system without locks: the file is written all the same (a cleaner that cannot lock
    // it leaves it alone).
    if (locked != 0) return fd;
    // Another writer's cleaner may have taken the new file for a leftover in the moment before
    // the lock: it is then gone, and another name is taken.
    struct stat st;
    if (fstat(fd, &st) == 0 && st.st_nlink > 0) return fd;
    close(fd);
  }
}

// Syncs a folder, so that a rename in it survives a power cut. Failing to is not fatal: the
// rename itself has happened.
void SyncFolder(const std::string& folder) {
  int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// Renames the complete, synced file `temporary` over `path` and syncs the folder; raises with the
// system's reason when the rename fails.
void RenameIntoPlace(const std::string& temporary, const std::string& path, const char* source) {
  if (rename(temporary.c_str(), path.c_str()) != 0)
    detail::RaiseSystemError(source, Utf8ToCp1252(path), errno);
  SyncFolder(std::filesystem::path(path).parent_path().string());
}

}  // namespace

int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

// A writer holds a lock on its temporary for as long as it lives (OpenBeside), and the lock goes
// with its process, so a temporary that can be locked has no writer any more; one that is locked
// belongs to a writer that still runs and stays. A leftover that cannot be examined stays too.
void RemoveLeftovers(const std::string& path) {
  const std::filesystem::path target(path);
  const std::string base = target.filename().string();
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    if (!IsTemporaryOf(it->path().filename().string(), base)) continue;
    const std::string name = it->path().string();
    // No link is followed, and opening a FIFO of that name does not wait for a writer.
    const int fd = open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat held, named;
    if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == geteuid() &&
        flock(fd, LOCK_EX | LOCK_NB) == 0 && lstat(name.c_str(), &named) == 0 &&
        named.st_dev == held.st_dev && named.st_ino == held.st_ino)
      unlink(name.c_str());
    close(fd);
  }
}

const std::string& ProgramFolder() {
  if (!Override().empty()) return Override();
  static const std::string folder = ExecutableFolder();
  return folder;
}

void SetProgramFolder(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  Override() = std::move(folder);
}

void CheckProgramFolder() {
  const std::string& folder = ProgramFolder();
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) detail::RaiseSystemError("CheckProgramFolder", Utf8ToCp1252(folder), errno);
  const std::string why = detail::WhyOthersCanChange(fd, folder);
  close(fd);
  if (!why.empty())
    throw platform::Error(kErrPathFileAccess, "CheckProgramFolder",
                          Utf8ToCp1252("La carpeta del programa " + folder +
                                       " no se usa, porque otros usuarios pueden cambiarla: ") +
                              why);
}

void MakeExecutable(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) detail::RaiseSystemError("MakeExecutable", path, errno);
  mode_t mode = st.st_mode & 07777;
  mode |= S_IXUSR;
  if (mode & S_IRGRP) mode |= S_IXGRP;
  if (mode & S_IROTH) mode |= S_IXOTH;
  if (mode != (st.st_mode & 07777) && chmod(path.c_str(), mode) != 0)
    detail::RaiseSystemError("MakeExecutable", path, errno);
}

void CreateNewFile(const std::string& path, std::string_view bytes, unsigned mode) {
  // O_EXCL with O_CREAT also refuses a link in place of the name, dangling or not.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) detail::RaiseCreateError("CreateNewFile", Utf8ToCp1252(path), errno);
  FinishNewFile(fd, path, bytes, mode, "CreateNewFile");
}

void WriteFileDurably(const std::string& path, std::string_view bytes, unsigned mode) {
  std::string temporary;
  const int fd = OpenBeside(path, temporary, "WriteFileDurably");
  // The descriptor, and with it the lock that keeps other writers' cleaners away, stays open
  // until the file has its name.
  int err = FillAndSync(fd, bytes, mode);
  if (err == 0) {
    try {
      RenameIntoPlace(temporary, path, "WriteFileDurably");
    } catch (...) {
      unlink(temporary.c_str());
      close(fd);
      throw;
    }
    // The data are on the disk already (fsync): a late close error loses nothing.
    close(fd);
    return;
  }
  close(fd);
  unlink(temporary.c_str());
  detail::RaiseSystemError("WriteFileDurably", Utf8ToCp1252(temporary), err);
}

FileBeside::FileBeside(std::string path) : path_(std::move(path)) {
  fd_ = OpenBeside(path_, temporary_, "FileBeside");
}

FileBeside::~FileBeside() {
  if (!committed_) unlink(temporary_.c_str());
  if (fd_ >= 0) close(fd_);
}

void FileBeside::Write(std::string_view bytes) {
  if (fd_ < 0) detail::RaiseSystemError("FileBeside", Utf8ToCp1252(temporary_), EBADF);
  if (int err = WriteAll(fd_, bytes))
    detail::RaiseSystemError("FileBeside", Utf8ToCp1252(temporary_), err);
}

void FileBeside::Commit() {
  if (fd_ < 0) detail::RaiseSystemError("FileBeside", Utf8ToCp1252(temporary_), EBADF);
  // The data of every writer reach the disk before the name does (fsync works on the file, also
  // for what was written through Name).
  if (fsync(fd_) != 0) detail::RaiseSystemError("FileBeside", Utf8ToCp1252(temporary_), errno);
  // The descriptor, and its lock, stays open until the file has its name.
  RenameIntoPlace(temporary_, path_, "FileBeside");
  committed_ = true;
  close(fd_);  // after fsync a late close error loses nothing
  fd_ = -1;
}

std::FILE* OpenPrivateFile(const std::string& path, bool* replaced) {
  // Emptied once here, after the checks of what is under the name, then every write goes to the
  // end of the file as it is at that moment: emptied from outside (logrotate's copytruncate), the
  // file takes the next line at its start rather than at the old offset behind a hole of NUL
  // bytes.
  const int fd =
      detail::OpenNamedFile(path, O_WRONLY | O_APPEND, 0600, true, replaced, "OpenPrivateFile");
  std::FILE* file = nullptr;
  // Made the user's own first: a file that is not the user's to change is refused before it is
  // emptied.
  if (fchmod(fd, 0600) == 0 && ftruncate(fd, 0) == 0) file = fdopen(fd, "ab");
  if (!file) {
    const int err = errno;
    close(fd);
    detail::RaiseSystemError("OpenPrivateFile", Utf8ToCp1252(path), err);
  }
  return file;
}

void MakeFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
    detail::RaiseCreateError("MakeFolder", Utf8ToCp1252(path), errno);
  // What holds the name now must be a folder of its own, not one reached through a link.
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    close(fd);
    return;
  }
  const int err = errno;
  throw platform::Error(kErrPathFileAccess, "MakeFolder",
                        Utf8ToCp1252(path) + detail::WhyNotAFolder(path, err));
}

std::optional<std::string> ReadRegularFile(const std::string& path, size_t max_bytes) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st;
  std::string bytes;
  const bool read = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
                    detail::ReadUpTo(fd, static_cast<size_t>(st.st_size), max_bytes, bytes) == 0 &&
                    bytes.size() <= max_bytes;
  close(fd);
  if (!read) return std::nullopt;
  return bytes;
}

bool AddName(const std::string& existing, const std::string& name) {
  return link(existing.c_str(), name.c_str()) == 0;
}

}  // namespace platform::os
