// Display modes through the platform's display interface.
#include "classroom_library/Resolucion.h"

#include <algorithm>

#include "platform/os/DisplayModes.h"

namespace classroom_library {
namespace {

constexpr int16_t kVerdadero = -1;  // the original's True

// The mode record the three routines share: each listing overwrites it, and a change sends it
// after setting its width, height and depth.
platform::os::DisplayMode& Registro() {
  static platform::os::DisplayMode registro;
  return registro;
}

// A number in a format of `posiciones` "@" positions: right-aligned, blanks to its left; a
// longer number is shown whole.
std::string Formato(long numero, size_t posiciones) {
  std::string cifras = std::to_string(numero);
  return cifras.size() >= posiciones ? cifras
                                     : std::string(posiciones - cifras.size(), ' ') + cifras;
}

}  // namespace

std::string TextoModo(int32_t Ancho, int32_t Alto, bool ConBits, int16_t Bits) {
  std::string texto = " " + Formato(Ancho, 4) + " x " + Formato(Alto, 4);
  if (ConBits) texto += " " + Formato(Bits, 2) + " bits";
  return texto;
}

void ListaResoluciones(std::vector<std::string>& Lista, bool ConBits) {
  Lista.assign(1, "");
  for (const platform::os::DisplayMode& modo : platform::os::DefaultDisplay().Modes()) {
    Registro() = modo;
    Lista.push_back(TextoModo(modo.width, modo.height, ConBits, modo.bits));
  }
}

bool ExisteResolucion(int32_t Ancho, int32_t Alto, int16_t Bits) {
  std::vector<std::string> lista;
  ListaResoluciones(lista, Bits > 0);
  std::string buscado = TextoModo(Ancho, Alto, Bits > 0, Bits);
  return std::find(lista.begin() + 1, lista.end(), buscado) != lista.end();
}

bool CambiaResolucion(int32_t Ancho, int32_t Alto, int16_t CambiarBits, int16_t Bits) {
  if (!ExisteResolucion(Ancho, Alto, Bits)) return false;
  platform::os::DisplayMode& registro = Registro();
  registro.width = Ancho;
  registro.height = Alto;
  registro.bits = Bits;
  return platform::os::DefaultDisplay().ChangeMode(registro, CambiarBits == kVerdadero);
}

}  // namespace classroom_library
