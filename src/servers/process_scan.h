// Finding the servers' processes by executable path, and terminating them.
#pragma once

enum ScanMode {
    ScanKillApache = 0,  // terminate every process of ApacheImagePath; result 0
    ScanKillMySQL = 1,  // terminate every process of MySQLImagePath; result 0
    ScanApacheRunning = 2,  // 1 at the first process of ApacheImagePath, else 0
    ScanMySQLRunning = 3,  // 1 at the first process of MySQLImagePath, else 0
};

// Walks a fresh snapshot of the process list in the given mode. Any other mode tests nothing.
// A process is the server's when its executable is the stored path's file: both paths are
// brought to one form (NormalizeServerPath), the stored one once per walk. Only processes listed
// under the stored path's file name (or a short name) have their path read. A kill mode ends each
// such process through the handle its path was read with, with exit code 1.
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

// Writes the full path of the process's executable into path (260 units), in the form a stored
// path is compared in (without the "\\?\" prefix, long names). When the path cannot be read, path
// is left as it was.
void GetProcessImagePath(unsigned long processId, wchar_t* path);

// Brings a stored server path to the form in which it is compared with a process's path: without
// the "\\?\" prefix, with ".exe" added where CreateProcessW adds it, full (GetFullPathNameW:
// backslashes, "." and ".." resolved) and with long names (GetLongPathNameW, when the file is
// there). normal has kTextCapacity units; an empty stored path gives an empty one. Gives 0, or
// the code of what failed with normal untouched.
unsigned long NormalizeServerPath(const wchar_t* stored, wchar_t* normal);

// Whether a process path (as GetProcessImagePath gives it) is the stored path's file.
bool MatchesServerPath(const wchar_t* stored, const wchar_t* processPath);

// The forced termination (asked for by the tray menu's KillAllServers): terminates every process
// whose executable's file name looks like an Apache or MySQL server's, wherever it lies, through
// the handle its path was read with, with exit code 1. Only processes listed under such a name
// have their path read.
void KillServerLookalikes();
