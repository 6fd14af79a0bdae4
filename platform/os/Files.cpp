// The program folder and run bits.
#include "platform/os/Files.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "platform/Error.h"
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

void CommitFile(const std::string& written, const std::string& path) {
  const int fd = ::open(written.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) detail::RaiseSystemError("CommitFile", written, errno);
  const bool synced = ::fsync(fd) == 0;
  const int sync_error = errno;
  ::close(fd);
  if (!synced) detail::RaiseSystemError("CommitFile", written, sync_error);
  if (::rename(written.c_str(), path.c_str()) != 0)
    detail::RaiseSystemError("CommitFile", path, errno);
  const std::string folder = std::filesystem::path(path).parent_path().string();
  const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);  // best effort: the rename itself has happened
    ::close(dir);
  }
}

}  // namespace platform::os
