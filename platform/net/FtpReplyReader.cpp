// Reading FTP replies, "257" folders and MLSD lines from bytes of the server.
#include "platform/net/FtpReplyReader.h"

#include <algorithm>
#include <cctype>
#include <ctime>

namespace platform::net::detail {

namespace {

// The code of a reply line: its first three characters when they are digits, the first from 1
// to 5 (the five kinds of reply), else 0.
int CodeOf(std::string_view line) {
  if (line.size() < 3 || line[0] < '1' || line[0] > '5') return 0;
  int code = 0;
  for (size_t i = 0; i < 3; ++i) {
    if (line[i] < '0' || line[i] > '9') return 0;
    code = code * 10 + (line[i] - '0');
  }
  return code;
}

bool AllDigits(std::string_view s) {
  return !s.empty() &&
         std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// A count of digits that fits in 64 bits (at most 18 digits, which no file reaches).
std::optional<int64_t> Digits(std::string_view s) {
  if (!AllDigits(s) || s.size() > 18) return std::nullopt;
  int64_t n = 0;
  for (char c : s) n = n * 10 + (c - '0');
  return n;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// "YYYYMMDDHHMMSS" (a fraction may follow) as seconds since 1970 UTC; 0 when it does not read.
int64_t MlsdTime(std::string_view value) {
  if (value.size() < 14 || !AllDigits(value.substr(0, 14))) return 0;
  const auto part = [&](size_t at, size_t n) {
    return static_cast<int>(*Digits(value.substr(at, n)));
  };
  std::tm t{};
  t.tm_year = part(0, 4) - 1900;
  t.tm_mon = part(4, 2) - 1;
  t.tm_mday = part(6, 2);
  t.tm_hour = part(8, 2);
  t.tm_min = part(10, 2);
  t.tm_sec = part(12, 2);
  return static_cast<int64_t>(timegm(&t));
}

}  // namespace

void FtpReplyReader::Clear() {
  buffer_.clear();
  scanned_ = 0;
  partial_ = FtpReply{};
}

bool FtpReplyReader::NextLine(std::string& line, Result& fault) {
  // Only the bytes added since the last look are searched.
  const size_t end = buffer_.find('\n', scanned_);
  if (end == std::string::npos) {
    scanned_ = buffer_.size();
    fault = buffer_.size() > kLongestLine ? Result::kTooLong : Result::kNeedMore;
    return false;
  }
  if (end > kLongestLine) {
    fault = Result::kTooLong;
    return false;
  }
  line.assign(buffer_, 0, end);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  buffer_.erase(0, end + 1);
  scanned_ = 0;
  return true;
}

FtpReplyReader::Result FtpReplyReader::Next(FtpReply& reply) {
  std::string line;
  Result fault = Result::kNeedMore;
  while (NextLine(line, fault)) {
    if (partial_.code == 0) {
      const int code = CodeOf(line);
      if (code == 0) return Result::kMalformed;
      // "123-" opens a multi-line reply, which ends with a line "123 " (or "123" alone).
      if (line.size() > 3 && line[3] == '-') {
        partial_ = {code, std::move(line)};
        continue;
      }
      reply = {code, std::move(line)};
      return Result::kReply;
    }
    if (partial_.text.size() + 2 + line.size() > kLongestReply) return Result::kTooLong;
    partial_.text += "\r\n";
    partial_.text += line;
    if (CodeOf(line) == partial_.code && (line.size() == 3 || line[3] == ' ')) {
      reply = std::move(partial_);
      partial_ = FtpReply{};
      return Result::kReply;
    }
  }
  return fault;
}

std::optional<std::string> QuotedFolder(const FtpReply& reply) {
  const std::string& text = reply.text;
  const size_t open = text.find('"');
  if (reply.code != 257 || open == std::string::npos) return std::nullopt;
  std::string name;
  for (size_t i = open + 1; i < text.size(); ++i) {
    if (text[i] != '"') {
      name += text[i];
    } else if (i + 1 < text.size() && text[i + 1] == '"') {
      name += '"';
      ++i;
    } else {
      return name;
    }
  }
  return std::nullopt;  // the closing quote is missing
}

std::optional<int64_t> SizeOfReply(const FtpReply& reply) {
  if (reply.code != 213 || reply.text.size() < 4) return std::nullopt;
  std::string_view rest = std::string_view(reply.text).substr(4);
  const size_t end = std::min(rest.find_first_of(" \r\n"), rest.size());
  return Digits(rest.substr(0, end));
}

bool ParseMlsdLine(std::string_view line, FtpEntry& entry) {
  const size_t blank = line.find(' ');
  if (blank == std::string_view::npos || blank + 1 >= line.size()) return false;
  entry = FtpEntry{};
  entry.name = std::string(line.substr(blank + 1));
  const std::string_view facts = line.substr(0, blank);
  for (size_t start = 0; start < facts.size();) {
    size_t end = facts.find(';', start);
    if (end == std::string_view::npos) end = facts.size();
    const std::string_view fact = facts.substr(start, end - start);
    start = end + 1;
    const size_t eq = fact.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string key = Lower(fact.substr(0, eq));
    const std::string_view value = fact.substr(eq + 1);
    if (key == "type") {
      const std::string type = Lower(value);
      if (type == "cdir" || type == "pdir") return false;
      entry.directory = type == "dir";
    } else if (key == "size") {
      entry.size = Digits(value).value_or(0);
    } else if (key == "modify") {
      entry.modified = MlsdTime(value);
    }
  }
  return true;
}

}  // namespace platform::net::detail
