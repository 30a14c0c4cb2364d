#include "shell/tray/tray_icon.h"

#include <shellapi.h>

#include "config/settings.h"
#include "platform/module.h"
#include "platform/texts.h"
#include "platform/thread_check.h"
#include "resource.h"
#include "servers/server.h"
#include "shell/app/main_window.h"
#include "shell/notices/notice_rules.h"
#include "shell/tray/tray_rules.h"

namespace {

// Tray icon data up to and including guidItem, the size every Windows since Vista accepts.
const DWORD kNotifyIconDataSize = NOTIFYICONDATAW_V3_SIZE;
// A server's end that comes while the notice of another server's end may still be shown joins it,
// so that two servers that end together give one notice naming both: a notice replaces the one
// on screen.
const DWORD kNoticeShownMs = 10000;

// One per TrayState, in its order.
const WORD kStateIcons[] = {IDI_MAIN, IDI_RUNNING_SOME, IDI_RUNNING_ALL, IDI_BUSY};

using GetDpiForWindowCall = UINT(WINAPI*)(HWND);
using GetSystemMetricsForDpiCall = int(WINAPI*)(int, UINT);

// USER32's own entry, where this Windows has it (10 1607 and later); null before.
FARPROC User32Entry(const char* name) {
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    return user32 ? GetProcAddress(user32, name) : nullptr;
}

void FillIconData(NOTIFYICONDATAW* nid, HWND window) {
    ZeroMemory(nid, sizeof(*nid));
    nid->cbSize = kNotifyIconDataSize;
    nid->hWnd = window;
    nid->uID = 0;
}

}  // namespace

static_assert(TrayIcon::kTipCapacity == sizeof(NOTIFYICONDATAW::szTip) / sizeof(wchar_t), "the tip is szTip");
static_assert(kNoticeCapacity == sizeof(NOTIFYICONDATAW::szInfo) / sizeof(wchar_t), "a notice is szInfo");

void TrayIcon::DestroyIcons() {
    for (HICON& icon : icons_) {
        if (icon) DestroyIcon(icon);
        icon = nullptr;
    }
    iconSize_ = 0;
}

// The DPI of the notification area: the taskbar's, which can differ from the one the program
// started at (a monitor scaled anew, without logging off); 0 where Windows cannot say.
UINT TrayIcon::NotificationAreaDpi() const {
    if (trayDpi_ != 0) return trayDpi_;
    auto dpiForWindow = reinterpret_cast<GetDpiForWindowCall>(reinterpret_cast<void*>(User32Entry("GetDpiForWindow")));
    HWND taskbar = FindWindowW(L"Shell_TrayWnd", nullptr);
    return dpiForWindow && taskbar ? dpiForWindow(taskbar) : 0;
}

// The small-icon size the notification area asks for at its DPI (16 px at 100 %, 24 at 150 %,
// 32 at 200 %).
int TrayIcon::SmallIconSize(int metric) const {
    const UINT dpi = NotificationAreaDpi();
    auto metricsForDpi =
        reinterpret_cast<GetSystemMetricsForDpiCall>(reinterpret_cast<void*>(User32Entry("GetSystemMetricsForDpi")));
    if (dpi != 0 && metricsForDpi) return metricsForDpi(metric, dpi);
    return GetSystemMetrics(metric);
}

// Each icon has an image of each such size, so none is scaled.
void TrayIcon::LoadIcons() {
    const int size = SmallIconSize(SM_CXSMICON);
    if (size == iconSize_ && icons_[0]) return;
    DestroyIcons();
    const int height = SmallIconSize(SM_CYSMICON);
    for (int i = 0; i < 4; i++) {
        icons_[i] = static_cast<HICON>(LoadImageW(ProgramInstance(), MAKEINTRESOURCEW(kStateIcons[i]),
                                                  IMAGE_ICON, size, height, LR_DEFAULTCOLOR));
    }
    iconSize_ = size;
}

