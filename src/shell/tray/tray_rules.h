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

// As ComputeTrayState, when a server that runs may still be starting (it runs but does not serve
// yet: apacheStarting, mysqlStarting non-zero): then the state is busy, as during a start.
int ComputeShownTrayState(int apacheRunning, int mysqlRunning, int apacheStarting, int mysqlStarting,
                          int apacheEnabled, int mysqlEnabled);

// The word of the tip for one server, in the order of the string table's state words.
enum TipWord {
    TipRunning = 0,  // 运行中
    TipStopped = 1,  // 已停止
    TipNotSet = 2,  // 未设置
    TipStarting = 3,  // 正在启动: it runs, but does not serve yet
};
int TipWordOf(int running, int starting, int enabled);
