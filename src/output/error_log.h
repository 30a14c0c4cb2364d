// What a server wrote to its error log since its launch: MySQL started without --console writes
// nothing to standard error, and Apache writes there only until its log is open.
#pragma once

#include "output/output_rules.h"
#include "platform/text.h"
#include "platform/win.h"

// A server's error log as it was just before a launch; the server's owner keeps it.
struct ErrorLogMark {
    wchar_t Path[kTextCapacity];  // empty: unknown
    unsigned long long Size;  // 0 when the log did not exist yet
};

// Notes the error log at path and its size now, just before a launch, into mark. An empty path,
// or a log that does not exist yet (size 0), is noted as such.
void NoteErrorLogAtLaunch(const wchar_t* path, ErrorLogMark* mark);

// What the log gained since the mark says (at most its last 64 KiB; all of it when the log is
// now smaller, rotated or truncated), read as a failed start's standard error is: the telling
// line and the ports its lines name. All empty when it gained nothing or cannot be read.
void ReadErrorLogReason(const ErrorLogMark& mark, StartOutput* out);