// Hands icon and tip of the current state to the shell (NIM_ADD or NIM_MODIFY).
BOOL TrayIcon::SendIconAndTip(DWORD verb, HWND window) {
    NOTIFYICONDATAW nid;
    FillIconData(&nid, window);
    nid.uFlags = NIF_ICON | NIF_TIP;
    if (verb == NIM_ADD) {
        nid.uFlags |= NIF_MESSAGE;
        nid.uCallbackMessage = WM_TRAYNOTIFY;
    }
    nid.hIcon = icons_[state_];
    CopyText(nid.szTip, CountOf(nid.szTip), tip_);
    stateSent_ = Shell_NotifyIconW(verb, &nid);
    return stateSent_;
}

// Adds the icon and asks for the version 4 callbacks (the menu key, Enter and Space, the
// anchor point), which need a call of their own after NIM_ADD. Gives what NIM_ADD gave, with the
// system's error code set when it failed.
BOOL TrayIcon::AddIcon(HWND window) {
    if (!SendIconAndTip(NIM_ADD, window)) return FALSE;
    trayWindow_ = window;
    NOTIFYICONDATAW nid;
    FillIconData(&nid, window);
    nid.uVersion = NOTIFYICON_VERSION_4;
    version4_ = Shell_NotifyIconW(NIM_SETVERSION, &nid) != FALSE;
    return TRUE;
}

void TrayIcon::ComposeStateTip(int apacheRunning, int mysqlRunning, bool apacheStarting, bool mysqlStarting) {
    wchar_t format[kShortTextCapacity] = {};
    // In the order of TipWord.
    const unsigned int wordIds[] = {IDS_STATE_RUNNING, IDS_STATE_STOPPED, IDS_STATE_NOT_SET, IDS_STATE_STARTING};
    wchar_t words[4][kShortTextCapacity] = {};
    LoadText(IDS_TIP_STATE, format, kShortTextCapacity);
    for (size_t i = 0; i < CountOf(wordIds); i++) LoadText(wordIds[i], words[i], kShortTextCapacity);
    const wchar_t* apache = words[TipWordOf(apacheRunning, apacheStarting, Settings.ApacheEnabled)];
    const wchar_t* mysql = words[TipWordOf(mysqlRunning, mysqlStarting, Settings.MySQLEnabled)];
    const wchar_t* arguments[] = {apache, mysql};
    ComposeText(tip_, CountOf(tip_), format, arguments, 2);
}

BOOL TrayIcon::Add(HWND window) {
    ExpectThread(ThreadRole::Window);
    LoadIcons();
    notice_[0] = 0;
    noticeCount_ = 0;
    noticeOnScreen_ = false;
    owner_ = window;
    trayWindow_ = nullptr;
    version4_ = false;
    const RunningServers running = ScanRunningServers(Settings);  // one walk for both
    const bool apacheStarting = ServerOf(ServerId::Apache).IsStarting();
    const bool mysqlStarting = ServerOf(ServerId::MySQL).IsStarting();
    state_ = ComputeShownTrayState(running.Apache, running.MySQL, apacheStarting, mysqlStarting,
                                   Settings.ApacheEnabled, Settings.MySQLEnabled);
    ComposeStateTip(running.Apache, running.MySQL, apacheStarting, mysqlStarting);
    return AddIcon(window);
}

BOOL TrayIcon::Restore() {
    ExpectThread(ThreadRole::Window);
    if (!owner_) return FALSE;
    // Explorer also restarts when the DPI changes.
    LoadIcons();
    trayWindow_ = nullptr;
    return AddIcon(owner_);
}

bool TrayIcon::Shown() const {
    ExpectThread(ThreadRole::Window);
    return trayWindow_ != nullptr;
}

bool TrayIcon::UsesVersion4() const {
    ExpectThread(ThreadRole::Window);
    return trayWindow_ != nullptr && version4_;
}

void TrayIcon::Remove(HWND window) {
    ExpectThread(ThreadRole::Window);
    NOTIFYICONDATAW nid;
    FillIconData(&nid, window);
    Shell_NotifyIconW(NIM_DELETE, &nid);
    owner_ = nullptr;
    trayWindow_ = nullptr;
    version4_ = false;
    DestroyIcons();
}

