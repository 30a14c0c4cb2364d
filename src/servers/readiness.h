// The look that tells a server that runs from one that serves: while a server is starting, a
// timer-queue timer every 100 ms opens its shutdown event by name and reads the listener table
// (once for both servers) for the ports its configuration names; a finding is posted to the
// window as the server's event, with ReadinessNews in its lParam. No timer exists while no server
// is starting: the look ends by itself once none needs it. Any thread may start it.
#pragma once

#include "platform/win.h"

// Starts the look unless it runs. Gives 0, or the code of the failed timer creation: then there
// is no look, and the caller counts the server as running, as it did before it was looked at.
unsigned long StartReadinessLook();

// Ends the look and waits for a reading under way (at exit, before the window goes).
void StopReadinessLook();

// Whether the look's timer exists now.
bool ReadinessLookRuns();
