// Base64 encoder and decoder on lookup tables: two output characters per 12 input bits when
// encoding, one pre-shifted 24-bit contribution per input character when decoding.
#include "common/Base64.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "platform/Error.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t kGroupsPerLine = 18;  // 72 characters, then CR LF

// Two alphabet characters for each 12-bit value, first character in the low byte of the pair.
constexpr std::array<std::array<char, 2>, 4096> MakePairs() {
  std::array<std::array<char, 2>, 4096> t{};
  for (size_t v = 0; v < 4096; ++v) t[v] = {kAlphabet[v >> 6], kAlphabet[v & 63]};
  return t;
}
constexpr auto kPairs = MakePairs();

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

inline char* PutGroup(char* out, uint32_t w) {
  std::memcpy(out, kPairs[w >> 12].data(), 2);
  std::memcpy(out + 2, kPairs[w & 0xFFF].data(), 2);
  return out + 4;
}

inline uint32_t Bytes3(const unsigned char* p) {
  return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
}

// Writes every "+" of out as "%2B", growing out in place from its end.
void EscapePlus(std::string& out) {
  size_t plus = 0;
  for (char c : out) plus += (c == '+');
  if (plus == 0) return;
  size_t src = out.size();
  out.resize(out.size() + 2 * plus);
  char* p = out.data();
  size_t dst = out.size();
  while (plus > 0) {
    // Copy the run after the last "+" before src, then write its escape.
    const char* hit = static_cast<const char*>(memrchr(p, '+', src));
    size_t run = src - (hit - p) - 1;
    dst -= run;
    std::memmove(p + dst, hit + 1, run);
    dst -= 3;
    std::memcpy(p + dst, "%2B", 3);
    src = hit - p;
    --plus;
  }
}

}  // namespace

std::string Base64::Encode(std::string_view sString) const {
  const size_t n = sString.size();
  const size_t groups = (n + 2) / 3;
  std::string out(4 * groups + 2 * (groups / kGroupsPerLine), '\0');
  const auto* in = reinterpret_cast<const unsigned char*>(sString.data());
  char* o = out.data();

  const size_t full = n / 3;  // groups without appended zero bytes
  size_t g = 0;
  for (; g + kGroupsPerLine <= full; g += kGroupsPerLine) {
    for (size_t k = 0; k < kGroupsPerLine; ++k) o = PutGroup(o, Bytes3(in + 3 * (g + k)));
    *o++ = '\r';
    *o++ = '\n';
  }
  for (; g < full; ++g) o = PutGroup(o, Bytes3(in + 3 * g));

  const size_t pad = groups * 3 - n;  // zero bytes appended: 0, 1 or 2
  if (pad > 0) {
    unsigned char last[3] = {in[3 * full], 0, 0};
    if (pad == 1) last[1] = in[3 * full + 1];
    o = PutGroup(o, Bytes3(last));
    o[-1] = '=';
    if (pad == 2) o[-2] = '=';
  }
  if (pad > 0 && groups % kGroupsPerLine == 0) {  // the padded group ended a line
    *o++ = '\r';
    *o++ = '\n';
  }
  EscapePlus(out);
  return out;
}

std::string Base64::Decode(std::string_view sString) const {
  // Drop CR and LF; most bodies hold none, and are then read in place.
  if (sString.empty()) return {};
  std::string compact;
  std::string_view text = sString;
  if (std::memchr(text.data(), '\r', text.size()) || std::memchr(text.data(), '\n', text.size())) {
    compact.reserve(text.size());
    for (char c : text)
      if (c != '\r' && c != '\n') compact.push_back(c);
    text = compact;
  }
  if (text.size() % 4 != 0)
    throw platform::Error(platform::kErrUserDefined, "MyDecode",
                          "Input string is not valid Base64.");

  size_t pad = 0;
  if (text.find("==") != std::string_view::npos)
    pad = 2;
  else if (text.find('=') != std::string_view::npos)
    pad = 1;

  std::string out(text.size() / 4 * 3, '\0');
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  for (size_t i = 0; i < text.size(); i += 4, o += 3) {
    uint32_t w =
        kDecode[0][in[i]] | kDecode[1][in[i + 1]] | kDecode[2][in[i + 2]] | kDecode[3][in[i + 3]];
    o[0] = static_cast<unsigned char>(w >> 16);
    o[1] = static_cast<unsigned char>(w >> 8);
    o[2] = static_cast<unsigned char>(w);
  }
  out.resize(out.size() - pad);
  return out;
}