void TrayIcon::RefreshState() {
    ExpectThread(ThreadRole::Window);
    if (!owner_) return;
    const RunningServers running = ScanRunningServers(Settings);  // one walk for both
    ShowState(running.Apache, running.MySQL);
}

void TrayIcon::ShowState(int apacheRunning, int mysqlRunning) {
    ExpectThread(ThreadRole::Window);
    if (!owner_) return;
    // A server of ours that runs but does not serve yet shows as starting.
    const bool apacheStarting = ServerOf(ServerId::Apache).IsStarting();
    const bool mysqlStarting = ServerOf(ServerId::MySQL).IsStarting();
    const int state = ComputeShownTrayState(apacheRunning, mysqlRunning, apacheStarting, mysqlStarting,
                                            Settings.ApacheEnabled, Settings.MySQLEnabled);
    wchar_t shownTip[kTipCapacity];
    CopyText(shownTip, CountOf(shownTip), tip_);
    ComposeStateTip(apacheRunning, mysqlRunning, apacheStarting, mysqlStarting);
    // The notification area lives in another process: what it already shows is not sent again.
    if (stateSent_ && state == state_ && lstrcmpW(shownTip, tip_) == 0) return;
    state_ = state;
    // While the icon is missing the state is kept for the icon to come.
    if (trayWindow_) SendIconAndTip(NIM_MODIFY, trayWindow_);
}

void TrayIcon::ShowBusy(unsigned int tipStringId) {
    ExpectThread(ThreadRole::Window);
    if (!owner_) return;
    state_ = TrayBusy;
    wchar_t tip[kShortTextCapacity] = {};
    LoadText(tipStringId, tip, kShortTextCapacity);
    CopyText(tip_, CountOf(tip_), tip);
    if (trayWindow_) SendIconAndTip(NIM_MODIFY, trayWindow_);
}

int TrayIcon::IsBusy() const {
    ExpectThread(ThreadRole::Window);
    return state_ == TrayBusy ? 1 : 0;
}

void TrayIcon::ShowNotice(const wchar_t* text, int endOf) {
    ExpectThread(ThreadRole::Window);
    if (!trayWindow_) return;
    NOTIFYICONDATAW nid;
    FillIconData(&nid, trayWindow_);
    nid.uFlags = NIF_INFO;
    nid.dwInfoFlags = NIIF_WARNING;
    LoadText(IDS_NOTICE_TITLE, nid.szInfoTitle, CountOf(nid.szInfoTitle));
    const DWORD now = GetTickCount();
    if (endOf != 0 && noticeOnScreen_ && noticeEndOf_ != 0 && noticeEndOf_ != endOf &&
        now - noticeShownAt_ < kNoticeShownMs) {
        JoinNoticeTexts(nid.szInfo, CountOf(nid.szInfo), notice_, text);
    } else {
        CopyText(nid.szInfo, CountOf(nid.szInfo), text);
    }
    CopyText(notice_, CountOf(notice_), nid.szInfo);
    noticeCount_++;
    noticeShownAt_ = now;
    noticeOnScreen_ = true;
    noticeEndOf_ = endOf;
    Shell_NotifyIconW(NIM_MODIFY, &nid);
}

void TrayIcon::NoticeGone() {
    ExpectThread(ThreadRole::Window);
    noticeOnScreen_ = false;
}

void TrayIcon::ReloadIcons() {
    ExpectThread(ThreadRole::Window);
    if (!trayWindow_ || SmallIconSize(SM_CXSMICON) == iconSize_) return;
    LoadIcons();
    SendIconAndTip(NIM_MODIFY, trayWindow_);
}

void TrayIcon::FollowDpi(unsigned int dpi) {
    ExpectThread(ThreadRole::Window);
    trayDpi_ = dpi;
    ReloadIcons();
}

int TrayIcon::ShownState() const {
    return state_;
}

HICON TrayIcon::ShownIcon() const {
    return icons_[state_];
}

const wchar_t* TrayIcon::ShownTip() const {
    return tip_;
}

const wchar_t* TrayIcon::ShownNotice() const {
    return notice_;
}

unsigned long TrayIcon::ShownNoticeCount() const {
    return noticeCount_;
}
