// Windows-1252 <-> UTF-8 at the edges: every byte round-trips, the euro sign, and what cannot be
// converted becomes "?".
#include <gtest/gtest.h>

#include <string>

#include "platform/os/Encoding.h"

namespace {

using platform::os::Cp1252ToUtf8;
using platform::os::IsUtf8;
using platform::os::Utf8ToCp1252;

TEST(EncodingTest, EveryByteRoundTrips) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(all)), all);
  for (int b = 0x80; b < 256; ++b)  // each high byte is one multi-byte character
    EXPECT_GE(Cp1252ToUtf8(std::string(1, static_cast<char>(b))).size(), 2u) << b;
}

TEST(EncodingTest, EuroSignIs0x80) {
  EXPECT_EQ(Cp1252ToUtf8("\x80"), "\xE2\x82\xAC");
  EXPECT_EQ(Utf8ToCp1252("\xE2\x82\xAC"), "\x80");
  EXPECT_EQ(Utf8ToCp1252("conexión 5 €"), "conexi\xF3n 5 \x80");
  EXPECT_EQ(Cp1252ToUtf8("Contrase\xF1"
                         "a"),
            "Contraseña");
  EXPECT_EQ(Cp1252ToUtf8("\x81"), "\xC2\x81");  // undefined code: its C1 control
}

TEST(EncodingTest, WhatCannotBeConvertedBecomesAQuestionMark) {
  struct Case {
    std::string utf8, cp1252;
    bool valid;  // valid UTF-8, only without a Windows-1252 code
  } cases[] = {
      {"\xE4\xB8\xAD", "?", true},        // U+4E2D has no Windows-1252 code
      {"\xC4\x80", "?", true},            // U+0100 neither
      {"\xF0\x9F\x98\x80!", "?!", true},  // outside the BMP
      {"\xE2\x82", "?", false},           // truncated at the end
      {"abc\xC3", "abc?", false},         // truncated after text
      {"\xE2\x82"
       "A",
       "?A", false},  // cut short by a new character, which survives
      {"\xC3"
       "A",
       "?A", false},
      {"\x80", "?", false},                                    // a stray continuation byte
      {"\xFF", "?", false},                                    // no lead byte
      {"\xC0\x80", "?", false},                                // overlong NUL
      {"\xE0\x80\xAF", "?", false},                            // overlong "/"
      {"\xED\xA0\x80", "?", false},                            // a surrogate
      {"\xF4\x90\x80\x80", "?", false},                        // beyond U+10FFFF
      {std::string("a\0b", 3), std::string("a\0b", 3), true},  // NUL is a character like any other
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8ToCp1252(c.utf8), c.cp1252) << c.utf8;
    EXPECT_EQ(IsUtf8(c.utf8), c.valid) << c.utf8;
  }
  EXPECT_TRUE(
      IsUtf8("Contrase\xC3\xB1"
             "a"));
}

}  // namespace
