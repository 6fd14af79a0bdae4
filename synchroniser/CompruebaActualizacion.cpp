// The update check of start-up and the hand-over to the updater.
#include "synchroniser/clsPrograma.h"

bool clsPrograma::CompruebaActualizacion() { return false; }
