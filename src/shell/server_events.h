// The servers' starts and stops as the tray shows them, and the notices of servers that end by
// themselves.
#pragma once

#include "platform/win.h"

enum ServerStep { StepStartApache, StepStopApache, StepStartMySQL, StepStopMySQL };

// Shows the busy icon and the step's tip, then runs the step (a start of a server that is not
// configured does nothing and shows nothing). A failed start shows its error box when the launch
// has failed; a stop whose server holds no shutdown event shows the general error box before it
// waits. The icon stays busy until the caller refreshes it.
void RunServerStep(int step);

// The stop of a server (ServerApache or ServerMySQL) with its box, as RunServerStep runs it,
// without touching the icon (at exit it is gone already).
void StopServerAndReport(int server);

// The handler of WM_SERVEREVENT (wParam the server, lParam the watch's serial): a server that
// ended without being asked to gets its notice; then the icon shows the state anew, unless a
// start or stop is under way (it refreshes the icon when it ends).
void OnServerEvent(WPARAM server, LPARAM serial);
