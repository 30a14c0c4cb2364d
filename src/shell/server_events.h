// The servers' starts and stops as the tray shows them, and the notices of servers that end by
// themselves.
#pragma once

#include "platform/win.h"

enum ServerStep { StepStartApache, StepStopApache, StepStartMySQL, StepStopMySQL };

// Shows the busy icon and the step's tip, then runs the step (a start of a server that is not
// configured does nothing and shows nothing). The icon stays busy until the caller refreshes it.
void RunServerStep(int step);

// The handler of WM_SERVEREVENT (wParam the server, lParam the watch's serial): a server that
// ended without being asked to gets its notice; then the icon shows the state anew, unless a
// start or stop is under way (it refreshes the icon when it ends).
void OnServerEvent(WPARAM server, LPARAM serial);
