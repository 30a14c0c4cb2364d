#include "shell/tray/tray_rules.h"

#include "platform/text.h"

int ComputeTrayState(int apacheRunning, int mysqlRunning, int apacheEnabled, int mysqlEnabled) {
    const int running = (apacheRunning ? 1 : 0) + (mysqlRunning ? 1 : 0);
    const int wanted = ((apacheEnabled || apacheRunning) ? 1 : 0) + ((mysqlEnabled || mysqlRunning) ? 1 : 0);
    if (running == 0) return TrayStopped;
    return running == wanted ? TrayRunningAll : TrayRunningSome;
}

int ComputeShownTrayState(int apacheRunning, int mysqlRunning, int apacheStarting, int mysqlStarting,
                          int apacheEnabled, int mysqlEnabled) {
    if ((apacheRunning && apacheStarting) || (mysqlRunning && mysqlStarting)) return TrayBusy;
    return ComputeTrayState(apacheRunning, mysqlRunning, apacheEnabled, mysqlEnabled);
}

int TipWordOf(int running, int starting, int enabled) {
    if (running) return starting ? TipStarting : TipRunning;
    return enabled ? TipStopped : TipNotSet;
}
