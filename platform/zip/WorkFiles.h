// The names of an extraction's own work files in its target folder: the new file of each entry,
// the file it replaces while the run lasts, and the journal of the rename phase.
#pragma once

#include <cstdint>
#include <string>

namespace platform::zip::detail {

// The journal that lists, while files are renamed into place, every place and its work files, so
// that a later run can finish the put-back of a run that was killed in the middle.
inline constexpr const char* kJournalName = ".nuba-unzip-journal.tmp";

// ".nuba-unzip-<index>.tmp" for the new file of entry `index`, ".nuba-unzip-<index>-old.tmp" for
// the file it replaces (`former`).
std::string TemporaryName(uint64_t index, bool former);

// Whether `name` has the form of a new or a replaced file's work name (not the journal).
bool IsTemporaryName(const std::string& name);

// Whether no entry may take `name` in the target folder itself: a work name or the journal.
bool IsReservedName(const std::string& name);

}  // namespace platform::zip::detail
