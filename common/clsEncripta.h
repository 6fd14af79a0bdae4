// String cipher: a keyed additive cipher over the 8-bit character codes of a text. Other software
// stores values enciphered with it in the school's databases, so its rules (the wrap by 255, the
// unused last key character) are kept exactly.
#pragma once

#include <string>

class clsEncripta {
 public:
  std::string Encripta(const std::string& Cadena) const;
  std::string Desencripta(const std::string& Cadena) const;
  void Clave(const std::string& Nueva_Clave) { clave_ = Nueva_Clave; }

 private:
  // Adds (+1) or subtracts (-1) the key codes. A non-empty text with an empty key raises error 9.
  std::string Aplica(const std::string& cadena, int signo) const;
  std::string clave_;
};
