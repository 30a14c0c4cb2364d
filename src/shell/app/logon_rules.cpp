#include "shell/app/logon_rules.h"

#include "platform/text.h"

LogonShortcutStep LogonStepAfterSave(int autoRun, LogonShortcutState state) {
    if (autoRun) return kWriteShortcut;
    return state == kShortcutThisExe ? kDeleteShortcut : kLeaveShortcut;
}

LogonShortcutStep LogonStepAtStartup(int autoRun, LogonShortcutState state) {
    // An unreadable file is not known to be ours: rewriting it at every start would be a guess.
    return autoRun && state == kShortcutOtherPath ? kWriteShortcut : kLeaveShortcut;
}

unsigned long ErrorCodeOfHResult(long hr) {
    const unsigned long kWin32FailurePrefix = 0x80070000UL;  // SEVERITY_ERROR, FACILITY_WIN32
    unsigned long bits = static_cast<unsigned long>(hr);
    if ((bits & 0xFFFF0000UL) == kWin32FailurePrefix) return bits & 0xFFFFUL;
    return bits;
}

int WorkingFolderOf(wchar_t* folder, size_t capacity, const wchar_t* path) {
    if (capacity == 0) return 0;
    folder[0] = 0;
    long slash = FindLastOf(path, L'\\');
    if (slash < 0) return 1;
    // "C:\tool.exe" keeps its backslash: "C:" alone would mean the drive's current folder.
    size_t keep = static_cast<size_t>(slash);
    if (slash == 2 && path[1] == L':') keep = 3;
    if (keep + 1 > capacity) return 0;
    for (size_t i = 0; i < keep; ++i) folder[i] = path[i];
    folder[keep] = 0;
    return 1;
}
