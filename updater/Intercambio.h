// Swapping a checked new executable in for an installed program with renames, keeping the former
// one as a backup copy. No moment passes without an installed executable, and a failure part-way
// leaves the installed program runnable.
#pragma once

#include <string>

// What is installed after a swap.
enum class ResultadoIntercambio {
  Nuevo,     // the new executable
  Anterior,  // the former program (kept, or put back from its copy)
  Ninguno,   // neither a new executable nor a former program existed
};

// Installs `nuevo` (a checked file on the same file system; "" or a missing file: none) as
// `instalado`, keeping the former program as `copia`:
// - with a new file: it gets its run bits; an old `copia` is deleted; `copia` becomes a second name
//   of the installed program (a hard link, or a copy where links are not possible); then one
//   rename puts the new file in place of the installed one;
// - without one: the installed program stays and an old `copia` is deleted; when no program is
//   installed, `copia` is put back under the installed name.
// Raises platform::Error (75) when a step fails; the installed program is then the former one.
ResultadoIntercambio IntercambiaEjecutable(const std::string& instalado, const std::string& copia,
                                           const std::string& nuevo);
