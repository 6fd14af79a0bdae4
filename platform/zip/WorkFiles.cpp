// The names of an extraction's own work files. No entry may land in the target folder under one of
// them, so they never collide with an extracted file, and a later run removes only what is its own.
#include "platform/zip/WorkFiles.h"

#include <cstring>

namespace platform::zip::detail {
namespace {

constexpr const char* kPrefix = ".nuba-unzip-";
constexpr const char* kSuffix = ".tmp";
constexpr const char* kOldMark = "-old";

}  // namespace

std::string TemporaryName(uint64_t index, bool former) {
  return kPrefix + std::to_string(index) + (former ? kOldMark : "") + kSuffix;
}

bool IsTemporaryName(const std::string& name) {
  const size_t prefix = std::strlen(kPrefix), suffix = std::strlen(kSuffix);
  if (name.size() <= prefix + suffix || name.compare(0, prefix, kPrefix) != 0 ||
      name.compare(name.size() - suffix, suffix, kSuffix) != 0)
    return false;
  std::string middle = name.substr(prefix, name.size() - prefix - suffix);
  const size_t old = std::strlen(kOldMark);
  if (middle.size() > old && middle.compare(middle.size() - old, old, kOldMark) == 0)
    middle.resize(middle.size() - old);
  return !middle.empty() && middle.find_first_not_of("0123456789") == std::string::npos;
}

bool IsReservedName(const std::string& name) {
  return name == kJournalName || IsTemporaryName(name);
}

}  // namespace platform::zip::detail
