// The library's media files on the local disk: where they live under the program folder, the check
// that a name from a database or the host stays in its folder, and the writing of a file under a
// temporary name that is renamed into place only once complete, so that a later call never takes
// a partly written file as a finished one.
#pragma once

#include <functional>
#include <string>

#include "common/ArchivoTrozos.h"
#include "platform/db/Connection.h"

namespace classroom_library {

// The program folder followed by `relativa` ("/RecursosQV/Laminas/7"), as a path of this machine.
std::string RutaPrograma(const std::string& relativa);

// `nombre` (Windows-1252) as a file name of this machine (UTF-8), after checking that it names a
// file inside its folder: a "/", a "\", a ".." or a character 0 in it is refused with error 5,
// naming `origen` and the name, before anything is read or written.
std::string NombreSeguro(const std::string& nombre, const char* origen);

// Runs `escribe` on a new temporary file beside `ruta` and renames that file over `ruta` when
// `escribe` returns true; false leaves `ruta` untouched. On any failure the temporary file is
// removed and the error goes to the caller.
bool EscribeEnSitio(const std::string& ruta,
                    const std::function<bool(const std::string& temporal)>& escribe);

// Rebuilds `ruta` from its chunk rows (by listing the pieces first when `porLista`, else with one
// query) into a temporary file beside it, renamed over `ruta` once every piece is written. Returns
// the number of pieces; without rows nothing is created or touched. On any failure the temporary
// file is removed and `ruta` is as it was.
long LeeTrozosEnSitio(platform::db::Connection& conexion, const TablaTrozos& tabla,
                      const std::string& ruta, bool porLista, const AvanceTrozos& avance = {});

// Copies the file `origen` to `destino` (replacing it) through a temporary file beside it.
void CopiaEnSitio(const std::string& origen, const std::string& destino);

// True when `ruta` names a file (a folder of that name is no file).
bool ExisteArchivo(const std::string& ruta);

// Deletes the file `ruta` when it exists, also a read-only one. Errors go to the caller.
void BorraArchivo(const std::string& ruta);

}  // namespace classroom_library
