#include "shell/tray/tray_icon.h"

#include <shellapi.h>

#include "config/settings.h"
#include "platform/module.h"
#include "resource.h"
#include "servers/server.h"
#include "shell/app/main_window.h"
#include "shell/notices/notice_rules.h"
#include "shell/tray/tray_rules.h"

namespace {

// Tray icon data up to and including guidItem, the size every Windows since Vista accepts.
const DWORD kNotifyIconDataSize = NOTIFYICONDATAW_V3_SIZE;
const size_t kTipCapacity = 128;  // szTip, the NUL included
// A server's end that comes while the notice of another server's end may still be shown joins it,
// so that two servers that end together give one notice naming both: a notice replaces the one
// on screen.
const DWORD kNoticeShownMs = 10000;

// One per TrayState, in its order.
const WORD kStateIcons[] = {IDI_MAIN, IDI_RUNNING_SOME, IDI_RUNNING_ALL, IDI_BUSY};

HWND gOwner = nullptr;  // the window the icon belongs to; null before it is added and once removed
HWND gTrayWindow = nullptr;  // null while no icon is shown
bool gVersion4 = false;  // the shell took NOTIFYICON_VERSION_4 for the icon
HICON gIcons[4] = {};
int gIconSize = 0;
int gState = TrayStopped;
wchar_t gTip[kTipCapacity] = {};
// Whether the notification area took the last icon and tip sent to it.
BOOL gStateSent = FALSE;
wchar_t gNotice[kNoticeCapacity] = {};
unsigned long gNoticeCount = 0;
DWORD gNoticeShownAt = 0;
bool gNoticeOnScreen = false;
int gNoticeEndOf = 0;  // the server whose end the notice on screen tells last; 0: no end

void DestroyIcons() {
    for (HICON& icon : gIcons) {
        if (icon) DestroyIcon(icon);
        icon = nullptr;
    }
    gIconSize = 0;
}

// The DPI the notification area draws at, as the last WM_DPICHANGED told it; 0 until one came.
UINT gTrayDpi = 0;

using GetDpiForWindowCall = UINT(WINAPI*)(HWND);
using GetSystemMetricsForDpiCall = int(WINAPI*)(int, UINT);

// USER32's own entry, where this Windows has it (10 1607 and later); null before.
FARPROC User32Entry(const char* name) {
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    return user32 ? GetProcAddress(user32, name) : nullptr;
}

// The DPI of the notification area: the taskbar's, which can differ from the one the program
// started at (a monitor scaled anew, without logging off); 0 where Windows cannot say.
UINT NotificationAreaDpi() {
    if (gTrayDpi != 0) return gTrayDpi;
    auto dpiForWindow = reinterpret_cast<GetDpiForWindowCall>(reinterpret_cast<void*>(User32Entry("GetDpiForWindow")));
    HWND taskbar = FindWindowW(L"Shell_TrayWnd", nullptr);
    return dpiForWindow && taskbar ? dpiForWindow(taskbar) : 0;
}

// The small-icon size the notification area asks for at its DPI (16 px at 100 %, 24 at 150 %,
// 32 at 200 %).
int SmallIconSize(int metric) {
    const UINT dpi = NotificationAreaDpi();
    auto metricsForDpi =
        reinterpret_cast<GetSystemMetricsForDpiCall>(reinterpret_cast<void*>(User32Entry("GetSystemMetricsForDpi")));
    if (dpi != 0 && metricsForDpi) return metricsForDpi(metric, dpi);
    return GetSystemMetrics(metric);
}

// Each icon has an image of each such size, so none is scaled.
void LoadIcons() {
    const int size = SmallIconSize(SM_CXSMICON);
    if (size == gIconSize && gIcons[0]) return;
    DestroyIcons();
    const int height = SmallIconSize(SM_CYSMICON);
    for (int i = 0; i < 4; i++) {
        gIcons[i] = static_cast<HICON>(LoadImageW(ProgramInstance(), MAKEINTRESOURCEW(kStateIcons[i]),
                                                  IMAGE_ICON, size, height, LR_DEFAULTCOLOR));
    }
    gIconSize = size;
}

void FillIconData(NOTIFYICONDATAW* nid, HWND window) {
    ZeroMemory(nid, sizeof(*nid));
    nid->cbSize = kNotifyIconDataSize;
    nid->hWnd = window;
    nid->uID = 0;
}

// Hands icon and tip of the current state to the shell (NIM_ADD or NIM_MODIFY).
BOOL SendIconAndTip(DWORD verb, HWND window) {
    NOTIFYICONDATAW nid;
    FillIconData(&nid, window);
    nid.uFlags = NIF_ICON | NIF_TIP;
    if (verb == NIM_ADD) {
        nid.uFlags |= NIF_MESSAGE;
        nid.uCallbackMessage = WM_TRAYNOTIFY;
    }
    nid.hIcon = gIcons[gState];
    CopyText(nid.szTip, CountOf(nid.szTip), gTip);
    gStateSent = Shell_NotifyIconW(verb, &nid);
    return gStateSent;
}

// Adds the icon and asks for the version 4 callbacks (the menu key, Enter and Space, the
// anchor point), which need a call of their own after NIM_ADD. Gives what NIM_ADD gave, with the
// system's error code set when it failed.
BOOL AddIcon(HWND window) {
    if (!SendIconAndTip(NIM_ADD, window)) return FALSE;
    gTrayWindow = window;
    NOTIFYICONDATAW nid;
    FillIconData(&nid, window);
    nid.uVersion = NOTIFYICON_VERSION_4;
    gVersion4 = Shell_NotifyIconW(NIM_SETVERSION, &nid) != FALSE;
    return TRUE;
}

void ComposeStateTip(int apacheRunning, int mysqlRunning) {
    wchar_t format[kShortTextCapacity] = {};
    wchar_t words[3][kShortTextCapacity] = {};
    LoadStringW(ProgramInstance(), IDS_TIP_STATE, format, static_cast<int>(kShortTextCapacity));
    LoadStringW(ProgramInstance(), IDS_STATE_RUNNING, words[0], static_cast<int>(kShortTextCapacity));
    LoadStringW(ProgramInstance(), IDS_STATE_STOPPED, words[1], static_cast<int>(kShortTextCapacity));
    LoadStringW(ProgramInstance(), IDS_STATE_NOT_SET, words[2], static_cast<int>(kShortTextCapacity));
    const wchar_t* apache = apacheRunning ? words[0] : Settings.ApacheEnabled ? words[1] : words[2];
    const wchar_t* mysql = mysqlRunning ? words[0] : Settings.MySQLEnabled ? words[1] : words[2];
    const wchar_t* arguments[] = {apache, mysql};
    ComposeText(gTip, CountOf(gTip), format, arguments, 2);
}

}  // namespace

