// The servers' starts and stops as the tray shows them, and the notices of servers that end by
// themselves.
#pragma once

#include "platform/win.h"

enum ServerStep { StepStartApache, StepStopApache, StepStartMySQL, StepStopMySQL };

// Shows the busy icon and the step's tip, then runs the step (a start of a server that is not
// configured does nothing and shows nothing). A failed start shows its error box when the launch
// has failed; a stop whose server's shutdown event did not appear in its 5 s shows the general
// error box after them, before what is left of the server is ended. The icon stays busy until the
// caller refreshes it. A start that skips a template shows a notice naming the first one it
// skipped and why.
void RunServerStep(int step);

// Runs the steps of one command in order, each as RunServerStep does, with one template notice
// at most: the first template that the command's starts skip (both starts of 启动ZRB regenerate,
// and skip, the same templates).
void RunServerSteps(const int* steps, size_t count);

// The stop of a server (ServerApache or ServerMySQL) with its box, as RunServerStep runs it,
// without touching the icon (at exit it is gone already).
void StopServerAndReport(int server);

// The handler of WM_SERVEREVENT (wParam the server, lParam the watch's serial): a server that
// ended without being asked to gets its notice; then the icon shows the state anew, unless a
// start or stop is under way (it refreshes the icon when it ends).
void OnServerEvent(WPARAM server, LPARAM serial);
