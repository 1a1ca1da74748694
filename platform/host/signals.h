// The host's signals: Ctrl-C in the terminal presses the break key; SIGTERM
// and SIGHUP end the run with the terminal restored.
#pragma once

#include "platform/break_key.h"

namespace vekshow {

// Installs the handlers (SIGINT without SA_RESTART, so a blocking read at
// the prompt returns at once). `restore` runs before a terminating signal
// ends the process; it must be async-signal-safe.
void InstallHostSignals(BreakKey& breakKey, void (*restore)());

// A descriptor that turns readable when the break key has been pressed, so
// a blocking wait can wake up for it. Reading it is left to WakeDrain.
int BreakWakeFd();
void DrainBreakWake();

// For the window's own break key (Ctrl+C, Ctrl+Break in the window): press
// the break key and wake any waiter, as the signal does.
void PressBreakFromHost(BreakKey& breakKey);

}  // namespace vekshow
