// The tray icon: its state icon and tip, the busy state while a start or stop runs, and the
// notices. The shell draws all of them even while the program's thread waits.
//
// One object, the window's: the main window's module holds the one instance (AppTrayIcon in
// shell/app/main_window.h), and every method is the window's thread's.
#pragma once

#include <stddef.h>

#include "platform/win.h"
#include "shell/notices/notice_rules.h"

class TrayIcon {
public:
    // What the tip can hold, the NUL included: NOTIFYICONDATAW's szTip.
    static constexpr size_t kTipCapacity = 128;

    // Adds the icon for this window, showing the servers' state from one walk, and asks for the
    // version 4 callbacks. Gives the result of Shell_NotifyIconW(NIM_ADD), with the system's error
    // code set when it failed; the icon then belongs to the window all the same, is kept up to
    // date and Restore adds it.
    BOOL Add(HWND window);

    // Adds the icon again, as it was last shown (state or busy, tip), at the small-icon size of
    // now: for a notification area that was rebuilt, or that did not exist yet when the icon was
    // first added. Nothing happens once the icon has been removed (FALSE). Gives NIM_ADD's result.
    BOOL Restore();

    // Whether the notification area shows the icon; whether it took the version 4 callbacks
    // (LOWORD(lParam) the event, wParam the anchor point) for it.
    bool Shown() const;
    bool UsesVersion4() const;

    // Removes the icon. Until it is added again, nothing here touches the shell or walks.
    void Remove(HWND window);

    // Shows the state of the servers as one walk finds it now.
    void RefreshState();

    // Shows the state for these answers of the walk (any non-zero value: runs), with the
    // settings' configured flags; a server of ours that runs but does not serve yet shows as
    // starting (the busy icon, 正在启动 in the tip).
    void ShowState(int apacheRunning, int mysqlRunning);

    // Shows the busy icon with the tip of this string (e.g. "Zorbel: 正在停止 MySQL..."). It stays
    // until the next ShowState or RefreshState.
    void ShowBusy(unsigned int tipStringId);
    int IsBusy() const;

    // Shows a balloon notice with the warning icon, title "Zorbel" and this text (at most
    // kNoticeCapacity - 1 characters reach it). The notice of a server's end (endOf: a number for
    // that server, not 0) that comes while the notice of another server's end may still be on
    // screen (less than 10 s ago, and the shell has not said it is gone) is joined to it, so that
    // neither is lost.
    void ShowNotice(const wchar_t* text, int endOf = 0);
    // The shell says the notice has gone (NIN_BALLOONHIDE, NIN_BALLOONTIMEOUT, NIN_BALLOONUSERCLICK).
    void NoticeGone();

    // Loads the icons again when the system's small-icon size has changed (a new DPI), and shows
    // the current one at the new size.
    void ReloadIcons();
    // The same for a DPI that Windows announced (WM_DPICHANGED): from now on the icons are drawn
    // for it.
    void FollowDpi(unsigned int dpi);

    // What the shell was last given: the TrayState, the tip, the last notice's text (empty: none
    // since the icon was added) and how many notices were shown. For tests and diagnostics.
    int ShownState() const;
    HICON ShownIcon() const;
    const wchar_t* ShownTip() const;
    const wchar_t* ShownNotice() const;
    unsigned long ShownNoticeCount() const;

private:
    void DestroyIcons();
    UINT NotificationAreaDpi() const;
    int SmallIconSize(int metric) const;
    void LoadIcons();
    BOOL SendIconAndTip(DWORD verb, HWND window);
    BOOL AddIcon(HWND window);
    void ComposeStateTip(int apacheRunning, int mysqlRunning, bool apacheStarting, bool mysqlStarting);

    HWND owner_ = nullptr;  // the window the icon belongs to; null before it is added and once removed
    HWND trayWindow_ = nullptr;  // null while no icon is shown
    bool version4_ = false;  // the shell took NOTIFYICON_VERSION_4 for the icon
    HICON icons_[4] = {};  // one per TrayState
    int iconSize_ = 0;
    UINT trayDpi_ = 0;  // the notification area's DPI as the last WM_DPICHANGED told it; 0 until one came
    int state_ = 0;  // the TrayState shown
    wchar_t tip_[kTipCapacity] = {};
    BOOL stateSent_ = FALSE;  // whether the notification area took the last icon and tip sent to it
    wchar_t notice_[kNoticeCapacity] = {};
    unsigned long noticeCount_ = 0;
    DWORD noticeShownAt_ = 0;
    bool noticeOnScreen_ = false;
    int noticeEndOf_ = 0;  // the server whose end the notice on screen tells last; 0: no end
};
