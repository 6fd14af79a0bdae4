// Display modes of the default display as texts: the list of modes, whether one exists, and the
// switch to a listed one. Called on the host's GUI thread only (the routines share one record).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace classroom_library {

// The text of a mode: " 1024 x  768", with bits " 1024 x  768 32 bits".
std::string TextoModo(int32_t Ancho, int32_t Alto, bool ConBits, int16_t Bits);
// Replaces Lista with an empty entry 0 followed by the display's modes in the system's order, one
// entry per refresh rate.
void ListaResoluciones(std::vector<std::string>& Lista, bool ConBits);
// Whether the mode is listed; Bits 0 or less: at any depth.
bool ExisteResolucion(int32_t Ancho, int32_t Alto, int16_t Bits);
// Switches to a listed mode (with the depth too when CambiarBits is True, -1). True only when the
// system made the change; false, with nothing changed, for a mode that is not listed.
bool CambiaResolucion(int32_t Ancho, int32_t Alto, int16_t CambiarBits, int16_t Bits);

}  // namespace classroom_library
