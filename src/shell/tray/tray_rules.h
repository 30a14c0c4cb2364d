// Which icon the tray shows. Pure: no <windows.h>.
#pragma once

#include <stddef.h>

enum TrayState {
    TrayStopped = 0,  // no server runs
    TrayRunningSome = 1,  // at least one runs, not every one that is configured or running
    TrayRunningAll = 2,  // every configured server runs
    TrayBusy = 3,  // a start or stop is under way
};

// The state from what the walk found and what is configured (any non-zero value counts as
// true). A server counts as wanted when it is configured or runs: one that runs without being
// configured still makes the state "all" once the others run too.
int ComputeTrayState(int apacheRunning, int mysqlRunning, int apacheEnabled, int mysqlEnabled);
