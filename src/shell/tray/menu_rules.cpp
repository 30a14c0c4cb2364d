#include "shell/tray/menu_rules.h"

MenuEnabling ComputeMenuEnabling(int apacheRunning, int mysqlRunning, int apacheEnabled, int mysqlEnabled) {
    const bool a = apacheRunning != 0;
    const bool m = mysqlRunning != 0;
    const bool configured = apacheEnabled != 0 || mysqlEnabled != 0;
    MenuEnabling e;
    // "Start" only from a clean state: once either server runs, the submenu starts the other.
    e.Start = (!a && !m && configured) ? 1 : 0;
    // A server found running is always stoppable, configured or not.
    e.Stop = (a || m) ? 1 : 0;
    e.Restart = configured ? 1 : 0;
    e.Submenu = configured ? 1 : 0;
    e.StartApache = (!a && apacheEnabled != 0) ? 1 : 0;
    e.StopApache = a ? 1 : 0;
    e.StartMySQL = (!m && mysqlEnabled != 0) ? 1 : 0;
    e.StopMySQL = m ? 1 : 0;
    e.Kill = 1;
    e.Options = 1;
    return e;
}

MenuEnabling ComputeBusyMenuEnabling(const MenuEnabling& idle, bool busy, bool apacheBusy, bool mysqlBusy,
                                     bool exiting) {
    MenuEnabling e = idle;
    if (exiting) {
        MenuEnabling none = {};
        return none;
    }
    if (!busy) return e;
    e.Start = 0;
    e.Stop = 0;
    e.Restart = 0;
    e.Kill = 0;
    if (apacheBusy) e.StartApache = e.StopApache = 0;
    if (mysqlBusy) e.StartMySQL = e.StopMySQL = 0;
    return e;
}
