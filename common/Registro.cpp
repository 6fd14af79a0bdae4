// Log channels.
#include "common/Registro.h"

#include <cerrno>
#include <cstring>

#include "platform/Error.h"

namespace {
constexpr long kErrBadFileNumber = 52;  // writing to a channel that is not open
}

void Registro::Abre(const std::string& ruta) {
  Cierra();
  file_ = std::fopen(ruta.c_str(), "wb");
  if (!file_)
    throw platform::Error(75, "Registro",
                          "Path/File access error: " + ruta + ": " + std::strerror(errno));
  ruta_ = ruta;
}

void Registro::EscribeTexto(const std::string& texto) {
  if (!file_) throw platform::Error(kErrBadFileNumber, "Registro", "Bad file name or number");
  std::fwrite(texto.data(), 1, texto.size(), file_);
  std::fflush(file_);
}

void Registro::Escribe(const std::string& linea) { EscribeTexto(linea + "\r\n"); }

void Registro::Cierra() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
}
