// The program folder, run bits, durable writes and second names of files.
#include "platform/os/Files.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "platform/Error.h"
#include "platform/os/Encoding.h"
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

// Writes all of `bytes` to `fd`; the errno of a failure, or 0.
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

// Creates a new file of a name of its own beside `path` (mkostemp: exclusively, mode 0600); its
// name goes to `temporary`, the open descriptor is returned.
int OpenBeside(const std::string& path, std::string& temporary, const char* source) {
  temporary = path + ".XXXXXX";
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) detail::RaiseCreateError(source, Utf8ToCp1252(path), errno);
  return fd;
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

const std::string& ProgramFolder() {
  if (!Override().empty()) return Override();
  static const std::string folder = ExecutableFolder();
  return folder;
}

void SetProgramFolder(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  Override() = std::move(folder);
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
  FinishNewFile(fd, temporary, bytes, mode, "WriteFileDurably");
  try {
    RenameIntoPlace(temporary, path, "WriteFileDurably");
  } catch (...) {
    unlink(temporary.c_str());
    throw;
  }
}

FileBeside::FileBeside(std::string path) : path_(std::move(path)) {
  fd_ = OpenBeside(path_, temporary_, "FileBeside");
}

FileBeside::~FileBeside() {
  if (fd_ >= 0) close(fd_);
  if (!committed_) unlink(temporary_.c_str());
}

void FileBeside::Write(std::string_view bytes) {
  if (fd_ < 0) detail::RaiseSystemError("FileBeside", Utf8ToCp1252(temporary_), EBADF);
  if (int err = WriteAll(fd_, bytes))
    detail::RaiseSystemError("FileBeside", Utf8ToCp1252(temporary_), err);
}

void FileBeside::Commit() {
  if (fd_ < 0) detail::RaiseSystemError("FileBeside", Utf8ToCp1252(temporary_), EBADF);
  const int fd = fd_;
  fd_ = -1;
  // The data of every writer reach the disk before the name does (fsync works on the file, also
  // for what was written through Name).
  int err = fsync(fd) != 0 ? errno : 0;
  if (close(fd) != 0 && err == 0) err = errno;
  if (err != 0) detail::RaiseSystemError("FileBeside", Utf8ToCp1252(temporary_), err);
  RenameIntoPlace(temporary_, path_, "FileBeside");
  committed_ = true;
}

bool AddName(const std::string& existing, const std::string& name) {
  return link(existing.c_str(), name.c_str()) == 0;
}

}  // namespace platform::os