BOOL AddTrayIcon(HWND window) {
    LoadIcons();
    gNotice[0] = 0;
    gNoticeCount = 0;
    gNoticeOnScreen = false;
    gOwner = window;
    gTrayWindow = nullptr;
    gVersion4 = false;
    const RunningServers running = ScanRunningServers(Settings);  // one walk for both
    gState = ComputeTrayState(running.Apache, running.MySQL, Settings.ApacheEnabled, Settings.MySQLEnabled);
    ComposeStateTip(running.Apache, running.MySQL);
    return AddIcon(window);
}

BOOL RestoreTrayIcon() {
    if (!gOwner) return FALSE;
    // Explorer also restarts when the DPI changes.
    LoadIcons();
    gTrayWindow = nullptr;
    return AddIcon(gOwner);
}

bool TrayIconShown() {
    return gTrayWindow != nullptr;
}

bool TrayIconUsesVersion4() {
    return gTrayWindow != nullptr && gVersion4;
}

void RemoveTrayIcon(HWND window) {
    NOTIFYICONDATAW nid;
    FillIconData(&nid, window);
    Shell_NotifyIconW(NIM_DELETE, &nid);
    gOwner = nullptr;
    gTrayWindow = nullptr;
    gVersion4 = false;
    DestroyIcons();
}

