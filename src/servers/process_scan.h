// Finding the servers' processes by executable path, and terminating them.
#pragma once

enum ScanMode {
    ScanKillApache = 0,  // terminate every process of ApacheImagePath; result 0
    ScanKillMySQL = 1,  // terminate every process of MySQLImagePath; result 0
    ScanApacheRunning = 2,  // 1 at the first process of ApacheImagePath, else 0
    ScanMySQLRunning = 3,  // 1 at the first process of MySQLImagePath, else 0
};

// Walks a fresh snapshot of the process list in the given mode. Any other mode tests nothing.
// Only processes whose listed file name begins with the stored path's file name have their path
// read (a process in a folder below, named like that file, is not taken).
int ScanServerProcesses(int mode);

// Whether a process of ApacheImagePath and whether one of MySQLImagePath runs, from one walk:
// each answer is the one ScanServerProcesses gives in the server's running mode.
struct RunningServers {
    int Apache;
    int MySQL;
};
RunningServers ScanRunningServers();

// The id of the root process of the server whose stored path is given (FindRootProcess over the
// process list): Apache's parent, MySQL 8's monitor, MySQL's one process; 0 when none runs. A
// child of formerParent (an ended launch) is never taken for one.
unsigned long FindServerRoot(const wchar_t* storedPath, unsigned long formerParent = 0);

// Writes the full path of the process's executable into path (260 units). When the path
// cannot be read, path is left as it was.
void GetProcessImagePath(unsigned long processId, wchar_t* path);

// The forced termination (asked for by the tray menu's KillAllServers): terminates every process
// whose executable's file name looks like an Apache or MySQL server's, wherever it lies. Only
// processes listed under such a name have their path read.
void KillServerLookalikes();
