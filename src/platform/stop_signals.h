// A stop asked for from outside: SIGTERM (a service stop, a package upgrade)
// or SIGINT (Ctrl-C) during an unattended run. The handler only notes the
// signal; the run looks at the note between files, so the file in hand is
// finished whole (applied, copied, consumed, journalled) and no other is
// started.
#pragma once

namespace vexilo::platform {

// Installs the handler for SIGTERM, and for SIGINT unless it was ignored when
// the program started (a command started in the background of a script is
// meant not to hear the terminal's Ctrl-C). Interrupted system calls are
// restarted where the system can; the waits that cannot be restarted (poll,
// sleeps, receives with a timeout) go on waiting until their own deadline.
void CatchStopSignals();

// The first stop signal received (SIGTERM or SIGINT), 0 while none has come.
int StopSignal();

// "SIGTERM" or "SIGINT"; "a signal" for any other number.
const char* StopSignalName(int signal);

}  // namespace vexilo::platform
