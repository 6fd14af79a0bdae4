// A field value and its conversions. Numbers are read and written with std::from_chars and
// std::to_chars, which never look at the locale: a decimal point is always ".".
#include "platform/db/Value.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string_view>

#include "platform/Error.h"

namespace platform::db {
namespace {

constexpr const char* kSource = "platform::db::Value";

[[noreturn]] void Raise(long number) {
  const char* text = number == kErrOverflow           ? "Desbordamiento"
                     : number == kErrInvalidUseOfNull ? "Uso no v\341lido de Null"
                                                      : "No coinciden los tipos";
  throw Error(number, kSource, text);
}

// The blanks that VB's conversions skip around a number.
std::string_view Trim(std::string_view s) {
  const char* blanks = " \t\r\n";
  size_t first = s.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  size_t last = s.find_last_not_of(blanks);
  return s.substr(first, last - first + 1);
}

// A number written wholly in `s`: optional sign, digits with an optional point, optional exponent;
// blanks around it allowed. Whole numbers that fit come back exactly in `whole`.
struct ParsedNumber {
  double value = 0;
  std::optional<int64_t> whole;
};

std::optional<ParsedNumber> ParseNumber(std::string_view text) {
  std::string_view s = Trim(text);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // Digits with at most one point, then an optional exponent. Checked by hand: from_chars would
  // also read "inf", "nan" and the like, which are no numbers here.
  size_t i = 0, digits = 0;
  auto skip_digits = [&] {
    size_t n = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++n;
    return n;
  };
  digits += skip_digits();
  bool fraction = i < s.size() && s[i] == '.';
  if (fraction) ++i, digits += skip_digits();
  if (digits == 0) return std::nullopt;
  bool exponent = i < s.size() && (s[i] == 'e' || s[i] == 'E');
  if (exponent) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (skip_digits() == 0) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;

  ParsedNumber out;
  const char* end = s.data() + s.size();
  auto [p, ec] = std::from_chars(s.data(), end, out.value);
  if (ec != std::errc() || p != end) return std::nullopt;
  if (negative) out.value = -out.value;
  uint64_t magnitude = 0;
  auto [q, ec2] = std::from_chars(s.data(), end, magnitude);
  constexpr uint64_t kMaxMagnitude = uint64_t{1} << 63;
  if (!fraction && !exponent && ec2 == std::errc() && q == end) {
    if (negative && magnitude <= kMaxMagnitude)
      out.whole = magnitude == kMaxMagnitude ? std::numeric_limits<int64_t>::min()
                                             : -static_cast<int64_t>(magnitude);
    else if (!negative && magnitude < kMaxMagnitude)
      out.whole = static_cast<int64_t>(magnitude);
  }
  return out;
}

// VB's conversion of a double to a whole number: round half to even, overflow outside [lo, hi].
int64_t RoundToWhole(double d, int64_t lo, int64_t hi) {
  if (std::isnan(d)) Raise(kErrOverflow);
  double r = std::nearbyint(d);  // the default rounding mode rounds half to even
  // Compare in double: hi for int64 is not exact in double, so use a strict bound there.
  if (r < static_cast<double>(lo) || r > static_cast<double>(hi) ||
      (hi == std::numeric_limits<int64_t>::max() && r >= 9223372036854775808.0))
    Raise(kErrOverflow);
  return static_cast<int64_t>(r);
}

// Days from 1970-01-01 of a proleptic Gregorian date (H. Hinnant's days_from_civil).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// A date as VB holds it: days since 1899-12-30, the time of day as the fraction.
double DateToSerial(const std::string& iso) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  int n = std::sscanf(iso.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s);
  if (n < 3 || mo < 1 || mo > 12 || d < 1 || d > 31) Raise(kErrTypeMismatch);  // zero dates too
  double days = static_cast<double>(DaysFromCivil(y, mo, d) - DaysFromCivil(1899, 12, 30));
  double fraction = (h * 3600 + mi * 60 + s) / 86400.0;
  return days >= 0 ? days + fraction : days - fraction;
}

}  // namespace

