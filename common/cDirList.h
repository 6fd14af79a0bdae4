// The listing of the FTP client: the entries in the server's order, each also reachable by its
// file name.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "common/cDirItem.h"

class cDirList {
 public:
  // File attribute bits of the original platform, as the listing reports them.
  enum Atributo : int32_t {
    kReadOnly = 0x1,
    kHidden = 0x2,
    kSystem = 0x4,
    kDirectory = 0x10,
    kArchive = 0x20,
    kNormal = 0x80,
    kTemporary = 0x100,
    kCompressed = 0x800,
    kOffline = 0x1000,
  };

  // Adds an entry under the key `sFilename` and returns it; a name already present raises the
  // collection's duplicate-key error (457).
  cDirItem& Add(int32_t lAttrib, double dtCreationTime, double dtLastAccessTime,
                double dtLastWriteTime, int32_t lFileSize, const std::string& sFilename);
  // Empties the listing.
  void Clear();
  // The entry at a position counted from 1, or under a file name; neither raises error 5.
  const cDirItem& Item(int32_t Index) const;
  const cDirItem& Item(const std::string& Index) const;
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  // Enumeration over the entries, in order.
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  std::deque<cDirItem> items_;  // a deque: the references Add returns stay valid
};
