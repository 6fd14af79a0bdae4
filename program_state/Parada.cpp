// The stop raised between two records.
#include "program_state/Parada.h"

Parada::Parada()
    : platform::Error(platform::kErrUserDefined, "Nubalink",
                      "Parada pedida: el ciclo termina antes del siguiente registro") {}
