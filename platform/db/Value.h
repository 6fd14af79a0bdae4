// A field value as the database layer hands it out: Empty, Null, text, integer, decimal or date,
// with the conversions the programs rely on (to text, to 16- and 32-bit integers, to a number).
#pragma once

#include <cstdint>
#include <string>

namespace platform::db {

class Value {
 public:
  enum class Kind { Empty, Null, Text, Integer, Decimal, Date };

  Value() = default;  // Empty
  static Value Null();
  static Value Text(std::string bytes);  // Windows-1252 bytes, NUL allowed
  static Value Integer(int64_t number);
  static Value Decimal(double number);
  // A date and time as "yyyy-mm-dd hh:mm:ss" (or "yyyy-mm-dd" for a date alone).
  static Value Date(std::string iso_text);

  Kind kind() const { return kind_; }
  bool IsNull() const { return kind_ == Kind::Null; }
  bool IsEmpty() const { return kind_ == Kind::Empty; }
  // A number, or a text that reads wholly as one: blanks around an optional sign, digits with at
  // most one point ("1.5", ".5", " 7 "), an optional exponent ("1e3"). Never the locale's comma.
  // Empty, Null and dates are not numeric.
  bool IsNumeric() const;

  // Text of the value. Numbers in decimal with a point whatever the locale; a decimal as the
  // shortest text that reads back (2.5 -> "2.5", 3.0 -> "3", no exponent between 1e-6 and 1e17);
  // dates as stored ("yyyy-mm-dd hh:mm:ss"). Empty gives "". Null raises error 94.
  std::string ToText() const;
  // Like ToText, but Null gives "" (for callers that treat Null and blank alike).
  std::string ToTextOrEmpty() const;
  // Whole numbers, rounded half to even as the original conversions do. Error 6 when the value does
  // not fit, 13 when it is not a number, 94 when it is Null. Empty converts to 0.
  int16_t ToInt16() const;
  int32_t ToInt32() const;
  int64_t ToInt64() const;
  double ToDouble() const;  // error 13 for a non-number, 94 for Null; Empty gives 0
  // A date converts to a number as VB's does: days since 1899-12-30, the time as the fraction
  // (1900-01-01 is 2); a zero date ("0000-00-00") raises 13.

 private:
  Kind kind_ = Kind::Empty;
  std::string text_;  // Text and Date
  int64_t integer_ = 0;
  double decimal_ = 0;
};

}  // namespace platform::db
