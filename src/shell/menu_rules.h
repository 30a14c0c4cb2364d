// Which tray menu items are offered, from what the process scan found and what is configured.
// Pure: no <windows.h>.
#pragma once

struct MenuEnabling {
    int Start;  // start both
    int Stop;  // stop both
    int Restart;
    int Submenu;  // the "Apache/MySQL" submenu entry
    int StartApache;
    int StopApache;
    int StartMySQL;
    int StopMySQL;
};

// apacheRunning and mysqlRunning are the scans' answers; apacheEnabled and mysqlEnabled say
// whether each server is configured. Any non-zero value counts as true; the result holds 0 or 1.
MenuEnabling ComputeMenuEnabling(int apacheRunning, int mysqlRunning, int apacheEnabled, int mysqlEnabled);
