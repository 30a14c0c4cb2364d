// Finding the servers' processes by executable path, and terminating them.
#pragma once

enum ScanMode {
    ScanKillApache = 0,  // terminate every process of ApacheImagePath; result 0
    ScanKillMySQL = 1,  // terminate every process of MySQLImagePath; result 0
    ScanApacheRunning = 2,  // 1 at the first process of ApacheImagePath, else 0
    ScanMySQLRunning = 3,  // 1 at the first process of MySQLImagePath, else 0
};

// Walks a fresh snapshot of the process list in the given mode. Any other mode tests nothing.
int ScanServerProcesses(int mode);

// Writes the full path of the process's executable into path (260 units). When the path
// cannot be read, path is left as it was.
void GetProcessImagePath(unsigned long processId, wchar_t* path);

// After the user confirms (box "Confirm", text IDS_CONFIRM_KILL), terminates every process whose
// executable's file name looks like an Apache or MySQL server, wherever it lies.
void KillAllServers();
