// Base64 encoder and decoder on lookup tables built at compile time: two output characters (already
// escaped) per 12 input bits when encoding, one pre-shifted 6-bit value per character when
// decoding.
#include "common/Base64.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "platform/Error.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t kGroupsPerLine = 18;  // 72 characters, then CR LF

static_assert(std::endian::native == std::endian::little, "the pair table is laid out for it");

// The same two characters as written to the query string ("+" as "%2B"), first in the low byte,
// with their length (2 to 6) in the top byte: one 8-byte store and one add place a pair, whatever
// it holds, so the encoder's loop has no branch that random input could mispredict.
constexpr std::array<uint64_t, 4096> MakeEscapedPairs() {
  std::array<uint64_t, 4096> t{};
  for (size_t v = 0; v < 4096; ++v) {
    uint64_t bytes = 0;
    int len = 0;
    for (char c : {kAlphabet[v >> 6], kAlphabet[v & 63]}) {
      for (char b : c == '+' ? std::string_view("%2B") : std::string_view(&c, 1))
        bytes |= uint64_t{static_cast<unsigned char>(b)} << (8 * len++);
    }
    t[v] = bytes | (uint64_t(len) << 56);
  }
  return t;
}
constexpr auto kEscapedPairs = MakeEscapedPairs();

// For each byte value, its 6-bit value shifted into place for character 0..3 of a group; bytes that
// are not in the alphabet give 0.
constexpr std::array<std::array<uint32_t, 256>, 4> MakeDecode() {
  std::array<std::array<uint32_t, 256>, 4> t{};
  for (uint32_t v = 0; v < 64; ++v) {
    auto c = static_cast<unsigned char>(kAlphabet[v]);
    t[0][c] = v << 18;
    t[1][c] = v << 12;
    t[2][c] = v << 6;
    t[3][c] = v;
  }
  return t;
}
constexpr auto kDecode = MakeDecode();

// Writes one pair of characters, escaped; may store up to 8 bytes beyond the end that it gives.
inline char* PutPair(char* o, uint32_t twelve_bits) {
  uint64_t entry = kEscapedPairs[twelve_bits];
  std::memcpy(o, &entry, 8);
  return o + (entry >> 56);
}

// Writes one character, "+" as "%2B".
inline char* PutEscaped(char* o, char c) {
  if (c != '+') {
    *o = c;
    return o + 1;
  }
  std::memcpy(o, "%2B", 3);
  return o + 3;
}

inline uint32_t Bytes3(const unsigned char* p) {
  return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
}

}  // namespace

std::string Base64::Encode(std::string_view sString) const {
  const size_t n = sString.size();
  const size_t groups = (n + 2) / 3;
  const size_t plain = 4 * groups + 2 * (groups / kGroupsPerLine);
  // Room for the plain output and the escapes of random bytes ("+" is one character in 64); grown
  // when a text holds more.
  std::string out(plain + plain / 16 + 16, '\0');
  const auto* in = reinterpret_cast<const unsigned char*>(sString.data());
  const auto* end = in + n;
  char* o = out.data();
  auto ensure = [&](size_t more) {
    size_t at = static_cast<size_t>(o - out.data());
    if (at + more > out.size()) {
      out.resize(std::max(out.size() * 3 / 2, at + more));
      o = out.data() + at;
    }
  };

  // Whole lines: 54 bytes give 72 characters, taken as 6 bytes (8 characters) at a time.
  const size_t full = n / 3;  // groups without appended zero bytes
  const size_t lines = full / kGroupsPerLine;
  const unsigned char* p = in;
  for (size_t line = 0; line < lines; ++line) {
    ensure(3 * 72 + 2 + 8);  // every character escaped, and PutPair's overshoot
    for (int k = 0; k < 9; ++k, p += 6) {
      uint64_t x;
      if (end - p >= 8) {
        std::memcpy(&x, p, 8);
        x = __builtin_bswap64(x);  // the six bytes from the top down
      } else {
        x = (uint64_t{Bytes3(p)} << 40) | (uint64_t{Bytes3(p + 3)} << 16);
      }
      o = PutPair(o, static_cast<uint32_t>(x >> 52));
      o = PutPair(o, static_cast<uint32_t>(x >> 40) & 0xFFF);
      o = PutPair(o, static_cast<uint32_t>(x >> 28) & 0xFFF);
      o = PutPair(o, static_cast<uint32_t>(x >> 16) & 0xFFF);
    }
    *o++ = '\r';
    *o++ = '\n';
  }

  // The groups of the last, short line, the padded one included.
  ensure(3 * 72 + 2 + 8);
  for (size_t g = lines * kGroupsPerLine; g < full; ++g, p += 3) {
    o = PutPair(o, Bytes3(p) >> 12);
    o = PutPair(o, Bytes3(p) & 0xFFF);
  }
  const size_t pad = groups * 3 - n;  // zero bytes appended: 0, 1 or 2
  if (pad > 0) {
    unsigned char last[3] = {p[0], 0, 0};
    if (pad == 1) last[1] = p[1];
    uint32_t w = Bytes3(last);
    for (char c : {kAlphabet[w >> 18], kAlphabet[(w >> 12) & 63],
                   pad == 1 ? kAlphabet[(w >> 6) & 63] : '=', '='})
      o = PutEscaped(o, c);
    if (groups % kGroupsPerLine == 0) {  // the padded group ended a line
      *o++ = '\r';
      *o++ = '\n';
    }
  }
  out.resize(static_cast<size_t>(o - out.data()));
  return out;
}

