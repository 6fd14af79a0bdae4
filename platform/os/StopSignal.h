// The stop request of the process: SIGTERM and SIGINT set a flag that the waits which block (a
// network transfer, the event loop's sleep) and the work between two records look at, so that a
// stop cuts them short and the program can end in order.
#pragma once

#include <chrono>

namespace platform::os {

// Installs the handlers of SIGTERM and SIGINT (once; later calls do nothing). Until then the
// signals keep their default action.
void CatchStopSignals();
// Whether SIGTERM or SIGINT arrived since the handlers were installed (or SetStopRequested set it).
bool StopRequested();
// The signal that asked for the stop (SIGTERM or SIGINT, the first one that came); 0 while none
// came, or when SetStopRequested set the request.
int StopSignalNumber();
// Whether the request has been pending for `grace` or longer, counted from the first call of this
// function that found it. A transfer in hand uses it to finish within that time instead of being
// cut at once, so that a request the server is answering gets its answer.
bool StopPendingFor(std::chrono::milliseconds grace);
// Sets or clears the request by hand, as the signals would set it; for tests.
void SetStopRequested(bool requested);

}  // namespace platform::os
