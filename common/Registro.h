// A log channel: a plain file of Windows-1252 lines, each ended by CR LF, with no time stamp.
// Opening empties the file and leaves it readable by the program's user only; every line reaches
// the file at once, so nothing is lost if the program ends abruptly, and is appended at the file's
// end as it is then, so a log emptied from outside (logrotate's copytruncate) takes the next line
// at its start.
#pragma once

#include <cstdio>
#include <string>

class Registro {
 public:
  Registro() = default;
  ~Registro() { Cierra(); }
  Registro(const Registro&) = delete;
  Registro& operator=(const Registro&) = delete;

  // Opens `ruta` emptied. A link under that name is replaced by a new file, its target untouched,
  // and said on standard error; a folder, a FIFO or a device there, or a folder of `ruta` that is
  // a link, is refused. Raises platform::Error 75 when the file cannot be opened.
  void Abre(const std::string& ruta);
  // Writes `linea` and CR LF. Raises error 52 ("Bad file name or number") when not open. A write
  // that fails (a full disk) is said once on standard error and in the system log, and dropped.
  void Escribe(const std::string& linea);
  // Writes `texto` as it is, with no line end.
  void EscribeTexto(const std::string& texto);
  void Cierra();
  bool Abierto() const { return file_ != nullptr; }
  const std::string& Ruta() const { return ruta_; }

 private:
  std::FILE* file_ = nullptr;
  std::string ruta_;
  bool fallo_anotado_ = false;  // a failed write has been reported
};
