// The library's media files on the local disk: where they live under the program folder, the check
// that a name from a database or the host stays in its folder, and the copy of a file that is put
// in place only once complete, so that a later call never takes a partly copied file as a finished
// one.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "platform/os/Files.h"

namespace classroom_library {

// The program folder followed by `relativa` ("/RecursosQV/Laminas/7"), as a path of this machine.
std::string RutaPrograma(const std::string& relativa);

// `nombre` (Windows-1252) as a file name of this machine (UTF-8), after checking that it names a
// file inside its folder: an empty name, ".", or a "/", a "\", a ".." or a character 0 in it is
// refused with error 5, naming `origen` and the name, before anything is read or written.
std::string NombreSeguro(const std::string& nombre, const char* origen);

// Appends what the open file `fuente` (named `ruta`) holds from byte `desde` to its end to
// `destino`, in blocks of 10000 bytes, never the whole file at once; `trasBloque` runs after each
// block. A failed read raises error 75 naming `ruta`; a failed write the system's error (61 for a
// full disk).
void CopiaBloques(std::FILE* fuente, uintmax_t desde, platform::os::FileBeside& destino,
                  const std::string& ruta, const std::function<void()>& trasBloque = {});

// Copies the file `origen` to `destino` (replacing it) through a temporary file beside it. Raises
// 76 when the folder of `destino` is missing, 61 when its disk is full, 75 when `origen` cannot
// be read.
void CopiaEnSitio(const std::string& origen, const std::string& destino);

// True when `ruta` names a file (a folder of that name is no file).
bool ExisteArchivo(const std::string& ruta);

// Deletes the file `ruta` when it exists, also a read-only one. Errors go to the caller.
void BorraArchivo(const std::string& ruta);

// The label of a long download's progress after piece `valor` of `maximo`: the whole percentage,
// " %  -  " and the remaining time "hh:mm:ss", estimated from the time the pieces so far took
// (`transcurrido`, on a clock that does not wrap at midnight) to the nearest whole second.
std::string TextoAvance(int valor, int maximo, std::chrono::duration<double> transcurrido);

}  // namespace classroom_library