Value Value::Null() {
  Value v;
  v.kind_ = Kind::Null;
  return v;
}

Value Value::Text(std::string bytes) {
  Value v;
  v.kind_ = Kind::Text;
  v.text_ = std::move(bytes);
  return v;
}

Value Value::Integer(int64_t number) {
  Value v;
  v.kind_ = Kind::Integer;
  v.integer_ = number;
  return v;
}

Value Value::Decimal(double number) {
  Value v;
  v.kind_ = Kind::Decimal;
  v.decimal_ = number;
  return v;
}

Value Value::Date(std::string iso_text) {
  Value v;
  v.kind_ = Kind::Date;
  v.text_ = std::move(iso_text);
  return v;
}

bool Value::IsNumeric() const {
  switch (kind_) {
    case Kind::Integer:
    case Kind::Decimal:
      return true;
    case Kind::Text:
      return ParseNumber(text_).has_value();
    default:
      return false;
  }
}

std::string Value::ToText() const {
  switch (kind_) {
    case Kind::Empty:
      return "";
    case Kind::Null:
      Raise(kErrInvalidUseOfNull);
    case Kind::Text:
    case Kind::Date:
      return text_;
    case Kind::Integer:
      return std::to_string(integer_);
    case Kind::Decimal: {
      if (decimal_ == 0) return "0";  // also -0
      char buffer[400];
      // The shortest digits that read back; plain positional notation in the range of everyday
      // amounts, so that a value spliced into SQL or shown to a user has no exponent.
      double magnitude = std::fabs(decimal_);
      auto format = magnitude >= 1e-6 && magnitude < 1e17 ? std::chars_format::fixed
                                                          : std::chars_format::general;
      auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, decimal_, format);
      if (ec != std::errc()) Raise(kErrOverflow);
      return std::string(buffer, end);
    }
  }
  return "";
}

std::string Value::ToTextOrEmpty() const { return IsNull() ? std::string() : ToText(); }

int64_t Value::ToInt64() const {
  constexpr int64_t lo = std::numeric_limits<int64_t>::min();
  constexpr int64_t hi = std::numeric_limits<int64_t>::max();
  switch (kind_) {
    case Kind::Empty:
      return 0;
    case Kind::Null:
      Raise(kErrInvalidUseOfNull);
    case Kind::Integer:
      return integer_;
    case Kind::Decimal:
      return RoundToWhole(decimal_, lo, hi);
    case Kind::Text: {
      auto parsed = ParseNumber(text_);
      if (!parsed) Raise(kErrTypeMismatch);
      if (parsed->whole) return *parsed->whole;
      return RoundToWhole(parsed->value, lo, hi);
    }
    case Kind::Date:
      return RoundToWhole(DateToSerial(text_), lo, hi);
  }
  return 0;
}

int32_t Value::ToInt32() const {
  int64_t n = ToInt64();
  if (n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max())
    Raise(kErrOverflow);
  return static_cast<int32_t>(n);
}

int16_t Value::ToInt16() const {
  int64_t n = ToInt64();
  if (n < std::numeric_limits<int16_t>::min() || n > std::numeric_limits<int16_t>::max())
    Raise(kErrOverflow);
  return static_cast<int16_t>(n);
}

double Value::ToDouble() const {
  switch (kind_) {
    case Kind::Empty:
      return 0;
    case Kind::Null:
      Raise(kErrInvalidUseOfNull);
    case Kind::Integer:
      return static_cast<double>(integer_);
    case Kind::Decimal:
      return decimal_;
    case Kind::Text: {
      auto parsed = ParseNumber(text_);
      if (!parsed) Raise(kErrTypeMismatch);
      return parsed->value;
    }
    case Kind::Date:
      return DateToSerial(text_);
  }
  return 0;
}

}  // namespace platform::db
