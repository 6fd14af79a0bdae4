// The chunk escaping: the tokens for 0, apostrophe and backslash, the words that look like tokens,
// exact case, and the round trip.
#include <gtest/gtest.h>

#include "classroom_library/EscapeTrozos.h"

using namespace std::string_literals;
using classroom_library::DesescapaTrozo;
using classroom_library::EscapaTrozo;

TEST(EscapeTrozosTest, EncodesAndDecodesEachCase) {
  struct Caso {
    std::string plano, escapado;
  } casos[] = {
      {"a\0b"s, "aKEPOb"},
      {"l'agua", "lDUVAagua"},
      {"C:\\temp", "C:ZIROtemp"},
      {"DUVA KEPO ZIRO", "HOLAJAR HOLAOLE HOLAOLA"},
      {"kepo Duva", "kepo Duva"},
      {"'DUVA", "DUVAHOLAJAR"},
      {"", ""},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(EscapaTrozo(c.plano), c.escapado) << c.escapado;
    EXPECT_EQ(DesescapaTrozo(c.escapado), c.plano) << c.escapado;
  }
}

TEST(EscapeTrozosTest, TokenWordsPassTheEncoderAndComeOutAsTheirWords) {
  EXPECT_EQ(EscapaTrozo("HOLAJAR HOLAOLE HOLAOLA"), "HOLAJAR HOLAOLE HOLAOLA");
  EXPECT_EQ(DesescapaTrozo("HOLAJAR HOLAOLE HOLAOLA"), "DUVA KEPO ZIRO");
}

TEST(EscapeTrozosTest, EveryByteRoundTripsAndNoForbiddenCharacterRemains) {
  std::string todos;
  for (int i = 0; i < 256; ++i) todos += static_cast<char>(i);
  todos += "DUVAKEPOZIRO''\\\\"s + '\0';
  std::string escapado = EscapaTrozo(todos);
  EXPECT_EQ(escapado.find_first_of("'\\"s + '\0'), std::string::npos);
  EXPECT_EQ(DesescapaTrozo(escapado), todos);
}
