// One entry of a remote listing of the FTP client: its attribute flags, times, size and name.
#pragma once

#include <cstdint>
#include <string>

class cDirItem {
 public:
  bool ReadOnly = false;
  bool Hidden = false;
  bool System = false;
  bool Directory = false;
  bool Archive = false;
  bool Normal = false;
  bool Temporary = false;
  bool Compressed = false;
  bool Offline = false;
  // Date values: days since 1899-12-30 00:00 local time, the fraction the time of day.
  double CreationTime = 0;
  double LastAccessTime = 0;
  double LastWriteTime = 0;
  int32_t FileSize = 0;
  std::string Filename;
};
