// The string cipher: its exact arithmetic, which stored values depend on.
#include <gtest/gtest.h>

#include <string>

using namespace std::string_literals;

#include "common/clsEncripta.h"
#include "platform/Error.h"

namespace {

std::string AllCodesBelow255() {
  std::string s;
  for (int c = 0; c < 255; ++c) s.push_back(static_cast<char>(c));
  return s;
}

std::string Codes(std::initializer_list<int> codes) {
  std::string s;
  for (int c : codes) s.push_back(static_cast<char>(c));
  return s;
}

}  // namespace

TEST(clsEncripta, DeciphersWhatItEnciphersForEveryCodeBelow255) {
  const std::string text = AllCodesBelow255();
  for (const std::string key : {"k", "ab", "clave", "\xff\xfe\x01", "Nubalink-2026"}) {
    clsEncripta c;
    c.Clave(key);
    const std::string cipher = c.Encripta(text);
    EXPECT_EQ(cipher.size(), text.size());
    EXPECT_EQ(c.Desencripta(cipher), text) << key;
  }
}

TEST(clsEncripta, FollowsTheStoredArithmetic) {
  clsEncripta c;
  const struct {
    std::string key, plain, cipher;
  } cases[] = {
      {"B", "A", Codes({131})},               // 65 + 66
      {"d", Codes({200}), Codes({45})},       // 200 + 100 = 300 wraps by 255, not 256
      {"\x05", Codes({0}), Codes({5})},       // code 0 gives the key character's code
      {"AZ", "aaa", Codes({162, 162, 162})},  // two characters: only the first is used
      {"ABC", "\0\0\0\0\0"s, "ABABA"},        // three: first, second, first, second ...
      {"\x01", Codes({255}), Codes({1})},     // 255 + 1 = 256 wraps to 1 ...
  };
  for (const auto& k : cases) {
    c.Clave(k.key);
    EXPECT_EQ(c.Encripta(k.plain), k.cipher) << k.key;
  }
  c.Clave("\x01");
  EXPECT_EQ(c.Desencripta(Codes({1})), Codes({0}));  // ... and comes back as 0
}

TEST(clsEncripta, TheSecondOfTwoKeyCharactersChangesNothing) {
  clsEncripta a, b;
  a.Clave("kx");
  b.Clave("k\x7f");
  EXPECT_EQ(a.Encripta("192.168.1.20"), b.Encripta("192.168.1.20"));
}

TEST(clsEncripta, EmptyTextsAndEmptyKeys) {
  clsEncripta c;
  EXPECT_EQ(c.Encripta(""), "");
  EXPECT_EQ(c.Desencripta(""), "");
  try {
    c.Encripta("x");
    FAIL() << "no error";
  } catch (const platform::Error& e) {
    EXPECT_EQ(e.Number(), platform::kErrSubscriptOutOfRange);
  }
  EXPECT_THROW(c.Desencripta("x"), platform::Error);
}
