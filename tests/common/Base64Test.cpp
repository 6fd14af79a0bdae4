// Base64: line breaks after 72 characters, "%2B" for "+", padding, and the decoder's one error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/Base64.h"
#include "platform/Error.h"

namespace {

const Base64 b64;

std::string Text(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('a' + i % 26));
  return s;
}

// Plain Base64 of an encoding: line breaks removed and "%2B" turned back into "+".
std::string Plain(std::string e) {
  std::string out;
  for (size_t i = 0; i < e.size(); ++i) {
    if (e[i] == '\r' || e[i] == '\n') continue;
    if (e.compare(i, 3, "%2B") == 0) {
      out.push_back('+');
      i += 2;
    } else {
      out.push_back(e[i]);
    }
  }
  return out;
}

TEST(Base64Encode, ShortTextsAndPadding) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"abc", "YWJj"},
      {"ab", "YWI="},
      {"a", "YQ=="},
      {"abcd", "YWJjZA=="},
      {std::string("\0\0\0", 3), "AAAA"},
      {"\xFF\xFF\xFF", "////"},
  };
  for (const auto& c : cases) EXPECT_EQ(b64.Encode(c.in), c.out) << c.in;
}

TEST(Base64Encode, BreaksLinesAfter72CharactersIncludingAFinalLine) {
  std::string e54 = b64.Encode(Text(54));
  ASSERT_EQ(e54.size(), 74u);
  EXPECT_EQ(e54.substr(72), "\r\n");
  EXPECT_EQ(e54.find('\r'), 72u);

  std::string e55 = b64.Encode(Text(55));
  ASSERT_EQ(e55.size(), 78u);
  EXPECT_EQ(e55.substr(72, 2), "\r\n");
  EXPECT_EQ(e55.substr(76), "==");

  std::string e108 = b64.Encode(Text(108));
  ASSERT_EQ(e108.size(), 148u);
  EXPECT_EQ(e108.substr(72, 2), "\r\n");
  EXPECT_EQ(e108.substr(146), "\r\n");
}

TEST(Base64Encode, PaddingStandsBeforeTheFinalLineBreak) {
  // 53 bytes: 18 groups, the last with one zero byte appended; 52 bytes: two appended.
  std::string e53 = b64.Encode(Text(53));
  ASSERT_EQ(e53.size(), 74u);
  EXPECT_EQ(e53.substr(71), "=\r\n");
  std::string e52 = b64.Encode(Text(52));
  ASSERT_EQ(e52.size(), 74u);
  EXPECT_EQ(e52.substr(70), "==\r\n");
}

TEST(Base64Encode, WritesPlusAsPercent2BAndNothingElse) {
  // 0xFB 0xEF 0xBE encodes to "++++"; 0xFF 0xFF 0xFF to "////".
  std::string e = b64.Encode("\xFB\xEF\xBE\xFF\xFF\xFF");
  EXPECT_EQ(e, "%2B%2B%2B%2B////");
  EXPECT_EQ(e.size(), 8u + 2 * 4);
}

TEST(Base64Encode, MatchesStandardBase64OfEveryLength) {
  // Every byte value and every length up to a few lines; checked against a bit-by-bit encoder.
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string in;
  for (int len = 0; len < 300; ++len) {
    std::string expected;
    for (size_t i = 0; i < in.size(); i += 3) {
      unsigned w = static_cast<unsigned char>(in[i]) << 16;
      if (i + 1 < in.size()) w |= static_cast<unsigned char>(in[i + 1]) << 8;
      if (i + 2 < in.size()) w |= static_cast<unsigned char>(in[i + 2]);
      expected += alphabet[w >> 18];
      expected += alphabet[(w >> 12) & 63];
      expected += i + 1 < in.size() ? alphabet[(w >> 6) & 63] : '=';
      expected += i + 2 < in.size() ? alphabet[w & 63] : '=';
    }
    std::string e = b64.Encode(in);
    EXPECT_EQ(Plain(e), expected) << len;
    size_t groups = (in.size() + 2) / 3;
    size_t plus = 0;
    for (char c : expected) plus += c == '+';
    EXPECT_EQ(e.size(), 4 * groups + 2 * (groups / 18) + 2 * plus) << len;
    // A CR LF after every 72 characters of Base64, and nowhere else.
    std::string lines;
    for (size_t i = 0; i < e.size(); ++i) {
      bool escape = e.compare(i, 3, "%2B") == 0;
      lines.push_back(escape ? '+' : e[i]);
      if (escape) i += 2;
    }
    for (size_t i = 0; i < lines.size(); ++i) {
      bool break_here = i % 74 == 72;
      EXPECT_EQ(lines.compare(i, 2, "\r\n") == 0, break_here) << len << " at " << i;
      if (break_here) ++i;
    }
    EXPECT_EQ(b64.Decode(Plain(e)), in) << len;
    in.push_back(static_cast<char>(len * 97 + 13));
  }
}

