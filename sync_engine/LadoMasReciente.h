// The newer-side-wins comparison: which copy of a record changed on both sides is kept, from the
// two modification times and the classroom's clock offsets (table FechaReferencia of the
// classroom database). The users and the teacher cards settle their conflicts with it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace motor {

// The clock offsets of the school side: whole days and seconds that the classroom server's clock
// runs ahead of the cloud's.
struct DesfaseReloj {
  int32_t fechaoffset = 0;
  int32_t horaoffset = 0;
};

// The offsets of the first row of FechaReferencia in the classroom database
// (ConfiguracionBD.BaseDatos); 0 and 0 when the table has no row (a Null offset counts as 0).
// Opens and closes its own connection; a failure to open or to read raises platform::Error.
DesfaseReloj LeeFechaReferencia();

// True when the local copy wins, false when the cloud's does.
//   local: the local modification time as the database layer gives it ("yyyy-mm-dd hh:mm:ss",
//          a date alone meaning midnight);
//   nube:  the cloud row's time text "yyyy-mm-dd hh:mm:ss", possibly with a fraction of a
//          second after a "." (either side may carry one: it is compared with the seconds).
// The offsets apply to the local side only: its day is reduced by `fechaoffset` and its second of
// the day by `horaoffset`, independently (a second below 0 or above 86399 does not move the day).
// Days are compared first, the seconds only on equal days; a tie goes to the local side.
// A time that is empty, a zero date or not a date at all carries no information: the other side
// wins (when neither has a time, the local side, as in a tie). The comparison only decides; the
// winner is written with its own stored time, unchanged.
bool GanaLocal(const std::string& local, const std::string& nube, const DesfaseReloj& desfase);

// A changed record of either side as the pairing sees it.
struct Cambiado {
  std::optional<int32_t> id;  // nothing: the record pairs with nothing and is skipped
  std::string fecha;          // its modification time as text, "" for Null
  std::string id_leido;       // the id as it came, for log lines
  std::string motivo;         // why the record cannot go through ("" while it can)
  bool sin_fecha = false;     // its modification time did not read as a date (see Empareja)
};

// The positions of the records of each id, in their order; records without an id are left out.
class IndicePorId {
 public:
  template <class Registro>
  explicit IndicePorId(const std::vector<Registro>& registros) {
    for (size_t i = 0; i < registros.size(); ++i)
      if (registros[i].id) posiciones_[*registros[i].id].push_back(i);
  }
  const std::vector<size_t>& Posiciones(int32_t id) const;

 private:
  std::unordered_map<int32_t, std::vector<size_t>> posiciones_;
};

// What a run does with the changed records of both sides: the ids whose local copy goes up and
// those whose cloud copy comes down, each in the order found.
struct Reparto {
  std::vector<int32_t> subida;
  std::vector<int32_t> bajada;
};

// Pairs each local record, in order, with every cloud record of its id not paired yet; each pair
// is settled by GanaLocal. A local record without a pair goes up, a cloud record without one comes
// down. Records without an id take no part: each gets its line in the cycle log (table `tabla`).
// A record whose modification time is no date (sin_fecha) can never go through, and no
// comparison can say which copy is newer: it gets its line, and a record paired with it neither
// goes up nor comes down, so that no copy overwrites one it was never compared with.
Reparto Empareja(const std::string& tabla, const std::vector<Cambiado>& locales,
                 const std::vector<Cambiado>& nube, const DesfaseReloj& desfase);
template <class Local, class Nube>
Reparto Empareja(const std::string& tabla, const std::vector<Local>& locales,
                 const std::vector<Nube>& nube, const DesfaseReloj& desfase) {
  return Empareja(tabla, std::vector<Cambiado>(locales.begin(), locales.end()),
                  std::vector<Cambiado>(nube.begin(), nube.end()), desfase);
}

}  // namespace motor