namespace {

// Writes the n characters at `in` to `w` without their CR and LF (`w` may be `in`); the new length.
size_t DropLineBreaks(const char* in, size_t n, char* w) {
  char* const start = w;
  for (size_t i = 0; i < n; ++i) {
    *w = in[i];
    w += in[i] != '\r' && in[i] != '\n';
  }
  return static_cast<size_t>(w - start);
}

bool HasLineBreaks(std::string_view text) {
  return std::memchr(text.data(), '\r', text.size()) || std::memchr(text.data(), '\n', text.size());
}

// Decodes `text` (no line breaks, a multiple of 4 long) into `o`, which has room for 3 bytes per 4
// characters and may be the text's own storage: each store lands below the characters still to
// be read. The length of the decoded bytes, the padding removed.
size_t DecodeGroups(std::string_view text, unsigned char* o) {
  if (text.size() % 4 != 0)
    throw platform::Error(platform::kErrUserDefined, "MyDecode",
                          "Input string is not valid Base64.");
  size_t pad = 0;
  if (text.find("==") != std::string_view::npos)
    pad = 2;
  else if (text.find('=') != std::string_view::npos)
    pad = 1;

  const size_t out_size = text.size() / 4 * 3;
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  auto group = [&](size_t i) {
    return kDecode[0][in[i]] | kDecode[1][in[i + 1]] | kDecode[2][in[i + 2]] |
           kDecode[3][in[i + 3]];
  };
  // Two groups at a time into one 8-byte store (six bytes used), while two spare bytes remain.
  size_t i = 0;
  for (; i + 8 <= text.size() && (i / 4 * 3) + 8 <= out_size; i += 8, o += 6) {
    uint64_t v = (uint64_t{group(i)} << 40) | (uint64_t{group(i + 4)} << 16);
    v = __builtin_bswap64(v);
    std::memcpy(o, &v, 8);
  }
  for (; i < text.size(); i += 4, o += 3) {
    uint32_t w = group(i);
    o[0] = static_cast<unsigned char>(w >> 16);
    o[1] = static_cast<unsigned char>(w >> 8);
    o[2] = static_cast<unsigned char>(w);
  }
  return out_size - pad;
}

}  // namespace

std::string Base64::Decode(std::string_view sString) const {
  // Drop CR and LF; most bodies hold none, and are then read in place.
  if (sString.empty()) return {};
  std::string compact;
  std::string_view text = sString;
  if (HasLineBreaks(text)) {
    compact.resize(text.size());
    compact.resize(DropLineBreaks(text.data(), text.size(), compact.data()));
    text = compact;
  }
  std::string out(text.size() / 4 * 3, '\0');
  out.resize(DecodeGroups(text, reinterpret_cast<unsigned char*>(out.data())));
  return out;
}

void Base64::DecodeInPlace(std::string& sString) const {
  if (HasLineBreaks(sString))
    sString.resize(DropLineBreaks(sString.data(), sString.size(), sString.data()));
  sString.resize(DecodeGroups(sString, reinterpret_cast<unsigned char*>(sString.data())));
}