TEST(Base64Decode, ReadsWhatTheEncoderWritesWithoutEscapes) {
  EXPECT_EQ(b64.Decode("YWJj"), "abc");
  EXPECT_EQ(b64.Decode("YWI="), "ab");
  EXPECT_EQ(b64.Decode("YQ=="), "a");
  EXPECT_EQ(b64.Decode(""), "");
  EXPECT_EQ(b64.Decode("\r\n\r\n"), "");
  for (size_t cut = 1; cut < 4; ++cut) {
    std::string s = "YWJj";
    s.insert(cut, "\r\n");
    EXPECT_EQ(b64.Decode(s), "abc") << cut;
  }
  EXPECT_EQ(b64.Decode(b64.Encode(Text(200))), Text(200));
}

TEST(Base64Decode, RaisesOnALengthThatIsNoMultipleOf4) {
  for (std::string bad : {"YWJ", "Y", "delete-exito!", "YWJj\r\nY"}) {
    try {
      b64.Decode(bad);
      ADD_FAILURE() << bad;
    } catch (const platform::Error& e) {
      EXPECT_EQ(e.Number(), platform::kErrUserDefined);
      EXPECT_EQ(e.Number(), -2147221504);
      EXPECT_EQ(e.Source(), "MyDecode");
      EXPECT_EQ(e.Description(), "Input string is not valid Base64.");
    }
  }
}

TEST(Base64Decode, ReadsCharactersOutsideTheAlphabetAsZero) {
  EXPECT_EQ(b64.Decode("%%%%"), std::string(3, '\0'));
  EXPECT_EQ(b64.Decode("YW%j"), b64.Decode("YWAj"));
  EXPECT_EQ(b64.Decode("a b="), b64.Decode("aAb=").substr(0, 2));
}

TEST(Base64Decode, PaddingCountComesFromAnyEqualsSignInTheText) {
  // "==" anywhere removes two characters, a single "=" one, wherever it stands.
  EXPECT_EQ(b64.Decode("==YWJjAA").size(), 4u);
  EXPECT_EQ(b64.Decode("Y=Jj").size(), 2u);
  EXPECT_EQ(b64.Decode("YWI=\r\n=AAA").size(), 4u);  // "=" CR LF "=" is "==" once the breaks go
}

TEST(Base64Decode, DoesNotUndoPercent2B) {
  std::string plain = "\xFB\xEF\xBE";
  std::string e = b64.Encode(plain);
  ASSERT_NE(e.find("%2B"), std::string::npos);
  EXPECT_NE(b64.Decode(e), plain);  // "%2B%2B%2B%2B": 12 characters, three groups of other bytes
  std::string padded = b64.Encode("\xFB\xEF");  // "++8=" -> "%2B%2B8=": length 8
  EXPECT_NE(b64.Decode(padded), "\xFB\xEF");
}

// Decoding in the text's own storage gives what Decode gives, for every shape of input, and raises
// the same error.
TEST(Base64Decode, InPlaceGivesWhatDecodeGives) {
  std::vector<std::string> casos = {
      "", "\r\n", "YWJj", "YWI=", "YQ==", "Y\r\nWJj", "%%%%", "==YWJjAA", "YWI=\r\n=AAA"};
  for (size_t len : {1u, 53u, 54u, 55u, 108u, 1000u, 100000u})
    casos.push_back(Plain(b64.Encode(Text(len))));
  for (const std::string& caso : casos) {
    std::string enSitio = caso;
    b64.DecodeInPlace(enSitio);
    EXPECT_EQ(enSitio, b64.Decode(caso)) << caso.substr(0, 40);
  }
  for (std::string bad : {"abc", "YWJj\r\nY", "YWJjY"}) {
    EXPECT_THROW(b64.DecodeInPlace(bad), platform::Error) << bad;
  }
}

TEST(Base64, AnInstanceServesManyCalls) {
  Base64 own;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(own.Decode(own.Encode("SELECT 1")), "SELECT 1");
}

}  // namespace
