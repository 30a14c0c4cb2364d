#include "shell/tray/tray_rules.h"

#include "platform/text.h"

int ComputeTrayState(int apacheRunning, int mysqlRunning, int apacheEnabled, int mysqlEnabled) {
    const int running = (apacheRunning ? 1 : 0) + (mysqlRunning ? 1 : 0);
    const int wanted = ((apacheEnabled || apacheRunning) ? 1 : 0) + ((mysqlEnabled || mysqlRunning) ? 1 : 0);
    if (running == 0) return TrayStopped;
    return running == wanted ? TrayRunningAll : TrayRunningSome;
}
