// The program's runtime record: set to zero as the first step of wWinMain and read and written
// in place by every subsystem. One thread touches it.
#pragma once

#include "platform/text.h"
#include "platform/win.h"

// What a launch leaves for the stop.
struct LaunchRecord {
    DWORD ProcessId;  // the launched server's process id; 0 when none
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
};

extern RuntimeStateRecord RuntimeState;  // global, lives for the whole run
