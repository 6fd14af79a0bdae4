// Zip extraction on libzip: a first pass that examines every entry and the room the archive needs,
// a second that writes each file under a temporary name in the target folder, one sync of them
// all, and a last pass that renames them into place, putting back what it replaced if one fails.
#include "platform/zip/ZipArchive.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zip.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "platform/Error.h"
#include "platform/os/Encoding.h"

namespace platform::zip {
namespace {

namespace fs = std::filesystem;
using platform::os::Utf8ToCp1252;

constexpr const char* kSource = "Unzip";
// Read size of one entry's data: large enough that inflating, not calling, sets the pace.
constexpr size_t kBuffer = 1 << 20;
// Permission bits of a file whose archive records none (made on another system).
constexpr mode_t kDefaultMode = 0644;
// Bits an extracted file never gets, whatever the archive says: extracted programs and data must
// not be changed by the group or by other users.
constexpr mode_t kNeverWritable = 022;
// Bounds of an archive that is taken for a bomb rather than a package. Deflate expands at most
// about 1032 times; an archive whose files declare more than kMaxRatio times its own size shares
// or lies about its data. Below kRatioFloor the expansion is harmless whatever the ratio.
constexpr zip_int64_t kMaxEntries = 100000;
constexpr uint64_t kMaxRatio = 1000;
constexpr uint64_t kRatioFloor = 64ull << 20;
// Room left free on the target's file system beyond the files themselves: a thirty-second of
// their size and 1 MiB, for folders and the file system's own blocks.
constexpr uint64_t kMarginDivisor = 32;
constexpr uint64_t kMarginBytes = 1ull << 20;
// The names of this extraction's temporary files in the target folder: ".nuba-unzip-<n>.tmp" for
// the new file of entry n, ".nuba-unzip-<n>-old.tmp" for the file it replaces while the run lasts.
// No entry may land in the target folder under such a name (Examine refuses it), so these names
// are the extraction's own: they never collide with an entry, and the leftover cleanup of a later
// run never removes an extracted file.
constexpr const char* kTempPrefix = ".nuba-unzip-";
constexpr const char* kTempSuffix = ".tmp";
constexpr const char* kOldMark = "-old";

[[noreturn]] void Fail(long number, const std::string& archive, const std::string& detail) {
  throw platform::Error(number, kSource, Utf8ToCp1252(archive) + ": " + detail);
}

// One entry to write: where it goes under the target and with which permission bits.
struct Entry {
  zip_uint64_t index = 0;
  std::string name;      // as the archive holds it, UTF-8, for messages
  fs::path destination;  // the file's place
  mode_t mode = kDefaultMode;
  uint64_t size = 0;    // the size the archive declares
  bool folder = false;  // an empty folder to make, when folders are kept
  fs::path temporary;   // written there first; empty until created
  fs::path former;      // the file it replaced, kept under a second name until the run succeeds
  bool linked = false;  // `former` is a second name (a link): the place still held the file
  bool placed = false;  // renamed into place

  std::string Quoted() const { return "entry \"" + Utf8ToCp1252(name) + "\""; }
};

// The entry name as UTF-8: a name that is valid UTF-8 (so also one marked as such) stays, any
// other is read as Windows-1252, the code page in which the school's programs write names.
std::string NameOf(zip_t* za, zip_uint64_t i) {
  const char* raw = zip_get_name(za, i, ZIP_FL_ENC_RAW);
  std::string name = raw ? raw : "";
  return platform::os::IsUtf8(name) ? name : platform::os::Cp1252ToUtf8(name);
}

// The name's components, "/" and "\" both separating; empty and "." components dropped. False
// for a name that is absolute (also "C:...") or holds "..": it could land outside the target.
bool SafeComponents(const std::string& name, std::vector<std::string>& parts) {
  if (!name.empty() && (name[0] == '/' || name[0] == '\\')) return false;
  if (name.size() >= 2 && name[1] == ':') return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos) end = name.size();
    std::string part = name.substr(start, end - start);
    if (part == "..") return false;
    if (!part.empty() && part != ".") parts.push_back(part);
    start = end + 1;
  }
  return true;
}

// Whether `name` has the form of this extraction's temporary files.
bool IsOurTemporary(const std::string& name) {
  const size_t prefix = std::strlen(kTempPrefix), suffix = std::strlen(kTempSuffix);
  if (name.size() <= prefix + suffix || name.compare(0, prefix, kTempPrefix) != 0 ||
      name.compare(name.size() - suffix, suffix, kTempSuffix) != 0)
    return false;
  std::string middle = name.substr(prefix, name.size() - prefix - suffix);
  const size_t old = std::strlen(kOldMark);
  if (middle.size() > old && middle.compare(middle.size() - old, old, kOldMark) == 0)
    middle.resize(middle.size() - old);
  return !middle.empty() && middle.find_first_not_of("0123456789") == std::string::npos;
}

