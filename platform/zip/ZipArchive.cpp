// Zip extraction on libzip: a first pass that examines every entry, the places under the target and
// the room the archive needs, a second that writes each file under a temporary name in the target
// folder, one sync of them all, and a last pass that renames them into place under a journal, so
// that a failure, or a kill, ends with the files of the target as they were.
#include "platform/zip/ZipArchive.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <vector>

#include "platform/Error.h"
#include "platform/os/Encoding.h"
#include "platform/os/Files.h"
#include "platform/zip/Folders.h"
#include "platform/zip/Journal.h"
#include "platform/zip/WorkFiles.h"

namespace platform::zip {
namespace {

namespace fs = std::filesystem;
using platform::os::Utf8ToCp1252;
using namespace platform::zip::detail;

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

[[noreturn]] void Fail(long number, const std::string& archive, const std::string& detail) {
  throw platform::Error(number, kSource, Utf8ToCp1252(archive) + ": " + detail);
}

// One entry to write: where it goes under the target and with which permission bits.
struct Entry {
  zip_uint64_t index = 0;
  std::string name;      // as the archive holds it, UTF-8, for messages
  std::string relative;  // its place under the target, "/" between names
  mode_t mode = kDefaultMode;
  uint64_t size = 0;     // the size the archive declares
  bool folder = false;   // an empty folder to make, when folders are kept
  bool written = false;  // its temporary file exists and is this run's to remove

  std::string Quoted() const { return "entry \"" + Utf8ToCp1252(name) + "\""; }
  // The folder that must exist for it: its own for a folder, else the one that holds it.
  std::string Folder() const { return folder ? relative : ParentOf(relative); }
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

// Examines every entry and lists the files to write, one per place (a later entry of a place
// replaces an earlier one, as in the archive's order). Raises for the first entry refused.
std::vector<Entry> Examine(zip_t* za, const std::string& archive, bool keep_folders) {
  const zip_int64_t count = zip_get_num_entries(za, 0);
  if (count > kMaxEntries)
    Fail(kErrPathFileAccess, archive,
         Utf8ToCp1252("tiene " + std::to_string(count) + " entradas, más de las " +
                      std::to_string(kMaxEntries) + " que se admiten"));
  std::vector<Entry> entries;
  std::map<std::string, size_t> places;
  for (zip_int64_t n = 0; n < count; ++n) {
    const auto i = static_cast<zip_uint64_t>(n);
    Entry entry;
    entry.index = i;
    entry.name = NameOf(za, i);
    const std::string quoted = entry.Quoted();
    std::vector<std::string> parts;
    if (!SafeComponents(entry.name, parts))
      Fail(kErrPathFileAccess, archive,
           quoted + Utf8ToCp1252(" quedaría fuera de la carpeta de destino"));

    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, i, 0, &st) != 0)
      Fail(kErrPathFileAccess, archive, quoted + ": " + zip_strerror(za));
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
      Fail(kErrPathFileAccess, archive,
           quoted + Utf8ToCp1252(" está cifrado y no se conoce la contraseña"));
    if (st.valid & ZIP_STAT_SIZE) entry.size = st.size;

    const bool folder =
        !entry.name.empty() && (entry.name.back() == '/' || entry.name.back() == '\\');
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(za, i, 0, &opsys, &attributes) == 0 &&
        opsys == ZIP_OPSYS_UNIX) {
      const auto unix_mode = static_cast<mode_t>(attributes >> 16);
      const mode_t type = unix_mode & S_IFMT;
      if (type == S_IFLNK)
        Fail(kErrPathFileAccess, archive, quoted + Utf8ToCp1252(" es un enlace simbólico"));
      if (type != 0 && type != S_IFREG && type != S_IFDIR)
        Fail(kErrPathFileAccess, archive, quoted + " no es un archivo normal");
      if (unix_mode & 0777) entry.mode = unix_mode & 0777 & ~kNeverWritable;
    }
    if (parts.empty() || (folder && !keep_folders)) continue;

