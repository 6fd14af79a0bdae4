// Value: texts, whole numbers with VB's rounding and overflow, decimals, Null and Empty, whatever
// the locale of the process.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/db/Value.h"
#include "tests/platform/DbTestSupport.h"
#include "tests/support/TempFolder.h"

namespace {

using nuba_test::ErrorNumber;
using platform::db::Value;

struct TextCase {
  const char* name;
  Value value;
  std::string text;
};

TEST(DbValue, ToTextGivesShortestDecimalWithPoint) {
  const TextCase cases[] = {
      {"empty", Value(), ""},
      {"text", Value::Text("abc"), "abc"},
      {"text with NUL", Value::Text(std::string("a\0b", 3)), std::string("a\0b", 3)},
      {"integer", Value::Integer(42), "42"},
      {"negative integer", Value::Integer(-7), "-7"},
      {"big integer", Value::Integer(9007199254740993), "9007199254740993"},
      {"half", Value::Decimal(2.5), "2.5"},
      {"whole decimal", Value::Decimal(3.0), "3"},
      {"zero", Value::Decimal(0.0), "0"},
      {"negative zero", Value::Decimal(-0.0), "0"},
      {"tenth", Value::Decimal(0.1), "0.1"},
      {"money", Value::Decimal(1234.56), "1234.56"},
      {"negative", Value::Decimal(-12.75), "-12.75"},
      {"small", Value::Decimal(0.0001), "0.0001"},
      {"large whole", Value::Decimal(1e15), "1000000000000000"},
      {"date", Value::Date("2024-02-29 13:05:00"), "2024-02-29 13:05:00"},
      {"zero date", Value::Date("0000-00-00 00:00:00"), "0000-00-00 00:00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value.ToText(), c.text) << c.name;
}

TEST(DbValue, NullRaises94ButToTextOrEmptyGivesBlank) {
  EXPECT_EQ(ErrorNumber([] { Value::Null().ToText(); }), 94);
  EXPECT_EQ(ErrorNumber([] { Value::Null().ToInt16(); }), 94);
  EXPECT_EQ(ErrorNumber([] { Value::Null().ToInt32(); }), 94);
  EXPECT_EQ(ErrorNumber([] { Value::Null().ToDouble(); }), 94);
  EXPECT_EQ(Value::Null().ToTextOrEmpty(), "");
  EXPECT_EQ(Value::Text("x").ToTextOrEmpty(), "x");
  EXPECT_TRUE(Value::Null().IsNull());
  EXPECT_FALSE(Value::Text("").IsNull());
  EXPECT_TRUE(Value().IsEmpty());
}

struct WholeCase {
  const char* name;
  Value value;
  long expected;  // the number, or the error when `error` is set
  long error;
};

// Each case converts to its number, or raises its error.
template <size_t N, typename Convert>
void CheckWhole(const WholeCase (&cases)[N], Convert convert) {
  for (const auto& c : cases) {
    long got = 0;
    long error = ErrorNumber([&] { got = convert(c.value); });
    EXPECT_EQ(error, c.error) << c.name;
    if (c.error == 0) {
      EXPECT_EQ(got, c.expected) << c.name;
    }
  }
}

TEST(DbValue, ToInt16RoundsHalfToEvenAndOverflows) {
  const WholeCase cases[] = {
      {"empty", Value(), 0, 0},
      {"integer", Value::Integer(123), 123, 0},
      {"max", Value::Integer(32767), 32767, 0},
      {"min", Value::Integer(-32768), -32768, 0},
      {"above max", Value::Integer(32768), 0, 6},
      {"below min", Value::Integer(-32769), 0, 6},
      {"2.5 to even", Value::Decimal(2.5), 2, 0},
      {"3.5 to even", Value::Decimal(3.5), 4, 0},
      {"-2.5 to even", Value::Decimal(-2.5), -2, 0},
      {"2.4", Value::Decimal(2.4), 2, 0},
      {"2.6", Value::Decimal(2.6), 3, 0},
      {"32767.4 rounds in", Value::Decimal(32767.4), 32767, 0},
      {"32767.5 rounds out", Value::Decimal(32767.5), 0, 6},
      {"text", Value::Text("42"), 42, 0},
      {"text with blanks", Value::Text(" 7 "), 7, 0},
      {"text decimal", Value::Text("1.5"), 2, 0},
      {"text negative", Value::Text("-12"), -12, 0},
      {"text plus", Value::Text("+12"), 12, 0},
      {"text exponent", Value::Text("1e3"), 1000, 0},
      {"text too big", Value::Text("40000"), 0, 6},
      {"text letters", Value::Text("abc"), 0, 13},
      {"text mixed", Value::Text("12abc"), 0, 13},
      {"empty text", Value::Text(""), 0, 13},
      {"blank text", Value::Text("  "), 0, 13},
      {"text inf", Value::Text("inf"), 0, 13},
      {"text with comma", Value::Text("1,5"), 0, 13},
      {"date", Value::Date("1900-01-01"), 2, 0},
      {"zero date", Value::Date("0000-00-00 00:00:00"), 0, 13},
  };
  CheckWhole(cases, [](const Value& v) { return long{v.ToInt16()}; });
}

TEST(DbValue, ToInt32AndToInt64Ranges) {
  const WholeCase cases[] = {
      {"beyond int16", Value::Integer(40000), 40000, 0},
      {"max", Value::Integer(2147483647), 2147483647, 0},
      {"above max", Value::Integer(2147483648), 0, 6},
      {"min", Value::Integer(-2147483648LL), -2147483648L, 0},
      {"decimal 0.5 to even", Value::Decimal(0.5), 0, 0},
      {"decimal 1.5 to even", Value::Decimal(1.5), 2, 0},
      {"decimal above", Value::Decimal(3e9), 0, 6},
      {"text big", Value::Text("2147483648"), 0, 6},
      {"text", Value::Text("100000"), 100000, 0},
      {"letters", Value::Text("x1"), 0, 13},
  };
  CheckWhole(cases, [](const Value& v) { return long{v.ToInt32()}; });
  EXPECT_EQ(Value::Text("9223372036854775807").ToInt64(), INT64_MAX);
  EXPECT_EQ(Value::Text("-9223372036854775808").ToInt64(), INT64_MIN);
  EXPECT_EQ(ErrorNumber([] { Value::Decimal(1e19).ToInt64(); }), 6);
}

TEST(DbValue, ToDoubleAndIsNumeric) {
  EXPECT_DOUBLE_EQ(Value::Text("1.5").ToDouble(), 1.5);
  EXPECT_DOUBLE_EQ(Value::Text(" -0.25 ").ToDouble(), -0.25);
  EXPECT_DOUBLE_EQ(Value::Integer(3).ToDouble(), 3.0);
  EXPECT_DOUBLE_EQ(Value().ToDouble(), 0.0);
  EXPECT_DOUBLE_EQ(Value::Date("1899-12-31 12:00:00").ToDouble(), 1.5);
  EXPECT_EQ(ErrorNumber([] { Value::Text("abc").ToDouble(); }), 13);

  struct {
    Value value;
    bool numeric;
  } cases[] = {
      {Value::Integer(1), true},          {Value::Decimal(1.5), true}, {Value::Text("42"), true},
      {Value::Text(" 7 "), true},         {Value::Text("1.5"), true},  {Value::Text(".5"), true},
      {Value::Text("abc"), false},        {Value::Text(""), false},    {Value::Text("-"), false},
      {Value::Text("1e"), false},         {Value::Text("nan"), false}, {Value::Null(), false},
      {Value::Date("2024-01-01"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value.IsNumeric(), c.numeric) << c.value.ToTextOrEmpty();
}

// A locale whose decimal separator is a comma: one installed, or one built from the system's
// locale sources into `folder` (LOCPATH). Empty when neither works.
std::string CommaLocale(const nuba_test::TempFolder& folder) {
  for (const char* name : {"de_DE.UTF-8", "es_ES.UTF-8", "de_DE.utf8", "es_ES.utf8"})
    if (std::setlocale(LC_ALL, name)) return name;
  const std::string command =
      "localedef -i de_DE -f UTF-8 '" + folder.File("de_DE.UTF-8") + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return "";
  setenv("LOCPATH", folder.Path().c_str(), 1);
  return std::setlocale(LC_ALL, "de_DE.UTF-8") ? "de_DE.UTF-8" : "";
}

TEST(DbValue, NumbersUseAPointUnderACommaLocale) {
  nuba_test::TempFolder folder;
  const std::string locale = CommaLocale(folder);
  if (locale.empty()) GTEST_SKIP() << "no locale with a decimal comma can be made here";
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%.1f", 2.5);
  EXPECT_STREQ(buffer, "2,5") << "the locale " << locale << " did not take effect";

  EXPECT_EQ(Value::Decimal(2.5).ToText(), "2.5");
  EXPECT_EQ(Value::Decimal(1234.56).ToText(), "1234.56");
  EXPECT_DOUBLE_EQ(Value::Text("1.5").ToDouble(), 1.5);
  EXPECT_EQ(Value::Text("1.5").ToInt16(), 2);
  EXPECT_EQ(ErrorNumber([] { Value::Text("1,5").ToDouble(); }), 13);
  std::setlocale(LC_ALL, "C");
}

}  // namespace
