// The named event a server holds for its own process id, by which it is told to shut down: set
// by a stop, looked for by the look while the server starts. Safe on any thread.
#pragma once

#include "config/server_id.h"
#include "platform/win.h"

// Sets the first of the server's events that exists for the process id (Apache:
// "ap<pid>_shutdown"; MySQL: "MySQLShutdown<pid>", "mysqld<pid>_shutdown", "MYSQLShutdown<pid>").
// Gives 0 when one was set, else the code of the last failed open (2: no such event).
DWORD SetShutdownEvent(ServerId server, DWORD processId);

// Whether one of those events exists for the process id; nothing is set.
bool ShutdownEventExists(ServerId server, DWORD processId);
