// Zip archives for the extraction tests, made by Debian's zip from real files, and the few byte
// edits that turn a sound archive into a hostile one.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace nuba_test {

// Writes each file of `files` (relative path with "/" -> bytes) under `folder`, making folders.
void WriteTree(const std::string& folder, const std::map<std::string, std::string>& files);

// Runs zip on everything under `folder` (names relative to it) into `archive`, with `options`
// before the archive's name ("-y" keeps links, "-P secret" enciphers, "-0" stores). Raises
// std::runtime_error when zip fails. The locale is C, so names are stored as their bytes.
void ZipFolder(const std::string& folder, const std::string& archive,
               const std::string& options = "");

// Zips the files `names` of `folder` (names relative to it) into `archive`, as entries in that
// order, with `options` as for ZipFolder. Raises std::runtime_error when zip fails.
void ZipFiles(const std::string& folder, const std::string& archive,
              const std::vector<std::string>& names, const std::string& options = "");

// Replaces every occurrence of `from` in the file by `to`, of the same length (an entry's name in
// its local header and in the central directory). Raises std::runtime_error when none is found.
void ReplaceInFile(const std::string& path, const std::string& from, const std::string& to);

// Makes every entry of the archive declare `size` bytes of data (in its local header and in the
// central directory), the data itself unchanged: the lie of a zip bomb. For archives of a few
// entries whose data holds no header signature; raises std::runtime_error when it finds none.
void DeclareSize(const std::string& archive, uint32_t size);

}  // namespace nuba_test