// Examines every entry and lists the files to write, one per place (a later entry of a place
// replaces an earlier one, as in the archive's order). Raises for the first entry refused.
std::vector<Entry> Examine(zip_t* za, const std::string& archive, const fs::path& target,
                           bool keep_folders) {
  const zip_int64_t count = zip_get_num_entries(za, 0);
  if (count > kMaxEntries)
    Fail(kErrPathFileAccess, archive,
         Utf8ToCp1252("tiene " + std::to_string(count) + " entradas, más de las " +
                      std::to_string(kMaxEntries) + " que se admiten"));
  std::vector<Entry> entries;
  std::map<fs::path, size_t> places;
  for (zip_int64_t n = 0; n < count; ++n) {
    const auto i = static_cast<zip_uint64_t>(n);
    Entry entry;
    entry.index = i;
    entry.name = NameOf(za, i);
    const std::string quoted = entry.Quoted();
    std::vector<std::string> parts;
    if (!SafeComponents(entry.name, parts))
      Fail(kErrPathFileAccess, archive, quoted + " would land outside the target folder");

    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, i, 0, &st) != 0)
      Fail(kErrPathFileAccess, archive, quoted + ": " + zip_strerror(za));
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
      Fail(kErrPathFileAccess, archive, quoted + " is enciphered and no password is known");
    if (st.valid & ZIP_STAT_SIZE) entry.size = st.size;

    const bool folder =
        !entry.name.empty() && (entry.name.back() == '/' || entry.name.back() == '\\');
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(za, i, 0, &opsys, &attributes) == 0 &&
        opsys == ZIP_OPSYS_UNIX) {
      const auto unix_mode = static_cast<mode_t>(attributes >> 16);
      const mode_t type = unix_mode & S_IFMT;
      if (type == S_IFLNK) Fail(kErrPathFileAccess, archive, quoted + " is a symbolic link");
      if (type != 0 && type != S_IFREG && type != S_IFDIR)
        Fail(kErrPathFileAccess, archive, quoted + " is not a regular file");
      if (unix_mode & 0777) entry.mode = unix_mode & 0777 & ~kNeverWritable;
    }
    if (parts.empty() || (folder && !keep_folders)) continue;

    fs::path relative;
    if (keep_folders) {
      for (const std::string& part : parts) relative /= part;
    } else {
      relative = parts.back();
    }
    // The extraction's own files are the only other names it writes in the target folder.
    if (IsOurTemporary(relative.begin()->string()))
      Fail(kErrPathFileAccess, archive,
           quoted + " has a name reserved for the extraction's own files");
    entry.destination = target / relative;
    entry.folder = folder;
    if (folder) {
      entries.push_back(std::move(entry));
    } else if (auto [at, added] = places.emplace(entry.destination, entries.size()); added) {
      entries.push_back(std::move(entry));
    } else {
      entries[at->second] = std::move(entry);
    }
  }
  return entries;
}

// Refuses an archive whose files would not fit on the target's file system with the margin, or
// that would expand beyond any package's measure. Declared sizes may lie: the writing holds
// every entry to its own.
void CheckRoom(const std::vector<Entry>& entries, const std::string& archive, int target_fd) {
  struct statvfs vfs;
  if (fstatvfs(target_fd, &vfs) != 0) Fail(kErrPathFileAccess, archive, std::strerror(errno));
  const uint64_t block = vfs.f_frsize ? vfs.f_frsize : 4096;
  // Sums saturate rather than wrap: a declared size near 2^64 must not pass as a small one.
  auto add = [](uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; };
  uint64_t total = 0, blocks = 0, files = 0;
  for (const Entry& entry : entries) {
    if (entry.folder) continue;
    total = add(total, entry.size);
    blocks = add(blocks, entry.size / block + 1);
    ++files;
  }
  std::error_code ec;
  const uintmax_t archive_size = fs::file_size(archive, ec);
  if (!ec && total > kRatioFloor && total / kMaxRatio > archive_size)
    Fail(kErrPathFileAccess, archive,
         Utf8ToCp1252("sus ficheros declaran " + std::to_string(total) + " bytes, más de " +
                      std::to_string(kMaxRatio) + " veces lo que ocupa el archivo"));
  const uint64_t needed_blocks = add(add(blocks, blocks / kMarginDivisor), kMarginBytes / block);
  if (needed_blocks > vfs.f_bavail ||
      (vfs.f_files > 0 && files + files / kMarginDivisor > vfs.f_favail))
    Fail(kErrPathFileAccess, archive,
         Utf8ToCp1252("no cabe en la carpeta de destino: sus ficheros ocupan " +
                      std::to_string(total) + " bytes y quedan " +
                      std::to_string(uint64_t(vfs.f_bavail) * block) + " libres"));
}

