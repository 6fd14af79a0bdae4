// Reading FTP replies, "257" folders and MLSD lines from bytes of the server.
#include "platform/net/FtpReplyReader.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <iterator>
#include <vector>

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

// Seconds since 1970 UTC of a calendar moment; 0 when a part is out of its range.
int64_t UtcSeconds(int year, int month, int day, int hour, int minute, int second = 0) {
  if (year < 1970 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 ||
      hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 60)
    return 0;
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return static_cast<int64_t>(timegm(&t));
}

// "YYYYMMDDHHMMSS" (a fraction may follow) as seconds since 1970 UTC; 0 when it does not read.
int64_t MlsdTime(std::string_view value) {
  if (value.size() < 14 || !AllDigits(value.substr(0, 14))) return 0;
  const auto part = [&](size_t at, size_t n) {
    return static_cast<int>(*Digits(value.substr(at, n)));
  };
  return UtcSeconds(part(0, 4), part(4, 2), part(6, 2), part(8, 2), part(10, 2), part(12, 2));
}

// The whitespace-separated words of a line, each with where it starts.
struct Word {
  std::string_view text;
  size_t at;
};
std::vector<Word> Words(std::string_view line) {
  std::vector<Word> words;
  for (size_t i = 0; i < line.size();) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) words.push_back({line.substr(start, i - start), start});
  }
  return words;
}

// "hh:mm" as hours and minutes.
bool ClockTime(std::string_view text, int& hour, int& minute) {
  if (text.size() != 5 || text[2] != ':' || !AllDigits(text.substr(0, 2)) ||
      !AllDigits(text.substr(3, 2)))
    return false;
  hour = static_cast<int>(*Digits(text.substr(0, 2)));
  minute = static_cast<int>(*Digits(text.substr(3, 2)));
  return true;
}

// The Unix form, as `ls -l` writes it: "drwxr-xr-x 2 owner group 4096 Dec 17 09:56 name", with a
// year in place of the time for an older entry. The owner and group may be missing or one word:
// the date (a month's name, a day, a time or a year) after the size is what is looked for.
bool ParseUnixListLine(std::string_view line, int64_t now, FtpEntry& entry) {
  static constexpr std::string_view kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                 "jul", "aug", "sep", "oct", "nov", "dec"};
  const std::vector<Word> w = Words(line);
  if (w.size() < 6 || w[0].text.size() < 10) return false;
  const char type = w[0].text[0];
  if (type != '-' && type != 'd' && type != 'l') return false;
  for (size_t i = 2; i + 3 < w.size(); ++i) {
    const std::string month = Lower(w[i].text);
    const auto found = std::find(std::begin(kMonths), std::end(kMonths), month);
    if (found == std::end(kMonths) || !AllDigits(w[i - 1].text) || !AllDigits(w[i + 1].text) ||
        w[i + 1].text.size() > 2)
      continue;
    const auto size = Digits(w[i - 1].text);
    if (!size) return false;
    const int mon = static_cast<int>(found - std::begin(kMonths)) + 1;
    const int day = static_cast<int>(*Digits(w[i + 1].text));
    int hour = 0, minute = 0, year = 0;
    if (ClockTime(w[i + 2].text, hour, minute)) {
      // Within the last half year: this year, unless that would be well ahead of now.
      std::tm today{};
      const std::time_t t = static_cast<std::time_t>(now);
      gmtime_r(&t, &today);
      year = today.tm_year + 1900;
      const int64_t at = UtcSeconds(year, mon, day, hour, minute);
      if (at > now + 2 * 86400) --year;
    } else if (w[i + 2].text.size() == 4 && AllDigits(w[i + 2].text)) {
      year = static_cast<int>(*Digits(w[i + 2].text));
    } else {
      continue;
    }
    // The name starts one blank after the time or year, and may hold blanks of its own.
    const size_t after = w[i + 2].at + w[i + 2].text.size() + 1;
    if (after >= line.size()) return false;
    std::string_view name = line.substr(after);
    if (type == 'l') name = name.substr(0, name.find(" -> "));  // the link, not its target
    if (name.empty() || name == "." || name == "..") return false;
    entry = FtpEntry{};
    entry.name = std::string(name);
    entry.directory = type == 'd';
    entry.size = *size;
    entry.modified = UtcSeconds(year, mon, day, hour, minute);
    return true;
  }
  return false;
}

// The DOS form of Windows servers: "12-17-26  09:56AM  <DIR>  name" or "12-17-2026  09:56PM  5
// name" (a two-digit year below 70 is of this century).
bool ParseDosListLine(std::string_view line, FtpEntry& entry) {
  const std::vector<Word> w = Words(line);
  if (w.size() < 4) return false;
  const std::string_view date = w[0].text, time = w[1].text;
  if ((date.size() != 8 && date.size() != 10) || date[2] != '-' || date[5] != '-' ||
      !AllDigits(date.substr(0, 2)) || !AllDigits(date.substr(3, 2)) || !AllDigits(date.substr(6)))
    return false;
  int hour = 0, minute = 0;
  if (time.size() != 7 || !ClockTime(time.substr(0, 5), hour, minute)) return false;
  const std::string half = Lower(time.substr(5));
  if ((half != "am" && half != "pm") || hour < 1 || hour > 12) return false;
  hour = hour % 12 + (half == "pm" ? 12 : 0);
  int year = static_cast<int>(*Digits(date.substr(6)));
  if (date.size() == 8) year += year < 70 ? 2000 : 1900;
  const bool folder = w[2].text == "<DIR>";
  const auto size = folder ? std::optional<int64_t>(0) : Digits(w[2].text);
  if (!size) return false;
  const std::string_view name = line.substr(w[3].at);
  if (name == "." || name == "..") return false;
  entry = FtpEntry{};
  entry.name = std::string(name);
  entry.directory = folder;
  entry.size = *size;
  entry.modified = UtcSeconds(year, static_cast<int>(*Digits(date.substr(0, 2))),
                              static_cast<int>(*Digits(date.substr(3, 2))), hour, minute);
  return true;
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

bool ParseListLine(std::string_view line, int64_t now, FtpEntry& entry) {
  return ParseUnixListLine(line, now, entry) || ParseDosListLine(line, entry);
}

}  // namespace platform::net::detail
