// What the synchroniser and its updater agree on when a supervisor (systemd, runit, daemontools)
// runs the synchroniser and starts it again whenever it ends.
#pragma once

// Set to "1" in the updater's environment by a supervised synchroniser: the synchroniser waits for
// the updater to end and then ends itself, so the updater must not start it (the supervisor
// starts the installed executable, the new one included).
inline constexpr const char* kVariableSupervisado = "NUBALINK_SUPERVISADO";

// The exit status of a supervised synchroniser once its updater has ended: the supervisor is to
// start it again at once. 75 is EX_TEMPFAIL ("try again"), non-zero so that a supervisor that
// restarts only a failed program starts it too. A systemd unit lists it in RestartForceExitStatus
// (restart) and in SuccessExitStatus (journaled as a success; that alone would stop the restart).
inline constexpr int kSalidaReinicioSupervisado = 75;
