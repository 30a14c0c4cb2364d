// The tray icon: its state icon and tip, the busy state while a start or stop runs, and the
// notices. The shell draws all of them even while the program's thread waits.
#pragma once

#include "platform/win.h"

// Everything here is the window's thread's.

// Adds the icon for this window, showing the servers' state from one walk, and asks for the
// version 4 callbacks. Gives the result of Shell_NotifyIconW(NIM_ADD), with the system's error
// code set when it failed; the icon then belongs to the window all the same, is kept up to date
// and RestoreTrayIcon adds it.
BOOL AddTrayIcon(HWND window);

// Adds the icon again, as it was last shown (state or busy, tip), at the small-icon size of now:
// for a notification area that was rebuilt, or that did not exist yet when the icon was first
// added. Nothing happens once the icon has been removed (FALSE). Gives NIM_ADD's result.
BOOL RestoreTrayIcon();

// Whether the notification area shows the icon; whether it took the version 4 callbacks
// (LOWORD(lParam) the event, wParam the anchor point) for it.
bool TrayIconShown();
bool TrayIconUsesVersion4();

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
// characters reach it). The notice of a server's end (endOf: a number for that server, not 0)
// that comes while the notice of another server's end may still be on screen (less than 10 s
// ago, and the shell has not said it is gone) is joined to it, so that neither is lost.
void ShowTrayNotice(const wchar_t* text, int endOf = 0);
// The shell says the notice has gone (NIN_BALLOONHIDE, NIN_BALLOONTIMEOUT, NIN_BALLOONUSERCLICK).
void NoticeGone();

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
