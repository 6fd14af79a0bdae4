// Zip extraction on libzip: a first pass that examines every entry, a second that writes each file
// under a temporary name beside its place, and a last one that renames them all into place.
#include "platform/zip/ZipArchive.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/Error.h"
#include "platform/os/Encoding.h"

namespace platform::zip {
namespace {

namespace fs = std::filesystem;
using platform::os::Utf8ToCp1252;

constexpr const char* kSource = "Unzip";
// Read size of one entry's data: large enough that inflating, not calling, sets the pace.
constexpr size_t kBuffer = 1 << 20;
// Permission bits of a file whose archive records none (made on another system).
constexpr mode_t kDefaultMode = 0644;

[[noreturn]] void Fail(long number, const std::string& archive, const std::string& detail) {
  throw platform::Error(number, kSource, Utf8ToCp1252(archive) + ": " + detail);
}

// One entry to write: where it goes under the target and with which permission bits.
struct Entry {
  zip_uint64_t index = 0;
  std::string name;      // as the archive holds it, UTF-8, for messages
  fs::path destination;  // the file's place
  mode_t mode = kDefaultMode;
  bool folder = false;  // an empty folder to make, when folders are kept
  fs::path temporary;   // written there first; empty until created
};

// The entry name as UTF-8: a name that is valid UTF-8 (so also one marked as such) stays, any
// other is read as Windows-1252, the code page in which the school's programs write names.
std::string NameOf(zip_t* za, zip_uint64_t i) {
  const char* raw = zip_get_name(za, i, ZIP_FL_ENC_RAW);
  std::string name = raw ? raw : "";
  return platform::os::IsUtf8(name) ? name : platform::os::Cp1252ToUtf8(name);
}

// The name's components, "/" and "\" both separating; empty and "." components dropped. False
// for a name that is absolute (also "C:...") or holds "..": it could land outside the target.
bool SafeComponents(const std::string& name, std::vector<std::string>& parts) {
  if (!name.empty() && (name[0] == '/' || name[0] == '\\')) return false;
  if (name.size() >= 2 && name[1] == ':') return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos) end = name.size();
    std::string part = name.substr(start, end - start);
    if (part == "..") return false;
    if (!part.empty() && part != ".") parts.push_back(part);
    start = end + 1;
  }
  return true;
}

// Examines every entry and lists the files to write. Raises for the first entry refused.
std::vector<Entry> Examine(zip_t* za, const std::string& archive, const fs::path& target,
                           bool keep_folders) {
  std::vector<Entry> entries;
  const zip_int64_t count = zip_get_num_entries(za, 0);
  for (zip_int64_t n = 0; n < count; ++n) {
    const auto i = static_cast<zip_uint64_t>(n);
    Entry entry;
    entry.index = i;
    entry.name = NameOf(za, i);
    const std::string quoted = "entry \"" + Utf8ToCp1252(entry.name) + "\"";
    std::vector<std::string> parts;
    if (!SafeComponents(entry.name, parts))
      Fail(kErrPathFileAccess, archive, quoted + " would land outside the target folder");

    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, i, 0, &st) != 0)
      Fail(kErrPathFileAccess, archive, quoted + ": " + zip_strerror(za));
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
      Fail(kErrPathFileAccess, archive, quoted + " is enciphered and no password is known");

    const bool folder =
        !entry.name.empty() && (entry.name.back() == '/' || entry.name.back() == '\\');
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(za, i, 0, &opsys, &attributes) == 0 &&
        opsys == ZIP_OPSYS_UNIX) {
      const auto unix_mode = static_cast<mode_t>(attributes >> 16);
      const mode_t type = unix_mode & S_IFMT;
      if (type == S_IFLNK) Fail(kErrPathFileAccess, archive, quoted + " is a symbolic link");
      if (type != 0 && type != S_IFREG && type != S_IFDIR)
        Fail(kErrPathFileAccess, archive, quoted + " is not a regular file");
      if (unix_mode & 0777) entry.mode = unix_mode & 0777;
    }
    if (parts.empty() || (folder && !keep_folders)) continue;

    fs::path relative;
    if (keep_folders) {
      for (const std::string& part : parts) relative /= part;
    } else {
      relative = parts.back();
    }
    entry.destination = target / relative;
    entry.folder = folder;
    entries.push_back(std::move(entry));
  }
  return entries;
}

