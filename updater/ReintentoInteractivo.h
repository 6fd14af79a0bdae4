// The updaters' way of opening a connection descriptor: a failed opening is put to the user as a
// question whether to try again.
#pragma once

#include <chrono>

#include "common/clsConexion.h"
#include "platform/db/Connection.h"

// The updaters' policy: a failed opening of either kind asks the user whether to try again (Yes/No,
// critical icon, the program's title); Yes makes a new attempt, No ends the program at once. The
// retries run in a loop, with no wait, counter or limit while a person answers. A failure while
// closing the previous connection goes to the caller.
// Where nobody can answer, the first failure is said with the server and the database that could
// not be reached and the system's reason; the unattended front-end answers the question Yes after
// its pause; once attempts have failed for kReintentoDesatendido the error of the last attempt
// goes to the caller. An unattended updater thus gives up within moments (one pause and two
// attempts), so that the installed synchroniser runs on instead of none.
void ReintentoInteractivo(clsConexion& descriptor, platform::db::Connection& conexionBusqueda);

constexpr std::chrono::seconds kReintentoDesatendido{30};
