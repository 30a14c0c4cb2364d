// What a server wrote to its error log since its launch: MySQL started without --console writes
// nothing to standard error, and Apache writes there only until its log is open.
#pragma once

#include "platform/win.h"

// Remembers the server's error log (ServerApache or ServerMySQL) and its size now, just before
// a launch. An empty path, or a log that does not exist yet (size 0), is remembered as such.
void NoteErrorLogAtLaunch(int server, const wchar_t* path);

// The telling line of what the log gained since the launch (at most its last 64 KiB; all of it
// when the log is now smaller, rotated or truncated), or empty when it gained nothing or cannot
// be read. line holds capacity units.
void ReadErrorLogReason(int server, wchar_t* line, size_t capacity);
