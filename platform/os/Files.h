// The program folder and the few file operations the programs use beyond std::filesystem.
#pragma once

#include <string>

namespace platform::os {

// The folder of the running executable (no trailing slash), unless a test set another.
const std::string& ProgramFolder();
void SetProgramFolder(std::string folder);  // empty restores the executable's folder

// Gives a file the run bits (u+x, and g+x, o+x where it is readable by them).
void MakeExecutable(const std::string& path);

}  // namespace platform::os
