// A growable text buffer that appends without copying the whole text at each step. Its capacity
// grows and shrinks in whole growth steps; the characters beyond the used part are spaces. A
// character is one byte (a Windows-1252 code), so every index and length counts bytes.
#pragma once

#include <string>
#include <string_view>

class cStringBuilder {
 public:
  static constexpr long kChunkDefault = 8192;  // characters per growth step of a new builder

  cStringBuilder() = default;

  long Length() const { return used_; }
  long Capacity() const { return static_cast<long>(buffer_.size()); }
  long ChunkSize() const { return chunk_; }
  // A step of 0 or less could never reach a needed capacity: it raises error 5 (invalid procedure
  // call) and the step stays as it was.
  void ChunkSize(long iChunkSize);

  std::string toString() const { return buffer_.substr(0, static_cast<size_t>(used_)); }
  // Replaces the whole content; the empty text clears. The capacity is never reduced here.
  void TheString(std::string_view sThis);
  void Clear();

  void AppendNL(std::string_view sThis);
  void Append(std::string_view sThis);
  void Append(char c);  // one character, as the JSON reader appends
  void AppendByVal(std::string_view sThis) { Append(sThis); }
  // Inserts before the character at 0-based iIndex; iIndex equal to Length appends. Error 9
  // (subscript out of range) when iIndex is below 0 or beyond Length, and nothing changes.
  void Insert(long iIndex, std::string_view sThis);
  void InsertByVal(long iIndex, std::string_view sThis) { Insert(iIndex, sThis); }
  // Removes lLen characters from 0-based iIndex on. Error 9 when the range is not wholly inside the
  // used text (a negative index or length included), and nothing changes. The capacity stays.
  void Remove(long iIndex, long lLen);
  // 1-based position of sToFind in the built text, searching from the 1-based lStartIndex (from the
  // start when 0 or less), 0 when absent. compare: 0 binary, 1 case-insensitive; others raise error
  // 5. A match never reaches into the spare part. An empty sToFind is found at the start position
  // when that lies within the used text.
  long Find(std::string_view sToFind, long lStartIndex, int compare) const;
  // Gives back spare capacity in whole steps: afterwards at most one step is spare.
  void HeapMinimize();

 private:
  // Raises the capacity by whole steps until it holds `needed` characters (one lengthening).
  void Reserve(long needed);

  std::string buffer_;  // size() is the capacity; [used_, size()) holds spaces
  long used_ = 0;
  long chunk_ = kChunkDefault;
};
