// Finding the servers' processes by executable path, and terminating them. Each walk reads a
// fresh process list; any thread may walk. Only processes whose listed file name begins with the
// stored path's file name have their path read (a process in a folder below, named like that
// file, is not taken).
#pragma once

// Whether a process runs from each of the two stored paths, from one walk. A null or empty path
// has none.
struct RunningServers {
    bool Apache;
    bool MySQL;
};
RunningServers FindRunningProcesses(const wchar_t* apachePath, const wchar_t* mysqlPath);

// Terminates every process that runs from the stored path (an empty one ends nothing), through
// the handle its path was read with, with exit code 1. A process is the server's when its
// executable is the stored path's file: both paths are brought to one form
// (NormalizeServerPath), the stored one once per walk. Gives 0 when every process found to be the
// server's was ended (or ended by itself meanwhile), else the Windows code of the first that
// could not be, after trying all the others: ERROR_ACCESS_DENIED for one that refuses to be
// ended (another user's, or one whose security forbids it), which then runs on. A process that
// cannot even be queried is not seen, and fails nothing.
unsigned long EndProcessesOf(const wchar_t* storedPath);

// The id of the root process of the server whose stored path is given (FindRootProcess over the
// process list): Apache's parent, MySQL 8's monitor, MySQL's one process; 0 when none runs. A
// child of formerParent (an ended launch) is never taken for one.
unsigned long FindServerRoot(const wchar_t* storedPath, unsigned long formerParent = 0);

// Writes the full path of the process's executable into path (260 units), in the form a stored
// path is compared in (without the "\\?\" prefix, long names). Gives 0, or the Windows code of
// what failed with path left as it was: ERROR_INVALID_PARAMETER for an id that names no process
// or a process that has ended, ERROR_ACCESS_DENIED for one that refuses the query. Id 0 reads
// this program's own path.
unsigned long GetProcessImagePath(unsigned long processId, wchar_t* path);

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
// have their path read. Gives what EndProcessesOf gives.
unsigned long KillServerLookalikes();