// Removes the temporary files that a run killed before its end left in the target. The caller
// holds the target's lock, so no run that is still going owns them.
void RemoveLeftovers(int target_fd) {
  const int dup_fd = fcntl(target_fd, F_DUPFD_CLOEXEC, 0);
  if (dup_fd < 0) return;
  DIR* dir = fdopendir(dup_fd);
  if (!dir) {
    close(dup_fd);
    return;
  }
  while (const dirent* e = readdir(dir)) {
    struct stat st;
    if (IsOurTemporary(e->d_name) && fstatat(target_fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(st.st_mode))
      unlinkat(target_fd, e->d_name, 0);
  }
  closedir(dir);
}

fs::path TemporaryName(const fs::path& target, const Entry& entry, bool former) {
  return target /
         (kTempPrefix + std::to_string(entry.index) + (former ? kOldMark : "") + kTempSuffix);
}

// Writes the data of `entry` to a new temporary file in the target, no more and no less than its
// declared size. Not synced here: the caller syncs every file of the archive at once.
void WriteTemporary(zip_t* za, const std::string& archive, const fs::path& target, Entry& entry,
                    std::vector<char>& buffer) {
  const std::string quoted = entry.Quoted();
  entry.temporary = TemporaryName(target, entry, false);
  const int fd = open(entry.temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int err = errno;
    entry.temporary.clear();  // not ours: a name already there is never removed
    Fail(kErrPathFileAccess, archive, quoted + ": " + std::strerror(err));
  }

  auto close_and_fail = [&](const std::string& why) {
    close(fd);
    Fail(kErrPathFileAccess, archive, quoted + ": " + why);
  };
  std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file(zip_fopen_index(za, entry.index, 0),
                                                          zip_fclose);
  if (!file) close_and_fail(zip_strerror(za));
  uint64_t written = 0;
  for (;;) {
    // libzip checks the CRC when the data ends: a damaged entry fails here.
    const zip_int64_t n = zip_fread(file.get(), buffer.data(), buffer.size());
    if (n < 0) close_and_fail(zip_file_strerror(file.get()));
    if (n == 0) break;
    if (static_cast<uint64_t>(n) > entry.size - written)
      close_and_fail(Utf8ToCp1252("tiene más datos de los que declara"));
    written += static_cast<uint64_t>(n);
    const char* p = buffer.data();
    auto left = static_cast<size_t>(n);
    while (left > 0) {
      const ssize_t w = write(fd, p, left);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) close_and_fail(std::strerror(w < 0 ? errno : EIO));
      p += w;
      left -= static_cast<size_t>(w);
    }
  }
  if (written != entry.size) close_and_fail("tiene menos datos de los que declara");
  // fchmod, unlike open, is not narrowed by the umask: the mode is exactly the masked one.
  if (fchmod(fd, entry.mode) != 0) close_and_fail(std::strerror(errno));
  if (close(fd) != 0) Fail(kErrPathFileAccess, archive, quoted + ": " + std::strerror(errno));
}

// Renames every written file into place. The file a name held is first given a temporary second
// name (or moved there where the file system cannot link), so that when a later rename fails,
// every place renamed so far gets its former file back, or loses the new one it did not have.
void PlaceAll(std::vector<Entry>& entries, const std::string& archive, const fs::path& target) {
  // Every place is checked before the first rename: a folder where a file goes cannot be replaced.
  for (const Entry& entry : entries) {
    struct stat st;
    if (!entry.folder && lstat(entry.destination.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      Fail(kErrPathFileAccess, archive,
           entry.Quoted() + ": " + Utf8ToCp1252("en su lugar hay una carpeta"));
  }
  try {
    for (Entry& entry : entries) {
      if (entry.folder) continue;
      const std::string where = entry.Quoted() + ": ";
      struct stat st;
      if (lstat(entry.destination.c_str(), &st) == 0) {
        const fs::path former = TemporaryName(target, entry, true);
        if (link(entry.destination.c_str(), former.c_str()) == 0) {
          entry.linked = true;
        } else if (rename(entry.destination.c_str(), former.c_str()) != 0) {
          Fail(kErrPathFileAccess, archive, where + std::strerror(errno));
        }
        entry.former = former;
      }
      if (rename(entry.temporary.c_str(), entry.destination.c_str()) != 0)
        Fail(kErrPathFileAccess, archive, where + std::strerror(errno));
      entry.temporary.clear();
      entry.placed = true;
    }
  } catch (...) {
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
      if (!it->former.empty()) {
        // A second name of a file still in its place is only dropped; otherwise the former file
        // goes back. One that cannot go back keeps its second name, never removed here.
        const bool still_there = it->linked && !it->placed;
        if ((still_there ? unlink(it->former.c_str())
                         : rename(it->former.c_str(), it->destination.c_str())) == 0)
          it->former.clear();
      } else if (it->placed) {
        unlink(it->destination.c_str());
      }
    }
    throw;
  }
}

// Syncs the folder `path`, so that the names renamed into it survive a crash.
void SyncFolder(const fs::path& path, const std::string& archive) {
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || fsync(fd) != 0) {
    const int err = errno;
    if (fd >= 0) close(fd);
    Fail(kErrPathFileAccess, archive, Utf8ToCp1252(path.string()) + ": " + std::strerror(err));
  }
  close(fd);
}

