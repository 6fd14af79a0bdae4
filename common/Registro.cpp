// Log channels.
#include "common/Registro.h"

#include <cerrno>
#include <cstring>

#include "platform/Error.h"
#include "platform/os/Encoding.h"
#include "platform/os/Files.h"
#include "platform/ui/FrontEnd.h"

void Registro::Abre(const std::string& ruta) {
  Cierra();
  // Readable by the program's user only: the logs hold the replies and names they describe. A
  // link, or another user's file, under the log's name is replaced, never written through.
  bool sustituido = false;
  try {
    file_ = platform::os::OpenPrivateFile(ruta, &sustituido);
  } catch (const platform::Error& e) {
    throw platform::Error(platform::kErrPathFileAccess, "Registro",
                          "Error de acceso a la ruta o al archivo: " + e.Description());
  }
  ruta_ = ruta;
  fallo_anotado_ = false;
  if (sustituido)
    platform::ui::ReportFault(
        platform::os::Ansi("El registro ") + platform::os::Utf8ToCp1252(ruta) +
        platform::os::Ansi(" no era un archivo propio (un enlace, otro nombre de un archivo o "
                           "un archivo de otro usuario): se ha puesto un archivo nuevo en su "
                           "lugar, sin tocar aquel"));
}

void Registro::EscribeTexto(const std::string& texto) {
  if (!file_)
    throw platform::Error(platform::kErrBadFileNumber, "Registro",
                          "Nombre o n\372mero de archivo incorrecto");
  const bool escrito =
      std::fwrite(texto.data(), 1, texto.size(), file_) == texto.size() && std::fflush(file_) == 0;
  if (escrito) {
    fallo_anotado_ = false;
    return;
  }
  const int error = errno;
  std::clearerr(file_);
  // A full disk must not stop the work the log only describes: said once until a write succeeds.
  if (!fallo_anotado_)
    platform::ui::ReportFault("No se puede escribir en el registro " +
                              platform::os::Utf8ToCp1252(ruta_) + ": " + std::strerror(error));
  fallo_anotado_ = true;
}

void Registro::Escribe(const std::string& linea) { EscribeTexto(linea + "\r\n"); }

void Registro::Cierra() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
}
