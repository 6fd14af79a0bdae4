// What an FTP server says, read from its bytes: replies taken from the control connection as they
// arrive (RFC 959 lines, multi-line replies), the folder of a "257" reply and the entries of an
// MLSD or a LIST listing. Every length is bounded, so a server that never ends a line or a reply
// costs a bounded amount of memory and time. No I/O here: the control channel feeds the reader.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/net/FtpConnection.h"

namespace platform::net::detail {

// One reply of the server: its three-digit code (0 when none came) and its whole text.
struct FtpReply {
  int code = 0;
  std::string text;  // every line, joined with CR LF, without the last line end
  bool Positive() const { return code >= 200 && code < 400; }
};

class FtpReplyReader {
 public:
  // Bounds of what one reply may hold. A line holds at most a path and its quoting; a reply of
  // several lines (a greeting, a feature list) stays far below its bound.
  static constexpr size_t kLongestLine = 8 * 1024;
  static constexpr size_t kLongestReply = 64 * 1024;

  enum class Result {
    kNeedMore,   // no whole reply yet: add the next bytes
    kReply,      // a whole reply was taken
    kMalformed,  // a line that is not an FTP reply
    kTooLong,    // a line or a reply beyond its bound
  };

  // Bytes received, in order. Feed them only after Next gave kNeedMore, so the buffer holds at
  // most one line and one receive.
  void Add(std::string_view bytes) { buffer_.append(bytes); }
  // Takes the next whole reply into `reply`. After kMalformed or kTooLong the reader is unusable
  // until Clear.
  Result Next(FtpReply& reply);
  void Clear();

 private:
  bool NextLine(std::string& line, Result& fault);

  std::string buffer_;  // received bytes not yet taken as lines
  size_t scanned_ = 0;  // bytes at the front of buffer_ already searched for a line end
  FtpReply partial_;    // a multi-line reply being read (code 0 when none)
};

// The folder named by a "257" reply (PWD): the text between its first quote and the quote that
// closes it, a doubled quote standing for one. Nothing when the reply names none.
std::optional<std::string> QuotedFolder(const FtpReply& reply);

// The byte count of a "213" reply (SIZE); nothing when it is not a number that fits.
std::optional<int64_t> SizeOfReply(const FtpReply& reply);

// One MLSD line, "fact=value;fact=value; name", as an entry; false for the folder itself and its
// parent, and for a line without a name. Facts that do not read are left at their defaults.
bool ParseMlsdLine(std::string_view line, FtpEntry& entry);

// One line of a LIST reply, for a server without MLSD, in either form that servers write: the
// Unix one of `ls -l` (vsftpd and most others) or the DOS one of Windows servers. False for a line
// that is neither (a "total" line, say) and for the folder itself and its parent. Times are read
// as UTC; a Unix time without a year is of the year that puts it not after `now` (seconds since
// 1970 UTC), give or take two days. A link is listed under its own name, as a file.
bool ParseListLine(std::string_view line, int64_t now, FtpEntry& entry);

}  // namespace platform::net::detail
