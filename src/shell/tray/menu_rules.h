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
    int Kill;  // the forced termination
    int Options;
};

// apacheRunning and mysqlRunning are the scans' answers; apacheEnabled and mysqlEnabled say
// whether each server is configured. Any non-zero value counts as true; the result holds 0 or 1.
MenuEnabling ComputeMenuEnabling(int apacheRunning, int mysqlRunning, int apacheEnabled, int mysqlEnabled);

// The enabling while commands run or wait (busy): a command that touches a server collides with
// every other one that touches it, so those items are grey: start, stop and restart of both and
// the forced termination whenever anything is under way, each server's own items while a
// command touches that server. While the program exits, every item but Exit is grey. Exit is
// never changed (always enabled).
MenuEnabling ComputeBusyMenuEnabling(const MenuEnabling& idle, bool busy, bool apacheBusy, bool mysqlBusy,
                                     bool exiting);
