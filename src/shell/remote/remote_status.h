// The status lines of the servers asked for, as the tray and a caller without a tray both give
// them: "Apache: 运行中 (PID 1234, 端口 80, 443)", "MySQL: 已停止", "MySQL: 未设置".
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "config/server_id.h"
#include "config/settings.h"

// The server's process: its owner's when it runs, else the root of one that runs from its
// configured path; 0 when none runs.
unsigned long RunningServerProcess(const SettingsRecord& settings, ServerId id);

// The server's status line and its line feed, into lines (capacity units).
void ComposeServerLine(const SettingsRecord& settings, ServerId id, wchar_t* lines, size_t capacity);

// Appends one line per server asked for (kRemoteApache, kRemoteMySQL bits) to out (capacity
// units) and gives the status command's exit code.
int ComposeStatus(const SettingsRecord& settings, uint32_t servers, wchar_t* out, size_t capacity);

// After a stop: appends a line for each server asked for that still runs and gives 1, else the
// status lines and 0.
int ComposeStopResult(const SettingsRecord& settings, uint32_t servers, wchar_t* out, size_t capacity);

// Appends the lines of the composed format of this string id with the server's name.
void AppendServerText(unsigned int stringId, ServerId id, wchar_t* out, size_t capacity);

// The same with one argument of its own; and the line of a tray that gave no answer, with the code.
void AppendStringLine(unsigned int stringId, const wchar_t* argument, wchar_t* out, size_t capacity);
void AppendNoAnswer(unsigned long code, wchar_t* out, size_t capacity);

const wchar_t* ServerName(ServerId id);