// Writes the data of `entry` to a new temporary file beside its place and syncs it.
void WriteTemporary(zip_t* za, const std::string& archive, Entry& entry,
                    std::vector<char>& buffer) {
  const std::string quoted = "entry \"" + Utf8ToCp1252(entry.name) + "\"";
  std::error_code ec;
  fs::create_directories(entry.destination.parent_path(), ec);
  if (ec) Fail(kErrPathFileAccess, archive, quoted + ": " + ec.message());

  std::string pattern =
      (entry.destination.parent_path() / ("." + entry.destination.filename().string() + ".XXXXXX"))
          .string();
  const int fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) Fail(kErrPathFileAccess, archive, quoted + ": " + std::strerror(errno));
  entry.temporary = pattern;

  auto close_and_fail = [&](const std::string& why) {
    close(fd);
    Fail(kErrPathFileAccess, archive, quoted + ": " + why);
  };
  std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file(zip_fopen_index(za, entry.index, 0),
                                                          zip_fclose);
  if (!file) close_and_fail(zip_strerror(za));
  for (;;) {
    // libzip checks the CRC when the data ends: a damaged entry fails here.
    const zip_int64_t n = zip_fread(file.get(), buffer.data(), buffer.size());
    if (n < 0) close_and_fail(zip_file_strerror(file.get()));
    if (n == 0) break;
    const char* p = buffer.data();
    auto left = static_cast<size_t>(n);
    while (left > 0) {
      const ssize_t w = write(fd, p, left);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) close_and_fail(std::strerror(w < 0 ? errno : EIO));
      p += w;
      left -= static_cast<size_t>(w);
    }
  }
  if (fchmod(fd, entry.mode) != 0 || fsync(fd) != 0) close_and_fail(std::strerror(errno));
  if (close(fd) != 0) Fail(kErrPathFileAccess, archive, quoted + ": " + std::strerror(errno));
}

void RemoveTemporaries(const std::vector<Entry>& entries) {
  for (const Entry& entry : entries)
    if (!entry.temporary.empty()) unlink(entry.temporary.c_str());
}

}  // namespace

void ExtractAll(const std::string& archive, const std::string& target, bool keep_folders) {
  int error = 0;
  std::unique_ptr<zip_t, decltype(&zip_discard)> za(
      zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error), zip_discard);
  if (!za) {
    zip_error_t ze;
    zip_error_init_with_code(&ze, error);
    const std::string why = zip_error_strerror(&ze);
    zip_error_fini(&ze);
    Fail(error == ZIP_ER_NOENT ? kErrFileNotFound : kErrPathFileAccess, archive, why);
  }
  std::error_code ec;
  fs::create_directories(target, ec);
  if (ec) Fail(kErrPathFileAccess, archive, Utf8ToCp1252(target) + ": " + ec.message());

  std::vector<Entry> entries = Examine(za.get(), archive, fs::path(target), keep_folders);
  std::vector<char> buffer(kBuffer);
  try {
    for (Entry& entry : entries) {
      if (!entry.folder) {
        WriteTemporary(za.get(), archive, entry, buffer);
      } else if (fs::create_directories(entry.destination, ec); ec) {
        Fail(kErrPathFileAccess, archive,
             "entry \"" + Utf8ToCp1252(entry.name) + "\": " + ec.message());
      }
    }
    for (Entry& entry : entries) {
      if (entry.folder) continue;
      // A later entry of the same place replaces the earlier one, as in the archive's order.
      if (rename(entry.temporary.c_str(), entry.destination.c_str()) != 0)
        Fail(kErrPathFileAccess, archive,
             "entry \"" + Utf8ToCp1252(entry.name) + "\": " + std::strerror(errno));
      entry.temporary.clear();
    }
  } catch (...) {
    RemoveTemporaries(entries);
    throw;
  }
}

}  // namespace platform::zip
