// Text from outside as a log line shows it: every control character masked, DEL included, and a
// long text cut at its bound with a sign that it was cut.
#include "common/Imprimible.h"

#include <gtest/gtest.h>

#include <string>

TEST(Imprimible, MasksControlCharactersAndCutsAtItsBound) {
  const struct {
    std::string texto;
    size_t largo;
    std::string linea;
  } casos[] = {
      {"2024-03-08", kLargoImprimible, "2024-03-08"},
      {"x\r\nRegistro omitido: forjado", kLargoImprimible, "x??Registro omitido: forjado"},
      {std::string("a\0b\tc\x7fz\x1f", 8), kLargoImprimible, "a?b?c?z?"},
      {"\x80\xffz", kLargoImprimible, "\x80\xffz"},  // Windows-1252 letters stay
      {std::string(40, 'x'), kLargoImprimible, std::string(40, 'x')},
      {std::string(41, 'x'), kLargoImprimible, std::string(40, 'x') + "..."},
      {std::string(5000, '1'), kLargoImprimible, std::string(40, '1') + "..."},
      {"abcdef", 3, "abc..."},
      {"", kLargoImprimible, ""},
  };
  for (const auto& c : casos) EXPECT_EQ(Imprimible(c.texto, c.largo), c.linea) << c.texto.size();
}
