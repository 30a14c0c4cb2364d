// The command line of a server launch. Pure: no <windows.h>, so it is tested by tables.
#pragma once

#include <stddef.h>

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
