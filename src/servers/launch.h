// Launching a server as a windowless child: Server::Start (servers/server.h) is defined in
// launch.cpp, the stop's two steps in stop.cpp. Nothing here shows anything: each operation
// returns 0, or the Windows error code of the step that failed, for the caller to report.
#pragma once

#include "servers/server.h"
