// The rename phase's journal: a list of NUL-terminated fields (a header, then index, "0" or "1" and
// place for each file, then "end"), so that any name a file system holds can be listed. A journal
// without its end was cut by a kill before the first rename, and lists nothing that needs undoing.
#include "platform/zip/Journal.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <set>

#include "platform/os/Files.h"
#include "platform/zip/WorkFiles.h"

namespace platform::zip::detail {
namespace {

constexpr const char* kHeader = "nuba-unzip-journal 1";
constexpr const char* kEnd = "end";
// Far above what 100 000 entries' names take; a larger file is not a journal of ours.
constexpr off_t kMaxJournal = 256 << 20;

bool Exists(int folder_fd, const std::string& name) {
  struct stat st;
  return fstatat(folder_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// A place as a journal may list it: names under the target, none empty, "." or "..".
bool ValidPlace(const std::string& relative) {
  if (relative.empty()) return false;
  size_t start = 0;
  for (;;) {
    const size_t end = relative.find('/', start);
    const std::string name = relative.substr(start, end - start);
    if (name.empty() || name == "." || name == "..") return false;
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

}  // namespace

int WriteJournal(int target_fd, const std::vector<Placement>& placements) {
  std::string bytes = kHeader;
  bytes += '\0';
  for (const Placement& p : placements) {
    bytes += std::to_string(p.index) + '\0';
    bytes += p.had_old ? "1" : "0";
    bytes += '\0';
    bytes += p.relative + '\0';
  }
  bytes += kEnd;
  bytes += '\0';
  const int fd =
      openat(target_fd, kJournalName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  int err = 0;
  if (const int failed = platform::os::WriteAll(fd, bytes))
    err = failed;
  else if (fsync(fd) != 0)
    err = errno;
  if (close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && fsync(target_fd) != 0) err = errno;
  if (err != 0) unlinkat(target_fd, kJournalName, 0);
  return err;
}

JournalState ReadJournal(int target_fd, std::vector<Placement>& placements) {
  placements.clear();
  const int fd = openat(target_fd, kJournalName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? JournalState::kNone : JournalState::kDamaged;
  struct stat st;
  std::string bytes;
  bool read_whole = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
                    st.st_size <= kMaxJournal;
  if (read_whole) {
    bytes.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    read_whole = got == bytes.size();
  }
  close(fd);
  if (!read_whole) return JournalState::kDamaged;

  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t nul; (nul = bytes.find('\0', start)) != std::string::npos; start = nul + 1)
    fields.push_back(bytes.substr(start, nul - start));
  const std::string header = std::string(kHeader) + '\0';
  if (fields.empty() || fields.front() != kHeader)
    return header.compare(0, bytes.size(), bytes) == 0 && bytes.size() <= header.size()
               ? JournalState::kUnfinished
               : JournalState::kDamaged;
  // Only a whole journal lists places: one cut or damaged after some records lists none.
  const auto nothing = [&placements](JournalState state) {
    placements.clear();
    return state;
  };
  // Record by record: an index is digits, so "end" where a record would start is the end.
  for (size_t i = 1;; i += 3) {
    if (i >= fields.size()) return nothing(JournalState::kUnfinished);
    if (fields[i] == kEnd)
      return i + 1 == fields.size() && start == bytes.size() ? JournalState::kWhole
                                                             : nothing(JournalState::kDamaged);
    if (i + 2 >= fields.size()) return nothing(JournalState::kUnfinished);
    const std::string& index = fields[i];
    if (index.empty() || index.size() > 19 ||
        index.find_first_not_of("0123456789") != std::string::npos ||
        (fields[i + 1] != "0" && fields[i + 1] != "1") || !ValidPlace(fields[i + 2]))
      return nothing(JournalState::kDamaged);
    Placement p;
    p.index = std::stoull(index);
    p.had_old = fields[i + 1] == "1";
    p.relative = fields[i + 2];
    placements.push_back(std::move(p));
  }
}

std::string SettleRenames(int target_fd, Folders& folders,
                          const std::vector<Placement>& placements) {
  std::string failure;
  auto note = [&failure](const std::string& what) {
    if (failure.empty()) failure = what + ": " + std::strerror(errno);
  };
  // Every folder a name of this run changed in is synced before the step that cannot be undone
  // (dropping the replaced files going forward, the new files going back), so that what a later
  // run finds on the disk after a power cut is a state it can still settle.
  auto sync = [&](const std::set<std::string>& folders_to_sync) {
    for (const std::string& folder : folders_to_sync) {
      std::string where;
      const int fd = folders.Open(folder, false, &where);
      if (fd < 0) {
        if (errno != ENOENT) note(where);
      } else if (fsync(fd) != 0) {
        note(folder.empty() ? "." : folder);
      }
    }
  };
  std::set<std::string> changed{""};  // the target holds the work files
  bool forward = true;
  for (const Placement& p : placements)
    if (Exists(target_fd, TemporaryName(p.index, false))) forward = false;

  if (forward) {
    // Every new file is in place: only the files they replaced remain to drop, once the new
    // names are on the disk.
    for (const Placement& p : placements) changed.insert(ParentOf(p.relative));
    sync(changed);
    for (const Placement& p : placements)
      if (unlinkat(target_fd, TemporaryName(p.index, true).c_str(), 0) != 0 && errno != ENOENT)
        note(TemporaryName(p.index, true));
  } else {
    // Back to what the target held, last place first.
    for (auto it = placements.rbegin(); it != placements.rend(); ++it) {
      const std::string former = TemporaryName(it->index, true);
      const bool has_former = Exists(target_fd, former);
      const bool waiting = Exists(target_fd, TemporaryName(it->index, false));
      // Untouched (its new file still waits and nothing was moved), or already put back.
      if (!has_former && (waiting || it->had_old)) continue;
      std::string where;
      const int fd = folders.Open(ParentOf(it->relative), false, &where);
      if (fd < 0) {
        // A folder that is gone holds no new file to remove.
        if (errno != ENOENT || has_former) note(where);
        continue;
      }
      const std::string leaf = LeafOf(it->relative);
      if (has_former && waiting && Exists(fd, leaf)) {
        // The former file still holds its place: its second name is only dropped.
        if (unlinkat(target_fd, former.c_str(), 0) != 0) note(former);
      } else if (has_former) {
        if (renameat(target_fd, former.c_str(), fd, leaf.c_str()) != 0) note(it->relative);
      } else if (unlinkat(fd, leaf.c_str(), 0) != 0 && errno != ENOENT) {
        note(it->relative);  // a new file where there was none before
      }
      changed.insert(ParentOf(it->relative));
    }
    sync(changed);
    // The new files go last, and only once every place is back on the disk: while one waits, a
    // later run still knows that this put-back was not finished.
    if (failure.empty())
      for (const Placement& p : placements)
        if (unlinkat(target_fd, TemporaryName(p.index, false).c_str(), 0) != 0 && errno != ENOENT)
          note(TemporaryName(p.index, false));
  }
  sync({""});  // the work files' removals
  return failure;
}

bool RemoveJournal(int target_fd) {
  if (unlinkat(target_fd, kJournalName, 0) != 0 && errno != ENOENT) return false;
  return fsync(target_fd) == 0;
}

}  // namespace platform::zip::detail
