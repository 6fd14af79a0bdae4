// Chunked file tables: whole files stored as rows of a table, each row holding one piece of the
// file as text in its column Cadena, in the ascending order of an ordering column. One reading
// rule serves every chunk table: the file is created empty, and each piece's characters are
// appended as bytes, one byte per character, with nothing in between.
#pragma once

#include <functional>
#include <string>

#include "platform/db/Connection.h"

// Which rows make one file, and how its pieces are stored.
struct TablaTrozos {
  std::string tabla;
  std::string orden = "IdOrden";  // the ordering column
  std::string condicion;          // selects the file's rows; "" for a table that holds one file
  // Reverses the chunk escaping of a piece; empty for a table that carries the bytes directly.
  std::function<std::string(const std::string&)> desescapa;
  // The statement that fetches one piece by its ordering value, for a table whose readers send
  // their own; empty: "SELECT * FROM tabla WHERE [condicion AND] orden = valor".
  std::function<std::string(const std::string& valor)> sentenciaTrozo;
  // The largest file the table may give, in bytes; 0: no bound. The reading stops at the first
  // piece that would take the file past it (no later piece is fetched) and raises error 75;
  // nothing of the file is left.
  unsigned long long tamanoMaximo = 0;
};

// What a reader does while the pieces are written, for a progress display.
struct AvanceTrozos {
  std::function<void(long total)> alListar;  // the file has pieces: their number, before writing
  std::function<void()> trasTrozo;           // after each piece written
};

// Reads a file by first listing the ordering values ("SELECT orden FROM tabla [WHERE condicion]
// ORDER BY orden"), then fetching each piece with a query of its own, so that a progress display
// can advance once per piece. The pieces are written to a new file beside `ruta`, which is renamed
// over `ruta` only once complete: `ruta` never holds part of a file (a reader may have the former
// one open), and a file or link of that name is replaced, never written through. Returns the
// number of pieces written; without rows no file is created or touched and 0 is returned. Database
// and file errors go to the caller, after the partial file is removed; `ruta` is then as it was.
long LeeTrozosPorLista(platform::db::Connection& conexion, const TablaTrozos& tabla,
                       const std::string& ruta, const AvanceTrozos& avance = {});

// Reads a file with one query for all its pieces ("SELECT * FROM tabla [WHERE condicion] ORDER BY
// orden"). Returns and fails as LeeTrozosPorLista; `avance` is called as there.
long LeeTrozosDeUnaConsulta(platform::db::Connection& conexion, const TablaTrozos& tabla,
                            const std::string& ruta, const AvanceTrozos& avance = {});
