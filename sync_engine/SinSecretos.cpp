// Masking the secrets of a raw reply, key by key, without reading it as JSON: a reply cut short or
// broken is masked as well as a whole one.
#include "sync_engine/SinSecretos.h"

#include <algorithm>
#include <cstdlib>

#include "platform/os/Encoding.h"

namespace motor {
namespace {

// The one byte of "ñ" in Windows-1252, which a JSON key may also carry as the escape \u00f1; a
// reply written in UTF-8 carries it as two bytes, read here as two Windows-1252 characters.
constexpr unsigned char kEñe = 0xF1, kEñeMayuscula = 0xD1;
constexpr unsigned char kUtf8Inicio = 0xC3, kUtf8Eñe = 0xB1, kUtf8EñeMayuscula = 0x91;

bool EsDelimitador(char c) {
  switch (c) {
    case '{':
    case '}':
    case '[':
    case ']':
    case ',':
    case ':':
    case '"':
    case '\'':
    case ' ':
    case '\t':
    case '\r':
    case '\n':
      return true;
    default:
      return false;
  }
}

// The end of the quoted text that starts at `inicio` (just past its closing quote), escapes read.
size_t FinCadena(std::string_view t, size_t inicio) {
  const char comilla = t[inicio];
  size_t i = inicio + 1;
  while (i < t.size() && t[i] != comilla) i += t[i] == '\\' ? 2 : 1;
  return std::min(i + 1, t.size());
}

// The bracket that closes the list or object opening at `inicio`, texts inside skipped whole;
// npos when the reply is cut short before it. One pass, no recursion, so any depth is safe.
size_t CierreAnidado(std::string_view t, size_t inicio) {
  size_t profundidad = 0, i = inicio;
  while (i < t.size()) {
    const char c = t[i];
    if (c == '"' || c == '\'') {
      i = FinCadena(t, i);
      continue;
    }
    if (c == '{' || c == '[') ++profundidad;
    if ((c == '}' || c == ']') && --profundidad == 0) return i;
    ++i;
  }
  return std::string_view::npos;
}

// A key as the reader would take it: quotes dropped, escapes (\u00f1 included) read, lower case.
std::string ClaveLeida(std::string_view clave) {
  std::string r;
  for (size_t i = 0; i < clave.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(clave[i]);
    if (c == '"' || c == '\'') continue;
    if (c == '\\' && i + 1 < clave.size()) {
      c = static_cast<unsigned char>(clave[++i]);
      if (c == 'u' && i + 4 < clave.size()) {
        const unsigned long codigo =
            std::strtoul(std::string(clave.substr(i + 1, 4)).c_str(), nullptr, 16);
        c = codigo < 256 ? static_cast<unsigned char>(codigo) : '?';
        i += 4;
      }
    }
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
    if (c == kEñeMayuscula) c = kEñe;
    if ((c == kUtf8Eñe || c == kUtf8EñeMayuscula) && !r.empty() &&
        static_cast<unsigned char>(r.back()) == kUtf8Inicio) {
      r.back() = static_cast<char>(kEñe);
      continue;
    }
    r.push_back(static_cast<char>(c));
  }
  return r;
}

// The parts of a key that name a secret: passwords in English and Spanish (with or without the
// "ñ"), their short forms, and the PIN that opens a session.
bool EsClaveSecreta(std::string_view clave) {
  const std::string k = ClaveLeida(clave);
  for (const std::string& secreta :
       {std::string("pass"), std::string("pwd"), std::string("clave"),
        platform::os::Ansi("contraseña"), std::string("contrasena"), std::string("pin_inicio")})
    if (k.find(secreta) != std::string::npos) return true;
  return false;
}

}  // namespace

std::string SinSecretos(std::string_view t) {
  std::string r;
  r.reserve(t.size());
  size_t i = 0;
  while (i < t.size()) {
    size_t fin;
    if (t[i] == '"' || t[i] == '\'') {
      fin = FinCadena(t, i);
    } else if (!EsDelimitador(t[i])) {
      fin = i;
      while (fin < t.size() && !EsDelimitador(t[fin])) ++fin;
    } else {
      r.push_back(t[i++]);
      continue;
    }
    const std::string_view pieza = t.substr(i, fin - i);
    r.append(pieza);
    i = fin;
    size_t j = t.find_first_not_of(" \t\r\n", i);
    if (j == std::string_view::npos || t[j] != ':' || !EsClaveSecreta(pieza)) continue;
    // The key and its colon as they were; then the value masked.
    j = t.find_first_not_of(" \t\r\n", j + 1);
    if (j == std::string_view::npos) j = t.size();
    r.append(t.substr(i, j - i));
    i = j;
    if (i >= t.size()) break;
    if (t[i] == '"' || t[i] == '\'') {
      const size_t cierre = FinCadena(t, i);
      r += std::string(1, t[i]) + "***" + std::string(1, t[i]);
      i = cierre;
    } else if (t[i] == '{' || t[i] == '[') {
      // A list or an object is masked whole, its brackets kept so that the rest of the reply
      // keeps its nesting; a value cut short is masked to the end, with no bracket added.
      const size_t cierre = CierreAnidado(t, i);
      r += t[i];
      r += "***";
      if (cierre == std::string_view::npos) break;
      r += t[cierre];
      i = cierre + 1;
    } else {
      while (i < t.size() && !EsDelimitador(t[i])) ++i;
      r += "***";
    }
  }
  return r;
}

}  // namespace motor
