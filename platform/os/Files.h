// The program folder and the few file operations the programs use beyond std::filesystem.
#pragma once

#include <string>

namespace platform::os {

// The folder of the running executable (no trailing slash), unless a test set another.
const std::string& ProgramFolder();
void SetProgramFolder(std::string folder);  // empty restores the executable's folder

// Moves a completely written file into place as `path`: its data are synced to disk, it is
// renamed over `path` (one step: a reader sees the old file or the new one, never part of one),
// and the folder is synced so the new name survives a crash. Raises platform::Error.
void CommitFile(const std::string& written, const std::string& path);

// Gives a file the run bits (u+x, and g+x, o+x where it is readable by them).
void MakeExecutable(const std::string& path);

}  // namespace platform::os
