// Log channels.
#include "common/Registro.h"

#include <cerrno>
#include <cstring>

#include "platform/Error.h"

void Registro::Abre(const std::string& ruta) {
  Cierra();
  file_ = std::fopen(ruta.c_str(), "wb");
  if (!file_)
    throw platform::Error(platform::kErrPathFileAccess, "Registro",
                          "Path/File access error: " + ruta + ": " + std::strerror(errno));
  ruta_ = ruta;
}

void Registro::EscribeTexto(const std::string& texto) {
  if (!file_)
    throw platform::Error(platform::kErrBadFileNumber, "Registro", "Bad file name or number");
  std::fwrite(texto.data(), 1, texto.size(), file_);
  std::fflush(file_);
}

void Registro::Escribe(const std::string& linea) { EscribeTexto(linea + "\r\n"); }

void Registro::Cierra() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
}
