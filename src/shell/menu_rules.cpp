#include "shell/menu_rules.h"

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
    return e;
}
