// Rendering text from outside for a log line.
#include "common/Imprimible.h"

std::string Imprimible(std::string_view texto, size_t largo) {
  const bool cortado = texto.size() > largo;
  if (cortado) texto = texto.substr(0, largo);
  std::string salida;
  salida.reserve(texto.size() + 3);
  for (const char c : texto) salida += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
  if (cortado) salida += "...";
  return salida;
}
