// Fuzz target: what an FTP server sends on its control connection (the greeting, multi-line and
// preliminary replies, the "257" folder, the "213" size, the "227"/"229" data addresses as
// replies) and in a listing (MLSD and LIST lines). The bytes reach the reply reader in pieces whose
// sizes the input's first byte chooses, as receives would cut them. Besides the sanitizers it
// checks that no reply beyond the reader's bound is ever taken and that what it reads is well
// formed.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/net/FtpConnection.h"
#include "platform/net/FtpReplyReader.h"

using platform::net::FtpEntry;
using platform::net::detail::FtpReply;
using platform::net::detail::FtpReplyReader;

namespace {

void ReadReplies(std::string_view bytes, size_t piece) {
  FtpReplyReader reader;
  size_t at = 0;
  for (;;) {
    FtpReply reply;
    const FtpReplyReader::Result result = reader.Next(reply);
    if (result == FtpReplyReader::Result::kReply) {
      if (reply.code < 100 || reply.code > 599) std::abort();
      if (reply.text.size() > FtpReplyReader::kLongestReply) std::abort();
      (void)platform::net::detail::QuotedFolder(reply);
      if (const auto size = platform::net::detail::SizeOfReply(reply); size && *size < 0)
        std::abort();
      continue;
    }
    if (result != FtpReplyReader::Result::kNeedMore || at >= bytes.size()) return;
    reader.Add(bytes.substr(at, piece));
    at += piece;
  }
}

void ReadListing(std::string_view bytes) {
  for (size_t start = 0; start < bytes.size();) {
    size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    FtpEntry entry;
    if (platform::net::detail::ParseMlsdLine(line, entry) && (entry.name.empty() || entry.size < 0))
      std::abort();
    if (platform::net::detail::ParseListLine(line, 1714989600, entry) &&
        (entry.name.empty() || entry.size < 0))
      std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = 1 + data[0] % 64 * 73;  // from a byte at a time to several kilobytes
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  ReadReplies(bytes, piece);
  ReadListing(bytes);
  return 0;
}
