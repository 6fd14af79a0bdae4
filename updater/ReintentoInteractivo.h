// The updaters' way of opening a connection descriptor: a failure is put to the user as a
// question whether to try again.
#pragma once

#include <chrono>

#include "common/clsConexion.h"
#include "platform/db/Connection.h"

// The updaters' policy: a failed opening of either kind asks the user whether to try again (Yes/No,
// critical icon, the program's title); Yes makes a new attempt, No ends the program at once. The
// retries run in a loop, with no wait, counter or limit while a person answers. A failure while
// closing the previous connection goes to the caller.
// Where nobody can answer, the unattended front-end answers Yes after its pause; once attempts
// have failed for kReintentoDesatendido the error of the last attempt goes to the caller, so an
// unattended updater gives up instead of waiting for ever with no program running.
void ReintentoInteractivo(clsConexion& descriptor, platform::db::Connection& conexionBusqueda);

constexpr std::chrono::minutes kReintentoDesatendido{10};
