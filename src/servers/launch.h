// Launching the two servers as windowless children, and stopping them through their shutdown
// events followed by a kill scan. Nothing here shows anything: each operation returns 0, or the
// Windows error code of the step that failed, for the caller to report.
#pragma once

#include "config/templates.h"
#include "platform/owners.h"
#include "servers/port_holder.h"

// Launches the server when it is configured (not configured: nothing to do, 0). Returns the code
// of the failed launch: CreateProcessW's (2 or 3: no such file or folder), or 206 when the command
// line does not fit. The launch record then holds no process.
// With PrepareConfigFile set, each start first regenerates the configuration files; templateSkip
// gets the first template that this generation skipped (all zero: none skipped, or no
// generation), whether the launch then succeeded or not. The forms without it keep nothing of the
// generation.
unsigned long StartApache(TemplateSkip* templateSkip);
unsigned long StartMySQL(TemplateSkip* templateSkip);
// The same, first checking the ports that the server's configuration listens on (after the
// generation): when another program holds one, nothing is launched, portConflict names it and
// the result is kStartSkippedPortHeld.
constexpr unsigned long kStartSkippedPortHeld = ERROR_ADDRESS_ALREADY_ASSOCIATED;
unsigned long StartApache(TemplateSkip* templateSkip, PortConflict* portConflict);
unsigned long StartMySQL(TemplateSkip* templateSkip, PortConflict* portConflict);
unsigned long StartApache();
unsigned long StartMySQL();

// A stop between its two steps: the told (or never told) process, held for the wait.
struct ServerStop {
    int Server = 0;  // ServerApache or ServerMySQL
    AutoHandle Process;  // the server's process when it was running from the server's executable
    int Signalled = 0;  // 1: its shutdown event was set
    unsigned long Began = 0;  // GetTickCount() at the start of the stop
    unsigned long SignalledAt = 0;  // GetTickCount() when the event was set
};

// The first step of a stop: stops watching the server and tells the process that runs from the
// server's executable to shut down: the recorded launch while it still runs, or, with nothing
// recorded, the server's root process (Zorbel was ended while it ran, or it was started by
// hand). Apache is told through "ap<pid>_shutdown"; MySQL through the first that exists of
// "MySQLShutdown<pid>", "mysqld<pid>_shutdown" and "MYSQLShutdown<pid>". A server that is still
// starting holds no event yet: it is looked for every 100 ms, for up to 5 s. Returns 0, or, when
// the event never appeared in those 5 s, the code of the last failed open (2: no such event); the
// stop goes on with FinishStop either way.
unsigned long SignalApache(ServerStop* stop);
unsigned long SignalMySQL(ServerStop* stop);

// The second step: gives a told server time to end (Apache until 5 s after the stop began; MySQL
// as long, or 30 s after its event when that is later, for a clean shutdown), forgets the launch
// and ends whatever still runs from the server's executable.
void FinishStop(ServerStop* stop);

// Both steps at once, for a caller that reports nothing in between. Returns what the signal
// returned.
unsigned long StopApache();
unsigned long StopMySQL();

// For the auto-run at start-up: records the root process of a server that already runs from the
// stored path as the launch (and watches it), instead of starting a second copy. Gives 1 when it
// did, 0 when the server is not configured or none of it runs.
int AdoptApache();
int AdoptMySQL();
