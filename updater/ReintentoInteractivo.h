// The updaters' way of opening a connection descriptor: a failure is put to the user as a
// question whether to try again.
#pragma once

#include "common/clsConexion.h"
#include "platform/db/Connection.h"

// The updaters' policy: a failed opening of either kind asks the user whether to try again (Yes/No,
// critical icon, the program's title); Yes makes a new attempt, No ends the program at once. The
// retries run in a loop, with no wait, counter or limit. A failure while closing the previous
// connection goes to the caller. Where nobody can answer, the unattended front-end answers Yes
// after its pause, so an unattended updater waits for its server.
void ReintentoInteractivo(clsConexion& descriptor, platform::db::Connection& conexionBusqueda);
