// The program's runtime record: set to zero as the first step of wWinMain and read and written
// in place by every subsystem. One thread touches it.
#pragma once

#include "platform/text.h"
#include "platform/win.h"

// What a launch leaves for the stop.
struct LaunchRecord {
    DWORD ProcessId;  // the launched server's process id; 0 when none
};

// How many of the ports a failed start's output names are kept.
constexpr size_t kWatchedPortCapacity = 8;

// A server whose end the program waits for: one it started or found running. The pool thread
// of the wait only posts a message; everything here is read and written by the UI thread.
struct ServerWatch {
    HANDLE Process;  // SYNCHRONIZE and PROCESS_QUERY_LIMITED_INFORMATION; null while none is watched
    HANDLE Wait;  // the one-shot wait registered on Process
    long Serial;  // names this watch in its message; a message naming another one is stale
    int Launched;  // 1: started by the program, so that an end in its first seconds is a failed start
    // The first seconds of a launched server's standard error, read by a thread of its own that
    // ends by itself; the UI thread reads what it wrote only once that thread has ended.
    HANDLE Reader;  // the thread; null when there is none
    HANDLE ReaderStop;  // set by the UI thread to end the reading early
    DWORD ReaderDeadline;  // GetTickCount() value at which the reading ends
    wchar_t TellingLine[kTextCapacity];  // the line of that output that tells why a start failed
    unsigned long NamedPorts[kWatchedPortCapacity];  // the ports its lines name
    size_t NamedPortCount;
};

struct RuntimeStateRecord {
    wchar_t InstallDir[kTextCapacity];  // folder of the running exe, with its trailing backslash
    HMENU Menu;
    HINSTANCE Instance;
    HWND MainWindow;  // null when start-up failed
    wchar_t SettingsPath[kTextCapacity];  // InstallDir + "options.ini"; empty when it does not fit
    LaunchRecord ApacheProcess;  // all zero when none
    wchar_t ApacheImagePath[kTextCapacity];  // full path by which Apache's processes are recognised
    LaunchRecord MySQLProcess;
    wchar_t MySQLImagePath[kTextCapacity];
    ServerWatch ApacheWatch;  // belongs with ApacheProcess; all zero when nothing is watched
    ServerWatch MySQLWatch;
};

extern RuntimeStateRecord RuntimeState;  // global, lives for the whole run
