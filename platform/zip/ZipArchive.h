// Extraction of a zip archive into a folder, on libzip. Every entry is examined before anything
// is written: no entry may land outside the target folder, through a link either, and an archive
// that cannot be extracted whole is refused as a whole.
#pragma once

#include <string>

namespace platform::zip {

// Extracts every entry of the archive `archive` into the folder `target` (created when missing).
// With `keep_folders` the archive's folders are recreated under `target`; without, folder names
// are dropped and every file lands in `target` itself (a later entry of the same name wins).
// Existing files are replaced without asking (a link in a file's place is replaced, never
// followed). `target` itself is the caller's path; every name under it is opened from the
// target's descriptor with no symbolic link followed. Extracted files get exactly the archive's
// permission bits without the group's and others' write bits (0644 when it records none); new
// folders 0755, narrowed by the umask. Every file is written under a temporary name in `target`
// (".nuba-unzip-<n>.tmp"), held to the size the archive declares for it and verified (CRC); once
// all are written they are synced together, and only then renamed into place under a journal
// (".nuba-unzip-journal.tmp", synced before the first rename); the file a place held keeps
// ".nuba-unzip-<n>-old.tmp" until the run succeeds, and the folders are synced after. One
// extraction into a folder runs at a time. Each first finishes what a run killed in its rename
// phase left, from its journal: every place gets back the file it held before that run (or loses
// the new one where it held none), or, when every new file was already in place, the replaced
// files are dropped; then it removes the temporary files that a run killed before its end left in
// `target`, and no other file. A journal it cannot read as its own, or a put-back it cannot
// finish, raises 75 and leaves everything for a later run.
//
// Refused before anything is written, with platform::Error 75: a damaged or truncated archive, an
// entry whose name is absolute or climbs out with "..", a symbolic link or other special file, an
// enciphered entry (no password is known), an entry whose name in `target` itself (the file, or
// its first folder when folders are kept) has the form of the extraction's work files, an entry
// whose way under `target` passes a symbolic link or a name that is not a folder, a file whose
// place holds a folder, more than 100 000 entries, files that declare more than 1000 times the
// archive's size (beyond 64 MiB), or more than the free space of `target`'s file system with a
// margin. A missing archive raises 53. A read or write failure, or an entry whose data is longer
// or shorter than it declares, raises 75 and leaves the files of `target` as they were: a file
// already renamed into place gets its former file back (folders it created may remain). Entry
// names marked or valid as UTF-8 are taken so; any other name is read as Windows-1252.
// Descriptions are Windows-1252 and name the archive and the entry.
void ExtractAll(const std::string& archive, const std::string& target, bool keep_folders);

}  // namespace platform::zip
