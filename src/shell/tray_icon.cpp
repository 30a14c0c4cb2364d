#include "shell/tray_icon.h"

#include <shellapi.h>

#include "app/runtime_state.h"
#include "config/settings.h"
#include "resource.h"
#include "servers/process_scan.h"
#include "shell/main_window.h"
#include "shell/tray_rules.h"

namespace {

// Tray icon data up to and including guidItem, the size every Windows since Vista accepts.
const DWORD kNotifyIconDataSize = NOTIFYICONDATAW_V3_SIZE;
const int kTextCapacity150 = 150;  // string table texts of the tip
const size_t kTipCapacity = 128;  // szTip, the NUL included
const size_t kNoticeCapacity = 256;  // szInfo, the NUL included

// One per TrayState, in its order.
const WORD kStateIcons[] = {IDI_MAIN, IDI_RUNNING_SOME, IDI_RUNNING_ALL, IDI_BUSY};

HWND gTrayWindow = nullptr;  // null while no icon is shown
HICON gIcons[4] = {};
int gIconSize = 0;
int gState = TrayStopped;
wchar_t gTip[kTipCapacity] = {};
// Whether the notification area took the last icon and tip sent to it.
BOOL gStateSent = FALSE;
wchar_t gNotice[kNoticeCapacity] = {};
unsigned long gNoticeCount = 0;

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
        gIcons[i] = static_cast<HICON>(LoadImageW(RuntimeState.Instance, MAKEINTRESOURCEW(kStateIcons[i]),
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

void ComposeStateTip(int apacheRunning, int mysqlRunning) {
    wchar_t format[kTextCapacity150] = {};
    wchar_t words[3][kTextCapacity150] = {};
    LoadStringW(RuntimeState.Instance, IDS_TIP_STATE, format, kTextCapacity150);
    LoadStringW(RuntimeState.Instance, IDS_STATE_RUNNING, words[0], kTextCapacity150);
    LoadStringW(RuntimeState.Instance, IDS_STATE_STOPPED, words[1], kTextCapacity150);
    LoadStringW(RuntimeState.Instance, IDS_STATE_NOT_SET, words[2], kTextCapacity150);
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
    const RunningServers running = ScanRunningServers();  // one walk for both
    gState = ComputeTrayState(running.Apache, running.MySQL, Settings.ApacheEnabled, Settings.MySQLEnabled);
    ComposeStateTip(running.Apache, running.MySQL);
    BOOL added = SendIconAndTip(NIM_ADD, window);
    if (added) gTrayWindow = window;
    return added;
}

void RestoreTrayIcon() {
    if (!gTrayWindow) return;
    // Explorer also restarts when the DPI changes.
    LoadIcons();
    SendIconAndTip(NIM_ADD, gTrayWindow);
}

void RemoveTrayIcon(HWND window) {
    NOTIFYICONDATAW nid;
    FillIconData(&nid, window);
    Shell_NotifyIconW(NIM_DELETE, &nid);
    gTrayWindow = nullptr;
    DestroyIcons();
}

void RefreshTrayState() {
    if (!gTrayWindow) return;
    const RunningServers running = ScanRunningServers();  // one walk for both
    ShowTrayState(running.Apache, running.MySQL);
}

void ShowTrayState(int apacheRunning, int mysqlRunning) {
    if (!gTrayWindow) return;
    const int state = ComputeTrayState(apacheRunning, mysqlRunning, Settings.ApacheEnabled, Settings.MySQLEnabled);
    wchar_t shownTip[CountOf(gTip)];
    CopyText(shownTip, CountOf(shownTip), gTip);
    ComposeStateTip(apacheRunning, mysqlRunning);
    // The notification area lives in another process: what it already shows is not sent again.
    if (gStateSent && state == gState && lstrcmpW(shownTip, gTip) == 0) return;
    gState = state;
    SendIconAndTip(NIM_MODIFY, gTrayWindow);
}

void ShowTrayBusy(unsigned int tipStringId) {
    if (!gTrayWindow) return;
    gState = TrayBusy;
    wchar_t tip[kTextCapacity150] = {};
    LoadStringW(RuntimeState.Instance, tipStringId, tip, kTextCapacity150);
    CopyText(gTip, CountOf(gTip), tip);
    SendIconAndTip(NIM_MODIFY, gTrayWindow);
}

int TrayIsBusy() {
    return gState == TrayBusy ? 1 : 0;
}

void ShowTrayNotice(const wchar_t* text) {
    if (!gTrayWindow) return;
    NOTIFYICONDATAW nid;
    FillIconData(&nid, gTrayWindow);
    nid.uFlags = NIF_INFO;
    nid.dwInfoFlags = NIIF_WARNING;
    LoadStringW(RuntimeState.Instance, IDS_NOTICE_TITLE, nid.szInfoTitle, static_cast<int>(CountOf(nid.szInfoTitle)));
    CopyText(nid.szInfo, CountOf(nid.szInfo), text);
    CopyText(gNotice, CountOf(gNotice), text);
    gNoticeCount++;
    Shell_NotifyIconW(NIM_MODIFY, &nid);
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
