// The string cipher.
#include "common/clsEncripta.h"

#include "platform/Error.h"

std::string clsEncripta::Aplica(const std::string& cadena, int signo) const {
  std::string resultado;
  resultado.reserve(cadena.size());
  const size_t n = clave_.size();
  size_t j = 0;  // key position, 1-based; runs 1 .. n-1 and starts again (1 when n is 1)
  for (unsigned char t : cadena) {
    j = (j + 1 >= n) ? 1 : j + 1;
    if (j > n)
      throw platform::Error(platform::kErrSubscriptOutOfRange, "clsEncripta",
                            "Sub\355ndice fuera del intervalo");
    const int k = static_cast<unsigned char>(clave_[j - 1]);
    int c = t + signo * k;
    if (c > 255) c -= 255;
    if (c < 0) c += 255;
    resultado.push_back(static_cast<char>(c));
  }
  return resultado;
}

std::string clsEncripta::Encripta(const std::string& Cadena) const { return Aplica(Cadena, +1); }

std::string clsEncripta::Desencripta(const std::string& Cadena) const { return Aplica(Cadena, -1); }
