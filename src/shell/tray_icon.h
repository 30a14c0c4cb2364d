// The tray icon: its state icon and tip, the busy state while a start or stop runs, and the
// notices. The shell draws all of them even while the program's thread waits.
#pragma once

#include "platform/win.h"

// Adds the icon for this window, showing the servers' state from one walk. Gives the result of
// Shell_NotifyIconW(NIM_ADD), with the system's error code set when it failed.
BOOL AddTrayIcon(HWND window);

// Adds the icon again, as it was last shown (state or busy, tip), at the small-icon size of now:
// for a notification area that was rebuilt. Nothing happens once the icon has been removed.
void RestoreTrayIcon();

// Removes the icon. Until it is added again, nothing here touches the shell or walks.
void RemoveTrayIcon(HWND window);

// Shows the state of the servers as one walk finds it now.
void RefreshTrayState();

// Shows the state for these answers of the walk (any non-zero value: runs), with the settings'
// configured flags.
void ShowTrayState(int apacheRunning, int mysqlRunning);

// Shows the busy icon with the tip of this string (e.g. "Zorbel: 正在停止 MySQL..."). It stays
// until the next ShowTrayState or RefreshTrayState.
void ShowTrayBusy(unsigned int tipStringId);
int TrayIsBusy();

// Shows a balloon notice with the warning icon, title "Zorbel" and this text (at most 255
// characters reach it).
void ShowTrayNotice(const wchar_t* text);

// Loads the icons again when the system's small-icon size has changed (a new DPI), and shows the
// current one at the new size.
void ReloadTrayIcons();
// The same for a DPI that Windows announced (WM_DPICHANGED): from now on the icons are drawn for
// it.
void FollowTrayDpi(unsigned int dpi);

// What the shell was last given: the TrayState, the tip, the last notice's text (empty: none
// since the icon was added) and how many notices were shown. For tests and diagnostics.
int ShownTrayState();
HICON ShownTrayIcon();
const wchar_t* ShownTrayTip();
const wchar_t* ShownTrayNotice();
unsigned long ShownTrayNoticeCount();
