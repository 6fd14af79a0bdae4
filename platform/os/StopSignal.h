// The stop request of the process: SIGTERM and SIGINT set a flag that the waits which block (a
// network transfer, the event loop's sleep) look at, so that a stop cuts them short and the
// program can end in order.
#pragma once

namespace platform::os {

// Installs the handlers of SIGTERM and SIGINT (once; later calls do nothing). Until then the
// signals keep their default action.
void CatchStopSignals();
// Whether SIGTERM or SIGINT arrived since the handlers were installed (or SetStopRequested set it).
bool StopRequested();
// Sets or clears the request by hand, as the signals would set it; for tests.
void SetStopRequested(bool requested);

}  // namespace platform::os
