// What a server wrote to its error log since its launch: MySQL started without --console writes
// nothing to standard error, and Apache writes there only until its log is open.
#pragma once

#include "platform/win.h"
#include "servers/output_rules.h"

// Remembers the server's error log (ServerApache or ServerMySQL) and its size now, just before
// a launch. An empty path, or a log that does not exist yet (size 0), is remembered as such.
void NoteErrorLogAtLaunch(int server, const wchar_t* path);

// What the log gained since the launch says (at most its last 64 KiB; all of it when the log is
// now smaller, rotated or truncated), read as a failed start's standard error is: the telling
// line and the ports its lines name. All empty when it gained nothing or cannot be read.
void ReadErrorLogReason(int server, StartOutput* out);
