// Module Unzip: extracts a zip archive into a folder in sixteen progress steps, shown on a
// progress bar and a label of the caller. Failures are shown to the user, never raised.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/Form.h"

namespace classroom_library {

// Extracts every entry of the archive `RutaZip` into the folder `Destino` (file-system paths),
// replacing existing files without asking; `RestaurarCarpetas` 1 recreates the archive's folders,
// 0 drops folder names; no symbolic link under the target is followed, and no extracted file or
// folder is writable by the group or others. The bar runs from 0 to 16 and the label shows each
// step's percentage ("6.25 %" ... "100 %"), pumping messages before each step. A missing, damaged
// or refused archive (an entry outside the target, a link in the archive or on an entry's way
// under the target, an enciphered entry, an archive that does not fit on the disk or expands
// beyond measure) or a failed entry is shown in a message box "Unzip: " and the description; the
// bar and the label then stay at the step reached, nothing of a refused archive is written, and
// the files of the target stay as they were (also after a kill: the next extraction into the
// folder finishes the put-back first).
void DescomprimeZip(const std::string& RutaZip, const std::string& Destino,
                    int16_t RestaurarCarpetas, platform::ui::ProgressBar& Barra,
                    platform::ui::Label& Etiqueta);

// The label of step `paso` of `pasos`: the percentage in shortest decimal form and " %".
std::string TextoPorcentaje(int paso, int pasos);

}  // namespace classroom_library
