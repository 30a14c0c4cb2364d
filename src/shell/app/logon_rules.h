// What becomes of the logon shortcut "Zorbel.lnk", from the AutoRun flag and the shortcut found.
// Pure: no <windows.h>.
#pragma once

#include <stddef.h>

// The shortcut as it was found in the Startup folder.
enum LogonShortcutState {
    kShortcutMissing,  // no file of that name
    kShortcutUnreadable,  // a file of that name that is no shortcut the shell can load
    kShortcutThisExe,  // a shortcut that starts this exe
    kShortcutOtherPath,  // a shortcut that starts anything else (another copy, another program)
};

enum LogonShortcutStep {
    kLeaveShortcut,
    kWriteShortcut,  // create it, or overwrite it, so that it starts this exe from its folder
    kDeleteShortcut,
};

// After the options have been saved. Set: the shortcut is written whatever was there, so that
// ticking the box always leaves a working one. Clear: only a shortcut that starts this exe goes.
LogonShortcutStep LogonStepAfterSave(int autoRun, LogonShortcutState state);

// At start-up. Set: a shortcut that starts another path is pointed at this exe (the bundle was
// moved or copied). A missing shortcut stays missing: the user may have removed it on purpose,
// and the next OK in the options puts it back. Clear: nothing is touched.
LogonShortcutStep LogonStepAtStartup(int autoRun, LogonShortcutState state);

// The error code to report for a failed HRESULT: the Win32 code that a FACILITY_WIN32 result
// carries, else the HRESULT itself (shown as a negative number).
unsigned long ErrorCodeOfHResult(long hr);

// Writes into folder (capacity units, NUL included) the folder of the file path, without its
// trailing backslash unless it is a drive root ("C:\"). A path without a backslash gives the
// empty text. Returns 1 when it fit, else 0 and folder is empty.
int WorkingFolderOf(wchar_t* folder, size_t capacity, const wchar_t* path);
