// The command line of a server launch and the name of a server's shutdown event. Pure: no
// <windows.h>, so both are tested by tables.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The launch's command-line buffer, in units with the NUL: room for 519 units once expanded.
constexpr size_t kCommandLineCapacity = 520;

// The executable, one space and the arguments, before the install-folder token is expanded,
// must fit one text (259 units and the NUL).
constexpr size_t kJoinedCommandCapacity = 260;

// Builds the command line of a launch into line (capacity units, all zeroed first): the
// executable, one space and the arguments (the space stays when the arguments are empty), with
// the install-folder token expanded over the whole line as one text. When the expanded executable
// holds a space or a tab within its text (blanks around it do not count) and no double quote, that
// text is put in double quotes, so that Windows cannot read a shorter path (D:\My.exe for
// D:\My Web\...) out of it; a line without such a path is exactly the expanded joined text.
// Returns 1 when the line is ready; 0 when it does not fit (joined text over 259 units, or the
// finished line over capacity - 1), and then line is all zero: it is never launched cut short.
int ComposeCommandLine(wchar_t* line, size_t capacity, const wchar_t* executable, const wchar_t* arguments,
                       const wchar_t* installDir);

// Shutdown event formats; "%u" stands for the server's process id.
// Apache 2.4's parent holds "ap<pid>_shutdown". MySQL 5.x and MariaDB hold "MySQLShutdown<pid>";
// MySQL 8.0 and later hold "mysqld<pid>_shutdown" in the server that their monitor (the launched
// process) starts, and "MYSQLShutdown<pid>" when started with --no-monitor.
constexpr wchar_t kApacheShutdownEventFormat[] = L"ap%u_shutdown";
constexpr wchar_t kMySQLShutdownEventFormat[] = L"MySQLShutdown%u";
constexpr wchar_t kMySQLMonitoredShutdownEventFormat[] = L"mysqld%u_shutdown";
constexpr wchar_t kMySQLNoMonitorShutdownEventFormat[] = L"MYSQLShutdown%u";

// Writes format into name (capacity units, all zeroed first) with each "%u" replaced by
// processId in unsigned decimal without leading zeros. Returns 1 when it fit, 0 when cut.
int FormatShutdownEventName(wchar_t* name, size_t capacity, const wchar_t* format, uint32_t processId);
