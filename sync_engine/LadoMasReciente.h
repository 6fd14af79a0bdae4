// The newer-side-wins comparison: which copy of a record changed on both sides is kept, from the
// two modification times and the classroom's clock offsets (table FechaReferencia of the
// classroom database). The users and the teacher cards settle their conflicts with it.
#pragma once

#include <cstdint>
#include <string>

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
//   nube:  the cloud row's time text "yyyy-mm-dd hh:mm:ss".
// The offsets apply to the local side only: its day is reduced by `fechaoffset` and its second of
// the day by `horaoffset`, independently (a second below 0 or above 86399 does not move the day).
// Days are compared first, the seconds only on equal days; a tie goes to the local side.
// A time that is empty, a zero date or not a date at all carries no information: the other side
// wins (when neither has a time, the local side, as in a tie). The comparison only decides; the
// winner is written with its own stored time, unchanged.
bool GanaLocal(const std::string& local, const std::string& nube, const DesfaseReloj& desfase);

}  // namespace motor
