// Every operation of the three cycles described as the fault table of the engine reads it: the
// records one run moves (seeded on both sides), the statements a fault can hit, and what each
// side must hold once the faults are over. Shared by the in-process table and the table that
// kills the real program.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

class clsCloud;

namespace nuba_test {

using Filas = std::vector<std::vector<std::string>>;

// One statement a fault is aimed at: the first statement from the fault's start whose text holds
// `texto`. `datos`: it carries the record's own values (an INSERT or UPDATE of the record), so a
// refusal for the row's data or for its size is the service's answer on every try; its text is
// one of the new values, so that what puts the cloud's former copy back is not refused with it.
struct SentenciaElegida {
  std::string nombre;  // short, for the cell's name
  std::string texto;
  bool datos = false;
};

// A query on one side (a database by its logical name, as EngineTest names them) and the rows it
// must give: `pasa` once the record went through, `queda` where it can never go through (absent:
// the same as `pasa`).
struct Comprobacion {
  std::string que;  // what it shows: "la nube", "la escuela", "la marca"
  std::string db;
  std::string sql;
  Filas pasa;
  std::optional<Filas> queda;
};

struct OperacionNube {
  std::string nombre;
  std::string ciclo;  // "cloud", "chat" or "usuarios": the program's cycle that runs it
  void (clsCloud::*corre)();
  bool ftp = false;    // sends photos: the FTP server runs with the school's folders
  bool banco = false;  // reads the test bank
  std::vector<std::pair<std::string, std::string>> siembra;  // (db, SQL); "Banco": the test bank
  std::vector<SentenciaElegida> sentencias;
  std::vector<Comprobacion> comprobaciones;
  // The cells of a special record, that meet only the faults meant for it: "largo", a record
  // longer than a web server's request line takes (8190 characters); "online", the school record
  // with the next step of its cycle, for the online cloud database away.
  std::string especial{};
  // The operations that follow it in the same tick.
  std::vector<void (clsCloud::*)()> despues{};
  // A change made at the school while one of the record's statements is in flight (the record
  // saved again, its mark set), and what must hold once it went up in its turn.
  std::vector<std::string> cambio{};  // SQL on the school-side cloud copy
  std::vector<Comprobacion> tras_cambio{};
};

const std::vector<OperacionNube>& OperacionesNube();
const OperacionNube& OperacionNubePorNombre(const std::string& nombre);

// The seed SQL every operation shares: the school known to the cloud, its row sent already, so
// that the school check of each tick passes and the school-record upload has nothing to send.
std::vector<std::pair<std::string, std::string>> SiembraComun();

}  // namespace nuba_test
