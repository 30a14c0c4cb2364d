// The names of the events a server holds to be told to shut down. Pure: no <windows.h>, so they
// are tested by tables.
#pragma once

#include <stddef.h>
#include <stdint.h>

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
