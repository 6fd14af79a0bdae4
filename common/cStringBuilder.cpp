// The string builder: a buffer lengthened by whole growth steps, with moves for insert and remove.
#include "common/cStringBuilder.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/Error.h"

namespace {

constexpr char kSource[] = "cStringBuilder";

[[noreturn]] void RaiseSubscript() {
  throw platform::Error(platform::kErrSubscriptOutOfRange, kSource,
                        "Sub\355ndice fuera del intervalo");
}

[[noreturn]] void RaiseInvalidCall() {
  throw platform::Error(platform::kErrInvalidProcedureCall, kSource,
                        "Llamada a procedimiento o argumento no v\341lidos");
}

// Windows-1252 letters folded to lower case, for the case-insensitive Find.
constexpr std::array<unsigned char, 256> MakeFold() {
  std::array<unsigned char, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = static_cast<unsigned char>(c);
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = static_cast<unsigned char>(c + 32);
  for (int c = 0xC0; c <= 0xDE; ++c)
    if (c != 0xD7) t[c] = static_cast<unsigned char>(c + 32);  // 0xD7 is the multiplication sign
  t[0x8A] = 0x9A;                                              // S caron
  t[0x8C] = 0x9C;                                              // OE
  t[0x8E] = 0x9E;                                              // Z caron
  t[0x9F] = 0xFF;                                              // Y diaeresis
  return t;
}
constexpr auto kFold = MakeFold();

}  // namespace

void cStringBuilder::ChunkSize(long iChunkSize) {
  if (iChunkSize <= 0) RaiseInvalidCall();
  chunk_ = iChunkSize;
}

void cStringBuilder::Reserve(long needed) {
  long capacity = Capacity();
  if (needed <= capacity) return;
  long steps = (needed - capacity + chunk_ - 1) / chunk_;
  buffer_.append(static_cast<size_t>(steps * chunk_), ' ');
}

void cStringBuilder::TheString(std::string_view sThis) {
  if (sThis.empty()) {
    Clear();
    return;
  }
  const long n = static_cast<long>(sThis.size());
  Reserve(n);
  std::memcpy(buffer_.data(), sThis.data(), sThis.size());
  if (used_ > n) std::memset(buffer_.data() + n, ' ', static_cast<size_t>(used_ - n));
  used_ = n;
}

void cStringBuilder::Clear() {
  std::string().swap(buffer_);
  used_ = 0;
}

void cStringBuilder::AppendNL(std::string_view sThis) {
  Append(sThis);
  Append("\r\n");
}

void cStringBuilder::Append(std::string_view sThis) { Insert(used_, sThis); }

void cStringBuilder::Append(char c) {
  if (used_ == Capacity()) Reserve(used_ + 1);
  buffer_[static_cast<size_t>(used_++)] = c;
}

void cStringBuilder::Insert(long iIndex, std::string_view sThis) {
  if (iIndex < 0 || iIndex > used_) RaiseSubscript();
  if (sThis.empty()) return;
  const long n = static_cast<long>(sThis.size());
  Reserve(used_ + n);
  char* p = buffer_.data();
  std::memmove(p + iIndex + n, p + iIndex, static_cast<size_t>(used_ - iIndex));
  std::memcpy(p + iIndex, sThis.data(), sThis.size());
  used_ += n;
}

void cStringBuilder::Remove(long iIndex, long lLen) {
  if (iIndex < 0 || lLen < 0 || iIndex > used_ || lLen > used_ - iIndex) RaiseSubscript();
  char* p = buffer_.data();
  std::memmove(p + iIndex, p + iIndex + lLen, static_cast<size_t>(used_ - iIndex - lLen));
  std::memset(p + used_ - lLen, ' ', static_cast<size_t>(lLen));
  used_ -= lLen;
}

long cStringBuilder::Find(std::string_view sToFind, long lStartIndex, int compare) const {
  if (compare != 0 && compare != 1) RaiseInvalidCall();
  const long start = lStartIndex > 0 ? lStartIndex - 1 : 0;  // 0-based
  if (start >= used_) return 0;
  std::string_view used(buffer_.data(), static_cast<size_t>(used_));
  std::string_view::size_type at;
  if (compare == 0) {
    at = used.find(sToFind, static_cast<size_t>(start));
  } else {
    auto eq = [](char a, char b) {
      return kFold[static_cast<unsigned char>(a)] == kFold[static_cast<unsigned char>(b)];
    };
    auto it = std::search(used.begin() + start, used.end(), sToFind.begin(), sToFind.end(), eq);
    at = it == used.end() && !sToFind.empty() ? std::string_view::npos
                                              : static_cast<size_t>(it - used.begin());
  }
  return at == std::string_view::npos ? 0 : static_cast<long>(at) + 1;
}

void cStringBuilder::HeapMinimize() {
  long capacity = Capacity();
  if (capacity - used_ <= chunk_) return;
  long steps =
      (capacity - used_ - 1) / chunk_;  // whole steps that can go while more than one stays
  capacity -= steps * chunk_;
  buffer_.resize(static_cast<size_t>(capacity));
  buffer_.shrink_to_fit();
}