    if (keep_folders) {
      for (const std::string& part : parts)
        entry.relative += (entry.relative.empty() ? "" : "/") + part;
    } else {
      entry.relative = parts.back();
    }
    // The extraction's own files are the only other names it writes in the target folder.
    if (IsReservedName(parts[keep_folders ? 0 : parts.size() - 1]))
      Fail(kErrPathFileAccess, archive,
           quoted +
               Utf8ToCp1252(" tiene un nombre reservado a los archivos propios de la extracción"));
    entry.folder = folder;
    if (folder) {
      entries.push_back(std::move(entry));
    } else if (auto [at, added] = places.emplace(entry.relative, entries.size()); added) {
      entries.push_back(std::move(entry));
    } else {
      entries[at->second] = std::move(entry);
    }
  }
  return entries;
}

// Refuses, before anything is written, an archive whose entries would go through a name under the
// target that is a symbolic link or not a folder (a link is never followed, so nothing lands where
// it points, and it is not replaced either: it may be the operator's), or whose file would take
// the place of a folder.
void CheckPlaces(const std::vector<Entry>& entries, const std::string& archive, Folders& folders) {
  for (const Entry& entry : entries) {
    std::string where;
    const int fd = folders.Open(entry.Folder(), false, &where);
    if (fd < 0) {
      if (errno == ENOENT) continue;  // made by the run, with nothing under it yet
      const std::string why = errno == ELOOP     ? "\" es un enlace simbólico, no una carpeta"
                              : errno == ENOTDIR ? "\" no es una carpeta"
                                                 : std::string("\": ") + std::strerror(errno);
      Fail(kErrPathFileAccess, archive, entry.Quoted() + ": \"" + Utf8ToCp1252(where + why));
    }
    struct stat st;
    if (!entry.folder &&
        fstatat(fd, LeafOf(entry.relative).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(st.st_mode))
      Fail(kErrPathFileAccess, archive,
           entry.Quoted() + ": " + Utf8ToCp1252("en su lugar hay una carpeta"));
  }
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

// Removes the temporary files that a run killed before its rename phase left in the target. The
// caller holds the target's lock, so no run that is still going owns them, and has finished the
// put-back of a run killed while renaming, so none of them is still needed.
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
    if (IsTemporaryName(e->d_name) &&
        fstatat(target_fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      unlinkat(target_fd, e->d_name, 0);
  }
  closedir(dir);
}

// Finishes the put-back of a run that was killed while it renamed files into place, from its
// journal: the target ends as it was before that run, or wholly new when every file was placed.
// Raises, and leaves everything for a later run, when that cannot be done.
void FinishKilledRun(int target_fd, Folders& folders, const std::string& archive,
                     const std::string& target) {
  const std::string journal = Utf8ToCp1252((fs::path(target) / kJournalName).string());
  std::vector<Placement> placements;
  switch (ReadJournal(target_fd, placements)) {
    case JournalState::kNone:
      return;
    case JournalState::kUnfinished:  // cut before its first rename: its files are leftovers
      break;
    case JournalState::kDamaged:
      Fail(kErrPathFileAccess, archive,
           journal + Utf8ToCp1252(": no es el diario de una extracción de este usuario; "
                                  "examínelo y bórrelo a mano"));
    case JournalState::kWhole:
      if (const std::string left = SettleRenames(target_fd, folders, placements); !left.empty())
        Fail(kErrPathFileAccess, archive,
             journal + Utf8ToCp1252(": no se pudo terminar la extracción interrumpida: " + left));
      break;
  }
  if (!RemoveJournal(target_fd))
    Fail(kErrPathFileAccess, archive, journal + ": " + std::strerror(errno));
}

// Writes the data of `entry` to a new temporary file in the target, no more and no less than its
// declared size. Not synced here: the caller syncs every file of the archive at once.
void WriteTemporary(zip_t* za, const std::string& archive, int target_fd, Entry& entry,
                    std::vector<char>& buffer) {
  const std::string quoted = entry.Quoted();
  const int fd = openat(target_fd, TemporaryName(entry.index, false).c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  // A name already there is not this run's: it is never removed.
  if (fd < 0) Fail(kErrPathFileAccess, archive, quoted + ": " + std::strerror(errno));
  entry.written = true;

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
    if (const int err =
            platform::os::WriteAll(fd, std::string_view(buffer.data(), static_cast<size_t>(n))))
      close_and_fail(std::strerror(err));
  }
  if (written != entry.size) close_and_fail("tiene menos datos de los que declara");
  // fchmod, unlike open, is not narrowed by the umask: the mode is exactly the masked one.
  if (fchmod(fd, entry.mode) != 0) close_and_fail(std::strerror(errno));
  if (close(fd) != 0) Fail(kErrPathFileAccess, archive, quoted + ": " + std::strerror(errno));
}

// Renames every written file into place, relative to descriptors of its folder. The journal that
// lists them is written first; the file a place held is given a second name (or moved there where
// the file system cannot link) before the new one takes the place, so that when a rename fails, or
// the run is killed, every place can get its former file back, or lose the new one it did not
// have. Returns the journal's list; the temporary files are then the journal's, not the entries'.
std::vector<Placement> PlaceAll(std::vector<Entry>& entries, const std::string& archive,
                                int target_fd, Folders& folders) {
  std::vector<Placement> placements;
  std::map<uint64_t, const Entry*> by_index;
  for (const Entry& entry : entries) {
    if (entry.folder) continue;
    std::string where;
    const int fd = folders.Open(ParentOf(entry.relative), false, &where);
    if (fd < 0) Fail(kErrPathFileAccess, archive, entry.Quoted() + ": " + std::strerror(errno));
    struct stat st;
    placements.push_back(
        {entry.index, entry.relative,
         fstatat(fd, LeafOf(entry.relative).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0});
    by_index[entry.index] = &entry;
  }
  if (const int err = WriteJournal(target_fd, placements))
    Fail(kErrPathFileAccess, archive, std::string(kJournalName) + ": " + std::strerror(err));
  for (Entry& entry : entries) entry.written = false;
  try {
    for (const Placement& p : placements) {
      const std::string where = by_index[p.index]->Quoted() + ": ";
      const int fd = folders.Open(ParentOf(p.relative), false);
      if (fd < 0) Fail(kErrPathFileAccess, archive, where + std::strerror(errno));
      const std::string leaf = LeafOf(p.relative);
      if (p.had_old) {
        const std::string former = TemporaryName(p.index, true);
        // linkat without AT_SYMLINK_FOLLOW names a link itself, never what it points to.
        if (linkat(fd, leaf.c_str(), target_fd, former.c_str(), 0) != 0 &&
            renameat(fd, leaf.c_str(), target_fd, former.c_str()) != 0)
          Fail(kErrPathFileAccess, archive, where + std::strerror(errno));
      }
      if (renameat(target_fd, TemporaryName(p.index, false).c_str(), fd, leaf.c_str()) != 0)
        Fail(kErrPathFileAccess, archive, where + std::strerror(errno));
    }
  } catch (...) {
    std::string left = SettleRenames(target_fd, folders, placements);
    if (left.empty()) {
      if (RemoveJournal(target_fd)) throw;
      left = std::string(kJournalName) + ": " + std::strerror(errno);
    }
    // What stays is the journal's: the next run into the folder finishes the put-back.
    try {
      throw;
    } catch (const platform::Error& e) {
      throw platform::Error(e.Number(), e.Source(),
                            e.Description() + Utf8ToCp1252("; queda por deshacer: " + left));
    }
  }
  return placements;
}

// Syncs the folder `relative` under the target, so that the names renamed into it survive a crash.
void SyncFolder(Folders& folders, const std::string& relative, const std::string& archive) {
  std::string where;
  const int fd = folders.Open(relative, false, &where);
  if (fd < 0 || fsync(fd) != 0)
    Fail(kErrPathFileAccess, archive,
         Utf8ToCp1252((relative.empty() ? "." : relative) + ": " + std::strerror(errno)));
}

// Removes the new files of a run that failed before its rename phase.
void RemoveTemporaries(const std::vector<Entry>& entries, int target_fd) {
  for (const Entry& entry : entries)
    if (entry.written) unlinkat(target_fd, TemporaryName(entry.index, false).c_str(), 0);
}

// The open target folder, locked for the run: one extraction into a folder at a time, so that a
// run never takes another's work files for leftovers of a killed one.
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

// Opens the archive with every consistency check of libzip (each local header against the
// central directory, entries that overlap, an archive cut short). Those checks also refuse a name
// that two entries share, which tools that append a changed file make: such an archive, once it
// passed all the others, is opened again without that one, on the same open file, and the later
// entry of the name wins (see Examine).
zip_t* OpenArchive(const std::string& archive) {
  std::FILE* file = std::fopen(archive.c_str(), "rbe");
  if (!file)
    Fail(errno == ENOENT ? kErrFileNotFound : kErrPathFileAccess, archive, std::strerror(errno));
  zip_error_t ze;
  zip_error_init(&ze);
  zip_source_t* source = zip_source_filep_create(file, 0, -1, &ze);
  if (!source) std::fclose(file);
  zip_t* za = nullptr;
  if (source) za = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &ze);
  if (source && !za && zip_error_code_zip(&ze) == ZIP_ER_EXISTS) {
    zip_error_fini(&ze);
    zip_error_init(&ze);
    za = zip_open_from_source(source, ZIP_RDONLY, &ze);
  }
  if (za) {
    zip_error_fini(&ze);
    return za;  // it owns the source now
  }
  if (source) zip_source_free(source);  // a failed opening leaves it to the caller
  const std::string why = zip_error_strerror(&ze);
  zip_error_fini(&ze);
  Fail(kErrPathFileAccess, archive, why);
}

}  // namespace

void ExtractAll(const std::string& archive, const std::string& target, bool keep_folders) {
  std::unique_ptr<zip_t, decltype(&zip_discard)> za(OpenArchive(archive), zip_discard);
  // The target itself is the caller's path; from it on, no name is followed.
  std::error_code ec;
  fs::create_directories(target, ec);
  if (ec) Fail(kErrPathFileAccess, archive, Utf8ToCp1252(target) + ": " + ec.message());
  LockedFolder locked(target, archive);
  Folders folders(locked.fd());
  FinishKilledRun(locked.fd(), folders, archive, target);
  RemoveLeftovers(locked.fd());

  std::vector<Entry> entries = Examine(za.get(), archive, keep_folders);
  CheckPlaces(entries, archive, folders);
  CheckRoom(entries, archive, locked.fd());
  std::vector<char> buffer(kBuffer);
  std::set<std::string> touched{""};  // folders whose names change, synced at the end
  std::vector<Placement> placements;
  try {
    for (Entry& entry : entries) {
      std::string where;
      if (folders.Open(entry.Folder(), true, &where) < 0)
        Fail(kErrPathFileAccess, archive,
             entry.Quoted() + ": \"" + Utf8ToCp1252(where) + "\": " + std::strerror(errno));
      for (std::string p = ParentOf(entry.relative); !p.empty() && touched.insert(p).second;
           p = ParentOf(p)) {
      }
      if (!entry.folder) WriteTemporary(za.get(), archive, locked.fd(), entry, buffer);
    }
    // One sync for every file written: their data is on the disk before any takes a place.
    if (syncfs(locked.fd()) != 0) Fail(kErrPathFileAccess, archive, std::strerror(errno));
    placements = PlaceAll(entries, archive, locked.fd(), folders);
  } catch (...) {
    RemoveTemporaries(entries, locked.fd());
    throw;
  }
  // Every new file holds its place: once that is on the disk, the files they replaced go, and
  // with them the journal. A kill before that leaves a journal that a later run completes.
  for (const std::string& p : touched) SyncFolder(folders, p, archive);
  for (const Placement& p : placements)
    if (p.had_old) unlinkat(locked.fd(), TemporaryName(p.index, true).c_str(), 0);
  if (!RemoveJournal(locked.fd()))
    Fail(kErrPathFileAccess, archive, std::string(kJournalName) + ": " + std::strerror(errno));
}

}  // namespace platform::zip
