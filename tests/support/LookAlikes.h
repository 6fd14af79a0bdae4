// Files that a person keeps beside a file the programs write, named the way temporaries once
// were or nearly are, and the leftover that a killed writer of that file leaves: the writers'
// tests plant both, write the file, and check that only the leftover went.
#pragma once

#include <string>
#include <vector>

namespace nuba_test {

// The look-alikes of `target`, full paths: `target` + ".backup", ".copia1", ".ABCDEF", ".a1B2c3",
// and names one character away from a temporary of `target`.
std::vector<std::string> LookAlikesOf(const std::string& target);

// Writes every look-alike of `target`, each holding its own name.
void PlantLookAlikes(const std::string& target);

// Whether every look-alike of `target` is still there with its own bytes; the missing or changed
// ones are named in `why`.
bool LookAlikesKept(const std::string& target, std::string& why);

// Writes a file of the form of a temporary of `target`, as one a killed writer left (no process
// holds it), and returns its path.
std::string PlantLeftover(const std::string& target);

}  // namespace nuba_test
