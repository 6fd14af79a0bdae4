// The program folder and the few file operations the programs use beyond std::filesystem: run bits,
// new files written in full before anyone can take them as complete, and second names of a file.
#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace platform::os {

// The folder of the running executable (no trailing slash), unless a test set another.
const std::string& ProgramFolder();
void SetProgramFolder(std::string folder);  // empty restores the executable's folder

// Raises platform::Error 75, naming the program folder and why, when someone other than root and
// this process's user could change what it holds: the folder, or a folder above it up to "/",
// belongs to another user or can be written by its group or by others, by the rule the settings
// file and the publisher's key are checked by. The programs read their files and run executables
// from it, so whoever could change it would run code as the program's user.
void CheckProgramFolder();

// Gives a file the run bits (u+x, and g+x, o+x where it is readable by them).
void MakeExecutable(const std::string& path);

// Creates `path` as a new file holding `bytes` with exactly the permission bits `mode` (the umask
// does not narrow them), synced to the disk before it returns. A name already there, a link
// included, is never opened or replaced: the call fails. Raises platform::Error (5 with the
// system's reason, 76 when the folder is missing, 61 when the disk is full); a file it could not
// complete is removed.
void CreateNewFile(const std::string& path, std::string_view bytes, unsigned mode);

// Puts `bytes` under `path` so that the name holds either what it held before or all of `bytes`:
// a new file of a name of its own beside `path` (created as CreateNewFile does) is renamed over
// `path`, and the folder is synced. The file under `path` is then a new one, so nothing that had
// the former file open can change what it holds. Raises platform::Error; `path` is then unchanged.
// The temporaries that killed writers of `path` left beside it are removed first, as by
// RemoveLeftovers.
void WriteFileDurably(const std::string& path, std::string_view bytes, unsigned mode);

// Writes all of `bytes` to the open descriptor `fd`, going on after short writes and interrupts;
// the errno of a failure, or 0.
int WriteAll(int fd, std::string_view bytes);

// A file written piece by piece beside `path` (in the same folder, so that it can be renamed over
// `path`), created exclusively with mode 0600 under a name of its own (the folder of `path`, "."
// + the file name of `path` + ".nuba-tmp." + six letters or digits) and kept open; filled with
// Write (or, by a writer that needs a name, through Name). Commit syncs its data, renames it over
// `path` (one step: a reader sees the old file or the new one, never part of one) and syncs the
// folder so the new name survives a crash. Dropped without a Commit (a failed writer), it is
// removed, so that `path` keeps what it held and nothing is left beside it. Raises platform::Error
// (76 when the folder is missing, 61 when the disk is full). A writer that is killed cannot remove
// its file: the next writer of the same `path` does, before it creates its own. The file stays
// locked (flock) while its writer holds it, so a temporary of a writer that still runs, in this
// process or another, is left alone; no other file is ever touched.
class FileBeside {
 public:
  explicit FileBeside(std::string path);
  ~FileBeside();
  FileBeside(const FileBeside&) = delete;
  FileBeside& operator=(const FileBeside&) = delete;

  // The temporary file.
  const std::string& Name() const { return temporary_; }
  // Appends `bytes` to the file. Raises platform::Error (61 for a full disk, else 5 with the
  // system's reason).
  void Write(std::string_view bytes);
  // Moves the written file over `path`. Raises platform::Error; the temporary is then removed.
  void Commit();

 private:
  std::string path_;
  std::string temporary_;
  int fd_ = -1;
  bool committed_ = false;
};

// Opens `path` emptied, for appending (every write lands at the file's end as it is then, so a
// file emptied from outside while it is open takes the next write at its start), readable and
// writable by its owner only (0600) whatever the umask, also when an earlier run left a file of
// that name with a wider mode: logs hold personal data. Nothing is written through what someone
// put under the name: a symbolic link (dangling or not), a second name of another file (a hard
// link) or a file of another user (who could read it through a descriptor kept open) is removed,
// its target untouched, and a new file takes its place (`*replaced`, when
// given, is then true); a folder, a FIFO or a device is refused and left as it is, and so is a
// folder of `path` that is a symbolic link. Raises platform::Error: 75 for a refusal, naming the
// file and why; the system's error otherwise.
std::FILE* OpenPrivateFile(const std::string& path, bool* replaced = nullptr);

// Creates the folder `path` when it is missing (its parent must exist). Raises platform::Error 75,
// naming it, when its name holds anything but a folder: a symbolic link, to a folder or not, is
// never taken for the folder, since whoever made it would choose where the program writes.
void MakeFolder(const std::string& path);

// The bytes of the regular file `path`, read without following a link under its name and without
// waiting on a FIFO; nothing when there is no such file, something else is there, the file is not
// this user's own (another user could have put it there), or it holds more than `max_bytes`.
std::optional<std::string> ReadRegularFile(const std::string& path, size_t max_bytes);

// Removes what writers of `path` killed in the middle of a write left beside it: regular files of
// this user named exactly as the temporaries of WriteFileDurably and FileBeside are ("." + the
// file name of `path` + ".nuba-tmp." + six letters or digits) that no running writer holds. No
// other file is touched (a person's "foto.jpg.backup" or "foto.jpg.ABCDEF" beside "foto.jpg"
// stays), and nothing fails: a file that cannot be examined stays. Every durable writer calls it
// before it writes; a writer that does not always write (a copy that may be a second name instead)
// calls it itself.
void RemoveLeftovers(const std::string& path);

// Gives the file `existing` the second name `name` (a hard link). False when the file system
// cannot link or `name` exists; the caller then copies.
bool AddName(const std::string& existing, const std::string& name);

}  // namespace platform::os
