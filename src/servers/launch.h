// Launching the two servers as windowless children, and stopping them through their shutdown
// events followed by a kill scan. Nothing here shows anything: each operation returns 0, or the
// Windows error code of the step that failed, for the caller to report.
#pragma once

#include "config/templates.h"
#include "platform/owners.h"

// Launches the server when it is configured (not configured: nothing to do, 0). Returns the code
// of the failed launch: CreateProcessW's (2 or 3: no such file or folder), or 206 when the command
// line does not fit. The launch record then holds no process.
// With PrepareConfigFile set, each start first regenerates the configuration files; templateSkip
// gets the first template that this generation skipped (all zero: none skipped, or no
// generation), whether the launch then succeeded or not. The forms without it keep nothing of the
// generation.
unsigned long StartApache(TemplateSkip* templateSkip);
unsigned long StartMySQL(TemplateSkip* templateSkip);
unsigned long StartApache();
unsigned long StartMySQL();

// A stop between its two steps: the signalled process, held for the wait.
struct ServerStop {
    int Server = 0;  // ServerApache or ServerMySQL
    AutoHandle Process;  // the recorded process when it was running from the server's executable
};

// The first step of a stop: stops watching the server and, when its recorded process still runs
// from the server's executable, sets the process's shutdown event. Returns 0, or the code of the
// failed open of the event (2: the server holds none); the stop goes on with FinishStop either way.
unsigned long SignalApache(ServerStop* stop);
unsigned long SignalMySQL(ServerStop* stop);

// The second step: gives the signalled process up to 5 s to end, forgets the launch and ends
// whatever still runs from the server's executable.
void FinishStop(ServerStop* stop);

// Both steps at once, for a caller that reports nothing in between. Returns what the signal
// returned.
unsigned long StopApache();
unsigned long StopMySQL();
