// The journal of an extraction's rename phase: written durably in the target before the first file
// is renamed into place, it lets the run itself, or a later one when it was killed, bring the
// target back to what it held before, or forward to the whole new set when every file was placed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/zip/Folders.h"

namespace platform::zip::detail {

// One file renamed into place: the entry's index (which names its work files, WorkFiles.h), its
// place relative to the target ("/" between names), and whether that place held a file before.
struct Placement {
  uint64_t index = 0;
  std::string relative;
  bool had_old = false;
};

// Creates the journal in the target listing `placements`, synced with the target folder before it
// returns. 0, or the errno of what failed (no journal is then left).
int WriteJournal(int target_fd, const std::vector<Placement>& placements);

enum class JournalState {
  kNone,        // no journal: no run was killed while renaming
  kUnfinished,  // a run was killed while writing it, so before its first rename
  kWhole,       // `placements` holds what it lists
  kDamaged,     // not a journal of this program's user, or not of its form
};
// `placements` is left empty unless the journal is whole.
JournalState ReadJournal(int target_fd, std::vector<Placement>& placements);

// Brings the places of `placements` to a whole state from what the work files show: when no new
// file waits under its work name, every one is in place and the replaced files are dropped;
// otherwise every place gets back the file it held (or loses the new one where it held none) and
// the new files are removed. Safe to repeat after a kill in the middle. The folders it changed are
// synced. "" when done, else what could not be done (UTF-8); the work files then stay as they are,
// for a later run to finish.
std::string SettleRenames(int target_fd, Folders& folders,
                          const std::vector<Placement>& placements);

// Removes the journal, and syncs the target so that its end survives a crash. False when it stays.
bool RemoveJournal(int target_fd);

}  // namespace platform::zip::detail
