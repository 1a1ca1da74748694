// The host's signals: Ctrl-C in the terminal presses the break key; SIGTERM,
// SIGHUP and SIGQUIT end the run with the terminal restored, by the signal's
// own default action; SIGPIPE is ignored, so a closed standard output makes
// a write fail rather than end the run.
#pragma once

#include "platform/console/break_key.h"

namespace vekshow {

// Installs the handlers (SIGINT without SA_RESTART, so a blocking read at
// the prompt returns at once). `restore` runs before a terminating signal
// ends the process; it must be async-signal-safe. Call it before anything
// changes the terminal.
void InstallHostSignals(BreakKey& breakKey, void (*restore)());

// A descriptor that turns readable when the break key has been pressed, so
// a blocking wait can wake up for it; -1 before InstallHostSignals. A
// waiter that wakes on it calls DrainBreakWake, then looks at the break key.
int BreakWakeFd();
void DrainBreakWake();

// For the window's own break key (Ctrl+C, Ctrl+Break in the window): press
// the break key and wake any waiter, as the signal does.
void PressBreakFromHost(BreakKey& breakKey);

// The window's display (the X server, the compositor) has gone away:
// nothing more can be shown, not even the window closed. Ends the run at
// once with exit code 1, as when no display was found, the terminal's
// settings back (by the `restore` given to InstallHostSignals) and no
// clean-up of the process that could wait on the dead connection.
[[noreturn]] void EndForLostDisplay();

}  // namespace vekshow
