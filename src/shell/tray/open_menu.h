// The tray menu's "打开" submenu: the site, the web root, the install folder, and the servers'
// configuration files and error logs, each shown or opened beside the window's thread.
//
// Threads: the window's thread never reads a configuration file or looks at a bundle's path.
// RefreshOpenMenu hands a copy of the settings to a reading thread, which works the servers'
// layouts out, looks at each item's target on disk, keeps the result and ends (a burst of
// requests reads once more after the reading under way, not once each). No reading's thread
// starts before the menu is first shown (or WaitForOpenMenuRead is called): a start-up that never
// shows it keeps no thread's memory. PrepareOpenMenu (the window's thread, at each showing)
// greys the items by the last result at once; the first showing first starts the reading that
// waited for it and waits for its end (bounded). RunOpenCommand
// and OpenAutoOpen (the window's thread) hand a target to an opener thread of its own, which
// looks at it again, opens it and ends; a target gone by then opens nothing and its item is grey
// from then on. The last result and the requests are guarded by one lock; the settings, the menu
// and its handle are the window's thread's alone.
#pragma once

#include "config/settings.h"
#include "platform/win.h"

// Gives the submenu of the tray menu (menu, as loaded from its template) and its items their
// texts, part of the tray menu's set-up, and asks for the first reading with the settings as they
// are now (made at the first showing).
void LoadOpenMenuTexts(HMENU menu);

// Asks for the items' targets to be worked out anew from settings (copied), beside this thread.
// Called after each command, when the menu closes, after the options are saved.
void RefreshOpenMenu(const SettingsRecord& settings);

// Waits until no reading runs or waits (for tests and benchmarks that change the files and then
// look at the menu), starting the one that waits for the first showing. Gives false when the
// time ran out.
bool WaitForOpenMenuRead(DWORD timeoutMs);

// At the start of each showing, before its process walk: starts the first reading, if none has
// run yet, so that it goes on beside the walk. Reads no file.
void BeginOpenMenuShowing();
// At each showing of the menu: greys the items whose target was unknown or missing at the last
// reading (before the first one ends, all of them). Reads no file; the first showing waits a
// quarter of a second at most for the reading that BeginOpenMenuShowing started.
void PrepareOpenMenu(HMENU popup);

// When command is one of the submenu's, opens the target found at the last reading on an opener
// thread (ShellExecuteW may take long, and the tray never waits) and gives true; else false.
bool RunOpenCommand(UINT command);

// Opens the user's AutoOpen (a document, folder, program or address) as it is, with the shell,
// on an opener thread.
void OpenAutoOpen(const wchar_t* autoOpen);
