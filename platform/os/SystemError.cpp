// Failed system calls as the system's error.
#include "platform/os/SystemError.h"

#include <errno.h>
#include <string.h>

#include "platform/Error.h"

namespace platform::os::detail {

void RaiseSystemError(const char* source, const std::string& what, int err) {
  if (err == ENOENT || err == ENOTDIR)
    throw platform::Error(kErrFileNotFound, source, "Archivo no encontrado: " + what);
  if (err == ENOSPC || err == EDQUOT)
    throw platform::Error(kErrDiskFull, source, "Disco lleno: " + what);
  throw platform::Error(kErrInvalidProcedureCall, source, what + ": " + strerror(err));
}

void RaiseCreateError(const char* source, const std::string& what, int err) {
  if (err == ENOENT || err == ENOTDIR)
    throw platform::Error(kErrPathNotFound, source, "Ruta de acceso no encontrada: " + what);
  RaiseSystemError(source, what, err);
}

}  // namespace platform::os::detail
