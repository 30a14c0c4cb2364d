// What the tray icon shows, and the texts of its tip and notices. Pure: no <windows.h>.
#pragma once

#include <stddef.h>

enum TrayState {
    TrayStopped = 0,  // no server runs
    TrayRunningSome = 1,  // at least one runs, not every one that is configured or running
    TrayRunningAll = 2,  // every configured server runs
    TrayBusy = 3,  // a start or stop is under way
};

// The state from what the walk found and what is configured (any non-zero value counts as
// true). A server counts as wanted when it is configured or runs: one that runs without being
// configured still makes the state "all" once the others run too.
int ComputeTrayState(int apacheRunning, int mysqlRunning, int apacheEnabled, int mysqlEnabled);

// Writes format into out, cut to capacity - 1 characters, with each "%s" replaced by the next of
// the count arguments (by nothing once they are used up) and "%%" by "%". Null arguments count
// as empty.
void ComposeText(wchar_t* out, size_t capacity, const wchar_t* format, const wchar_t* const* arguments,
                 size_t count);

// A process exit code as users look it up: decimal up to 65535, else "0x" and eight upper-case
// hex digits (0xC0000005). Cut to capacity - 1 characters.
void FormatExitCode(wchar_t* out, size_t capacity, unsigned long code);

// The text of a notice that joins the one still on screen: shown, a line feed and added, cut to
// capacity - 1 characters; when that would cut added, only the first line of shown comes before
// it (the headline that names the server), and added is cut only when it is too long by itself.
void JoinNoticeTexts(wchar_t* out, size_t capacity, const wchar_t* shown, const wchar_t* added);
