#include "shell/main_window.h"

#include <shellapi.h>

#include "app/error_box.h"
#include "app/error_rules.h"
#include "app/runtime_state.h"
#include "config/settings.h"
#include "resource.h"
#include "servers/launch.h"
#include "servers/process_scan.h"
#include "servers/watch.h"
#include "shell/logon_shortcut.h"
#include "shell/server_events.h"
#include "shell/startup_rules.h"
#include "shell/tray_icon.h"
#include "shell/tray_menu.h"

namespace {

const wchar_t kSettingsFileName[] = L"options.ini";
const size_t kShortTextCapacity = 150;  // start-up texts: the configuration message

// WM_DPICHANGED, which the headers give only for Windows 8.1 and later.
constexpr UINT kDpiChangedMessage = 0x02E0;
// Sent to every top-level window when the notification area is rebuilt (Explorer restarted): its
// icons are gone and each program adds its own again. 0 until registered.
UINT gTaskbarCreatedMessage = 0;
// Set once the exit has removed the icon: a rebuilt notification area must not bring it back.
bool gExiting = false;

void FindInstallDir() {
    DWORD returned = GetModuleFileNameW(nullptr, RuntimeState.InstallDir,
                                        static_cast<DWORD>(CountOf(RuntimeState.InstallDir)));
    // A cut exe path would make an ancestor folder the install folder: then there is none, and
    // the settings count as missing.
    if (!CutToInstallDir(RuntimeState.InstallDir, CountOf(RuntimeState.InstallDir), returned)) {
        ZeroText(RuntimeState.SettingsPath, CountOf(RuntimeState.SettingsPath));
        return;
    }

    // Never a truncated file name: an install folder too long for options.ini leaves the path
    // empty, and the settings then count as missing.
    if (!CopyText(RuntimeState.SettingsPath, CountOf(RuntimeState.SettingsPath), RuntimeState.InstallDir) ||
        !AppendText(RuntimeState.SettingsPath, CountOf(RuntimeState.SettingsPath), kSettingsFileName)) {
        ZeroText(RuntimeState.SettingsPath, CountOf(RuntimeState.SettingsPath));
    }
}

void ShowConfigurationMessage() {
    wchar_t format[kShortTextCapacity] = {};
    LoadStringW(RuntimeState.Instance, IDS_ERR_CONFIG, format, static_cast<int>(CountOf(format)));
    // The path is named even when it did not fit SettingsPath (the message is cut at 149 anyway).
    wchar_t path[2 * kTextCapacity] = {};
    CopyText(path, CountOf(path), RuntimeState.InstallDir);
    AppendText(path, CountOf(path), kSettingsFileName);
    wchar_t text[kShortTextCapacity];
    ComposeConfigMessage(text, CountOf(text), format, path);
    MessageBoxW(nullptr, text, L"Error", MB_OK);
}

HWND CreateMainWindow() {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = MainWndProc;
    wc.hInstance = RuntimeState.Instance;
    wc.lpszClassName = kWindowClassName;
    RegisterClassW(&wc);
    return CreateWindowExW(WS_EX_TOOLWINDOW, kWindowClassName, L"Zorbel", WS_POPUP, 0, 0, 0, 0, nullptr,
                           nullptr, RuntimeState.Instance, nullptr);
}

}  // namespace

HWND InitInstance() {
    FindInstallDir();
    if (!LoadSettings()) ShowConfigurationMessage();
    RepairLogonShortcut();

    gTaskbarCreatedMessage = RegisterWindowMessageW(L"TaskbarCreated");
    HWND window = CreateMainWindow();
    SetServerEventWindow(window, WM_SERVEREVENT);
    LoadTrayMenu();

    if (!AddTrayIcon(window)) {
        ShowLastError(IDS_ERR_GENERAL);
        return nullptr;
    }

    // Each launch runs to its end before the next step; AutoOpen comes after both. Both are one
    // command: a template that both starts skip gets one notice. A server that already runs from
    // the same executable (Zorbel was ended while it ran, or it was started by hand) is taken over
    // instead: a second copy could only fail on its ports or its data folder.
    int autoRun[2] = {};
    size_t autoRunCount = 0;
    if (Settings.AutoRunApache && !AdoptApache()) autoRun[autoRunCount++] = StepStartApache;
    if (Settings.AutoRunMySQL && !AdoptMySQL()) autoRun[autoRunCount++] = StepStartMySQL;
    RunServerSteps(autoRun, autoRunCount);
    if (TrayIsBusy()) RefreshTrayState();

    if (Settings.AutoOpen[0] != 0) {
        // The token is not expanded here: the shell gets the text as options.ini holds it.
        ShellExecuteW(nullptr, L"open", Settings.AutoOpen, nullptr, nullptr, SW_SHOW);
    }
    return window;
}

namespace {

// The session ends (logoff, shutdown): the process may be ended as soon as WM_ENDSESSION returns,
// so the servers are stopped within it, as at exit, and Windows is told why it takes a while.
// No box is shown: no one would be there to answer it.
void EndSession(HWND window) {
    gExiting = true;
    const RunningServers running = ScanRunningServers();
    const bool blocking = running.Apache || running.MySQL;
    if (blocking) {
        wchar_t reason[kShortTextCapacity] = {};
        LoadStringW(RuntimeState.Instance, IDS_STOPPING_SERVERS, reason, static_cast<int>(CountOf(reason)));
        ShutdownBlockReasonCreate(window, reason);
    }
    RemoveTrayIcon(window);
    PostQuitMessage(0);
    StopApache();
    StopMySQL();
    if (blocking) ShutdownBlockReasonDestroy(window);
}

}  // namespace

LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != 0 && message == gTaskbarCreatedMessage) {
        // The same icon, state and tip again; nothing to report when the new notification area
        // refuses it.
        if (!gExiting) RestoreTrayIcon();
        return 0;
    }
    switch (message) {
    case WM_QUIT:
        // Only ever sent (by the tray menu's exit command); a posted WM_QUIT ends the loop.
        gExiting = true;
        // The icon goes first, so the stops show no busy state and no notice.
        RemoveTrayIcon(window);
        PostQuitMessage(0);
        StopServerAndReport(ServerApache);
        StopServerAndReport(ServerMySQL);
        return DefWindowProcW(window, message, wParam, lParam);
    case WM_QUERYENDSESSION:
        return TRUE;  // the servers are stopped when the session really ends
    case WM_ENDSESSION:
        if (wParam) EndSession(window);
        return 0;
    case WM_SERVEREVENT:
        OnServerEvent(wParam, lParam);
        return 0;
    case WM_DISPLAYCHANGE:
    case WM_SETTINGCHANGE:
        // The small-icon size follows the DPI.
        ReloadTrayIcons();
        return DefWindowProcW(window, message, wParam, lParam);
    case kDpiChangedMessage:
        // The monitor of the notification area was scaled anew: the DPI is in both words.
        FollowTrayDpi(HIWORD(wParam));
        return 0;
    case WM_TRAYNOTIFY:
        // The icon id in wParam is always 0; lParam is the mouse message.
        return OnTrayNotify(window, lParam);
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}