void RefreshTrayState() {
    if (!gOwner) return;
    const RunningServers running = ScanRunningServers(Settings);  // one walk for both
    ShowTrayState(running.Apache, running.MySQL);
}

void ShowTrayState(int apacheRunning, int mysqlRunning) {
    if (!gOwner) return;
    const int state = ComputeTrayState(apacheRunning, mysqlRunning, Settings.ApacheEnabled, Settings.MySQLEnabled);
    wchar_t shownTip[CountOf(gTip)];
    CopyText(shownTip, CountOf(shownTip), gTip);
    ComposeStateTip(apacheRunning, mysqlRunning);
    // The notification area lives in another process: what it already shows is not sent again.
    if (gStateSent && state == gState && lstrcmpW(shownTip, gTip) == 0) return;
    gState = state;
    // While the icon is missing the state is kept for the icon to come.
    if (gTrayWindow) SendIconAndTip(NIM_MODIFY, gTrayWindow);
}

void ShowTrayBusy(unsigned int tipStringId) {
    if (!gOwner) return;
    gState = TrayBusy;
    wchar_t tip[kShortTextCapacity] = {};
    LoadStringW(ProgramInstance(), tipStringId, tip, static_cast<int>(kShortTextCapacity));
    CopyText(gTip, CountOf(gTip), tip);
    if (gTrayWindow) SendIconAndTip(NIM_MODIFY, gTrayWindow);
}

int TrayIsBusy() {
    return gState == TrayBusy ? 1 : 0;
}

void ShowTrayNotice(const wchar_t* text, int endOf) {
    if (!gTrayWindow) return;
    NOTIFYICONDATAW nid;
    FillIconData(&nid, gTrayWindow);
    nid.uFlags = NIF_INFO;
    nid.dwInfoFlags = NIIF_WARNING;
    LoadStringW(ProgramInstance(), IDS_NOTICE_TITLE, nid.szInfoTitle, static_cast<int>(CountOf(nid.szInfoTitle)));
    const DWORD now = GetTickCount();
    if (endOf != 0 && gNoticeOnScreen && gNoticeEndOf != 0 && gNoticeEndOf != endOf &&
        now - gNoticeShownAt < kNoticeShownMs) {
        JoinNoticeTexts(nid.szInfo, CountOf(nid.szInfo), gNotice, text);
    } else {
        CopyText(nid.szInfo, CountOf(nid.szInfo), text);
    }
    CopyText(gNotice, CountOf(gNotice), nid.szInfo);
    gNoticeCount++;
    gNoticeShownAt = now;
    gNoticeOnScreen = true;
    gNoticeEndOf = endOf;
    Shell_NotifyIconW(NIM_MODIFY, &nid);
}

void NoticeGone() {
    gNoticeOnScreen = false;
}

void ReloadTrayIcons() {
    if (!gTrayWindow || SmallIconSize(SM_CXSMICON) == gIconSize) return;
    LoadIcons();
    SendIconAndTip(NIM_MODIFY, gTrayWindow);
}

void FollowTrayDpi(unsigned int dpi) {
    gTrayDpi = dpi;
    ReloadTrayIcons();
}

int ShownTrayState() {
    return gState;
}

HICON ShownTrayIcon() {
    return gIcons[gState];
}

const wchar_t* ShownTrayTip() {
    return gTip;
}

const wchar_t* ShownTrayNotice() {
    return gNotice;
}

unsigned long ShownTrayNoticeCount() {
    return gNoticeCount;
}
