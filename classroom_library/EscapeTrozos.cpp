// The chunk escaping encoder and decoder: six replacements each, in a fixed order.
#include "classroom_library/EscapeTrozos.h"

#include <string_view>
#include <utility>

namespace classroom_library {
namespace {

using Sustitucion = std::pair<std::string_view, std::string_view>;
using namespace std::string_view_literals;

// Every occurrence of `de`, scanned from the start, matches not overlapping, exact case.
std::string Sustituye(const std::string& texto, std::string_view de, std::string_view por) {
  std::string resultado;
  resultado.reserve(texto.size());
  size_t desde = 0;
  for (size_t en; (en = texto.find(de, desde)) != std::string::npos; desde = en + de.size()) {
    resultado.append(texto, desde, en - desde);
    resultado.append(por);
  }
  resultado.append(texto, desde, std::string::npos);
  return resultado;
}

template <size_t N>
std::string Aplica(std::string texto, const Sustitucion (&pasos)[N]) {
  for (const auto& [de, por] : pasos) texto = Sustituye(texto, de, por);
  return texto;
}

// The tokens are part of the stored format: the order matters, since each step works on the
// result of the one before.
constexpr Sustitucion kCodifica[] = {
    {"DUVA"sv, "HOLAJAR"sv}, {"KEPO"sv, "HOLAOLE"sv}, {"ZIRO"sv, "HOLAOLA"sv},
    {"\0"sv, "KEPO"sv},      {"'"sv, "DUVA"sv},       {"\\"sv, "ZIRO"sv},
};
constexpr Sustitucion kDecodifica[] = {
    {"KEPO"sv, "\0"sv},      {"DUVA"sv, "'"sv},       {"ZIRO"sv, "\\"sv},
    {"HOLAJAR"sv, "DUVA"sv}, {"HOLAOLE"sv, "KEPO"sv}, {"HOLAOLA"sv, "ZIRO"sv},
};

}  // namespace

std::string EscapaTrozo(const std::string& texto) { return Aplica(texto, kCodifica); }
std::string DesescapaTrozo(const std::string& texto) { return Aplica(texto, kDecodifica); }

}  // namespace classroom_library