// Removes the new files not renamed into place, and with `formers` the second names of the
// files that were replaced.
void RemoveTemporaries(const std::vector<Entry>& entries, bool formers) {
  for (const Entry& entry : entries) {
    if (!entry.temporary.empty()) unlink(entry.temporary.c_str());
    if (formers && !entry.former.empty()) unlink(entry.former.c_str());
  }
}

// The open target folder, locked for the run: one extraction into a folder at a time, so that a
// run never takes another's temporary files for leftovers.
class LockedFolder {
 public:
  LockedFolder(const std::string& path, const std::string& archive)
      : fd_(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ < 0)
      Fail(kErrPathFileAccess, archive, Utf8ToCp1252(path) + ": " + std::strerror(errno));
    while (flock(fd_, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      close(fd_);
      Fail(kErrPathFileAccess, archive, Utf8ToCp1252(path) + ": " + std::strerror(err));
    }
  }
  ~LockedFolder() { close(fd_); }
  LockedFolder(const LockedFolder&) = delete;
  LockedFolder& operator=(const LockedFolder&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

void ExtractAll(const std::string& archive, const std::string& target, bool keep_folders) {
  int error = 0;
  std::unique_ptr<zip_t, decltype(&zip_discard)> za(
      zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error), zip_discard);
  if (!za) {
    zip_error_t ze;
    zip_error_init_with_code(&ze, error);
    const std::string why = zip_error_strerror(&ze);
    zip_error_fini(&ze);
    Fail(error == ZIP_ER_NOENT ? kErrFileNotFound : kErrPathFileAccess, archive, why);
  }
  std::error_code ec;
  fs::create_directories(target, ec);
  if (ec) Fail(kErrPathFileAccess, archive, Utf8ToCp1252(target) + ": " + ec.message());
  // The folder without a trailing separator, so that it equals its files' parent folders.
  fs::path folder = fs::path(target).lexically_normal();
  if (!folder.has_filename() && folder.has_relative_path()) folder = folder.parent_path();
  LockedFolder locked(target, archive);
  RemoveLeftovers(locked.fd());

  std::vector<Entry> entries = Examine(za.get(), archive, folder, keep_folders);
  CheckRoom(entries, archive, locked.fd());
  std::vector<char> buffer(kBuffer);
  std::set<fs::path> made;     // folders known to exist
  std::set<fs::path> touched;  // folders whose names change, synced at the end
  touched.insert(folder);
  try {
    for (Entry& entry : entries) {
      const fs::path parent = entry.folder ? entry.destination : entry.destination.parent_path();
      if (made.insert(parent).second && (fs::create_directories(parent, ec), ec))
        Fail(kErrPathFileAccess, archive, entry.Quoted() + ": " + ec.message());
      for (fs::path p = entry.destination.parent_path();
           p != folder && p != p.parent_path() && touched.insert(p).second; p = p.parent_path()) {
      }
      if (!entry.folder) WriteTemporary(za.get(), archive, folder, entry, buffer);
    }
    // One sync for every file written: their data is on the disk before any takes a place.
    if (syncfs(locked.fd()) != 0) Fail(kErrPathFileAccess, archive, std::strerror(errno));
    PlaceAll(entries, archive, folder);
  } catch (...) {
    RemoveTemporaries(entries, false);
    throw;
  }
  RemoveTemporaries(entries, true);
  for (const fs::path& p : touched) SyncFolder(p, archive);
}

}  // namespace platform::zip
