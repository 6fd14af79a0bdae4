// The FTP client's listing collection.
#include "common/cDirList.h"

#include <algorithm>
#include <cctype>

#include "platform/Error.h"

namespace {

// The collection's own error numbers.
constexpr long kErrClaveRepetida = 457;  // "This key is already associated with an element"

// Keys compare without regard to case, as the collection's keys always did.
bool MismaClave(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

[[noreturn]] void ErrorArgumento() {
  throw platform::Error(platform::kErrInvalidProcedureCall, "cDirList",
                        "Llamada a procedimiento o argumento no v\341lidos");
}

}  // namespace

cDirItem& cDirList::Add(int32_t lAttrib, double dtCreationTime, double dtLastAccessTime,
                        double dtLastWriteTime, int32_t lFileSize, const std::string& sFilename) {
  const bool repetida = std::any_of(items_.begin(), items_.end(), [&](const cDirItem& i) {
    return MismaClave(i.Filename, sFilename);
  });
  if (repetida)
    throw platform::Error(kErrClaveRepetida, "cDirList",
                          "Esta clave ya est\341 asociada a un elemento de esta colecci\363n");
  cDirItem item;
  item.ReadOnly = lAttrib & kReadOnly;
  item.Hidden = lAttrib & kHidden;
  item.System = lAttrib & kSystem;
  item.Directory = lAttrib & kDirectory;
  item.Archive = lAttrib & kArchive;
  item.Normal = lAttrib & kNormal;
  item.Temporary = lAttrib & kTemporary;
  item.Compressed = lAttrib & kCompressed;
  item.Offline = lAttrib & kOffline;
  item.CreationTime = dtCreationTime;
  item.LastAccessTime = dtLastAccessTime;
  item.LastWriteTime = dtLastWriteTime;
  item.FileSize = lFileSize;
  item.Filename = sFilename;
  items_.push_back(std::move(item));
  return items_.back();
}

void cDirList::Clear() { items_.clear(); }

const cDirItem& cDirList::Item(int32_t Index) const {
  if (Index < 1 || Index > Count()) ErrorArgumento();
  return items_[static_cast<size_t>(Index - 1)];
}

const cDirItem& cDirList::Item(const std::string& Index) const {
  for (const cDirItem& i : items_)
    if (MismaClave(i.Filename, Index)) return i;
  ErrorArgumento();
}
