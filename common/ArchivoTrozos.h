// Chunked file tables: whole files stored as rows of a table, each row holding one piece of the
// file as text in its column Cadena, in the ascending order of an ordering column. One reading
// rule serves every chunk table: the file is created empty, and each piece's characters are
// appended as bytes, one byte per character, with nothing in between.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "platform/db/Connection.h"
#include "platform/db/Value.h"

// Which rows make one file, and how its pieces are stored.
struct TablaTrozos {
  std::string tabla;
  std::string orden = "IdOrden";  // the ordering column
  std::string condicion;          // selects the file's rows; "" for a table that holds one file
  // Reverses the chunk escaping of a piece; empty for a table that carries the bytes directly.
  std::function<std::string(const std::string&)> desescapa;
  // A reading that fails removes the partly written file before the error reaches the caller.
  bool quitaIncompleto = true;
  // The file is written beside its path under a name of its own and renamed over the path only
  // when complete: the path never holds a partial file (a reader may have the former one open),
  // and a reading that fails removes the partial file and leaves the former one as it was.
  bool bajoNombreTemporal = false;
};

// A file being rebuilt from its pieces.
class ArchivoTrozos {
 public:
  // Creates `ruta` empty: a file (also a read-only one) or a symbolic link of that name is deleted
  // first, so nothing of an older, longer file remains and no link is followed. Raises
  // platform::Error when it cannot be created.
  ArchivoTrozos(std::string ruta, std::function<std::string(const std::string&)> desescapa = {});
  ~ArchivoTrozos();
  ArchivoTrozos(const ArchivoTrozos&) = delete;
  ArchivoTrozos& operator=(const ArchivoTrozos&) = delete;

  // Appends the piece held in `cadena` (a Null raises the invalid-use-of-Null error 94).
  void Anade(const platform::db::Value& cadena);
  // Closes the file; raises platform::Error when a write did not reach it.
  void Cierra();
  // Closes the file and removes it (a partly written file).
  void Descarta();
  const std::string& Ruta() const { return ruta_; }

 private:
  std::string ruta_;
  std::function<std::string(const std::string&)> desescapa_;
  std::FILE* file_ = nullptr;
};

// What a reader does while the pieces are written, for a progress display.
struct AvanceTrozos {
  std::function<void(long total)> alListar;  // the file has pieces: their number, before writing
  std::function<void()> trasTrozo;           // after each piece written
};

// Reads a file by first listing the ordering values ("SELECT orden FROM tabla [WHERE condicion]
// ORDER BY orden"), then fetching each piece with a query of its own, so that a progress display
// can advance once per piece. Returns the number of pieces written; without rows no file is
// created or touched and 0 is returned. Database and file errors go to the caller.
long LeeTrozosPorLista(platform::db::Connection& conexion, const TablaTrozos& tabla,
                       const std::string& ruta, const AvanceTrozos& avance = {});

// Reads a file with one query for all its pieces ("SELECT * FROM tabla [WHERE condicion] ORDER BY
// orden"). Returns and fails as LeeTrozosPorLista; `avance` is called as there.
long LeeTrozosDeUnaConsulta(platform::db::Connection& conexion, const TablaTrozos& tabla,
                            const std::string& ruta, const AvanceTrozos& avance = {});
