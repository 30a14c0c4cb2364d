#include "shell/app/main_window.h"

#include <shellapi.h>

#include "config/install_folder.h"
#include "config/language_rules.h"
#include "config/settings.h"
#include "config/templates.h"
#include "platform/module.h"
#include "platform/owners.h"
#include "platform/text.h"
#include "platform/texts.h"
#include "platform/thread_check.h"
#include "resource.h"
#include "servers/readiness.h"
#include "servers/readiness_rules.h"
#include "servers/server.h"
#include "servers/watch.h"
#include "shell/app/logon_shortcut.h"
#include "shell/app/startup_rules.h"
#include "shell/commands/command_queue.h"
#include "shell/notices/notice_rules.h"
#include "shell/notices/port_notice.h"
#include "shell/notices/server_notices.h"
#include "shell/remote/remote_channel.h"
#include "shell/remote/remote_server.h"
#include "shell/tray/open_menu.h"
#include "shell/tray/tray_icon.h"
#include "shell/tray/tray_menu.h"

namespace {

// While the notification area refuses the icon (Zorbel started from the Startup folder before
// it exists), it is tried again this often; the timer ends once the icon is there.
const UINT_PTR kIconRetryTimer = 1;
const UINT kIconRetryMs = 2000;

// WM_DPICHANGED, which the headers give only for Windows 8.1 and later.
constexpr UINT kDpiChangedMessage = 0x02E0;
// Sent to every top-level window when the notification area is (re)built (Explorer started or
// restarted): its icons are gone and each program adds its own again. 0 until registered.
UINT gTaskbarCreatedMessage = 0;
// Set once Exit was chosen or the session ends: the window goes once the stops are done.
bool gExiting = false;
// Whether Windows was told that a running server holds up the session's end.
bool gBlockingShutdown = false;
// AutoOpen waits for the Apache that the auto-run launched to serve: opened once it does, and
// dropped when it fails, ends, or is not ready within its minute.
bool gAutoOpenWaits = false;
TrayIcon gTrayIcon;

void FindInstallDir() {
    wchar_t installDir[kTextCapacity] = {};
    DWORD returned = GetModuleFileNameW(nullptr, installDir, static_cast<DWORD>(CountOf(installDir)));
    // A cut exe path would make an ancestor folder the install folder: then there is none, and
    // the settings count as missing.
    if (!CutToInstallDir(installDir, CountOf(installDir), returned)) installDir[0] = 0;
    // Never a truncated file name: an install folder too long for options.ini leaves its path
    // empty, and the settings then count as missing.
    SetInstallDir(installDir);
}

void ShowConfigurationMessage() {
    wchar_t format[kShortTextCapacity] = {};
    LoadText(IDS_ERR_CONFIG, format, CountOf(format));
    // The path is named even when it did not fit SettingsPath (the message is cut at 149 anyway).
    wchar_t path[2 * kTextCapacity] = {};
    CopyText(path, CountOf(path), InstallDir());
    AppendText(path, CountOf(path), kSettingsFileName);
    wchar_t text[kShortTextCapacity];
    const wchar_t* arguments[] = {path};
    ComposeText(text, CountOf(text), format, arguments, CountOf(arguments));
    wchar_t caption[kShortTextCapacity] = {};
    LoadText(IDS_CAPTION_ERROR, caption, CountOf(caption));
    MessageBoxW(nullptr, text, caption, MB_OK);
}

// An elevated Zorbel would not hear TaskbarCreated from the (not elevated) shell without this.
// Windows 7 and later: found at run time.
void AllowTaskbarCreated(HWND window) {
    using FilterFunction = BOOL(WINAPI*)(HWND, UINT, DWORD, void*);
    FilterFunction filter = reinterpret_cast<FilterFunction>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "ChangeWindowMessageFilterEx")));
    const DWORD kAllow = 1;  // MSGFLT_ALLOW
    if (filter && gTaskbarCreatedMessage) filter(window, gTaskbarCreatedMessage, kAllow, nullptr);
}

// Windows is told why the session's end waits while a server of ours runs, and no more once none
// does.
void UpdateShutdownBlock(HWND window) {
    const bool running = ServerOf(ServerId::Apache).IsRunning() || ServerOf(ServerId::MySQL).IsRunning();
    if (running == gBlockingShutdown) return;
    if (running) {
        wchar_t reason[kShortTextCapacity] = {};
        LoadText(IDS_STOPPING_SERVERS, reason, CountOf(reason));
        gBlockingShutdown = ShutdownBlockReasonCreate(window, reason) != FALSE;
    } else {
        ShutdownBlockReasonDestroy(window);
        gBlockingShutdown = false;
    }
}

// Exit: the command under way finishes (a stop is never cut short), nothing queued runs and
// nothing more is started; then both servers are stopped, and the window goes after them.
void BeginExit() {
    if (gExiting) return;
    gExiting = true;
    SetExiting();
    DropQueuedCommands();
    QueueCommand(Command::Exit, Settings);
}

// The session ends (logoff, shutdown): the process may be ended as soon as WM_ENDSESSION returns,
// so the servers are stopped within it. Nothing queued runs, a start not yet launched is cut
// short, nothing is started after it, and no box is shown: no one would be there to answer it.
void EndSession(HWND window) {
    gExiting = true;
    BeginSessionEnd();
    DropQueuedCommands();
    // After the command under way (an exit's stops included), the session's own stops: a stop
    // of a server that no longer runs costs only its walk.
    QueueCommand(Command::SessionEnd, Settings);
    WaitForCommandsDone(INFINITE);
    DestroyWindow(window);
}

// WM_SERVEREVENT (wParam the server's id, lParam the watch's serial): a server that ended without
// being asked to gets its notice; then the icon shows the state anew, unless a command is under
// way (it refreshes the icon when it ends).
void OnServerEvent(WPARAM server, LPARAM serial) {
    const ServerId id = server == static_cast<WPARAM>(ServerId::MySQL) ? ServerId::MySQL : ServerId::Apache;
    ReadinessNews news;
    if (UnpackReadinessNews(static_cast<long>(serial), &news)) {
        // The look's finding: the server serves now (the icon and tip say so), or its notice.
        if (!news.Ready) ShowNotReadyNotice(id, news.Why);
        if (id == ServerId::Apache && gAutoOpenWaits) {
            gAutoOpenWaits = false;
            // Opened beside this thread, where a handler that answers late holds nothing.
            if (news.Ready && !gExiting) OpenAutoOpen(Settings.AutoOpen);
        }
        if (!CurrentActivity().Busy) AppTrayIcon().RefreshState();
        return;
    }
    // Large (its first output): off the window thread's stack.
    const AutoHeapMemory<ServerEnd> end(AllocateFromHeap<ServerEnd>(1, HEAP_ZERO_MEMORY));
    if (!end.IsValid()) return;
    if (ServerOf(id).CollectEnd(static_cast<long>(serial), end.Get())) {
        ShowServerEndNotice(id, *end.Get());
        if (id == ServerId::Apache) gAutoOpenWaits = false;
    }
    if (!CurrentActivity().Busy) AppTrayIcon().RefreshState();
}

// The record that rides in a worker event's lParam, taken over by its owner here.
template <typename T>
T* RecordOf(LPARAM data) {
    // The message carries the block's address: the one way a post can hand a record over.
    return reinterpret_cast<T*>(data);  // NOLINT(performance-no-int-to-ptr)
}

void OnWorkerEvent(HWND window, WPARAM event, LPARAM data) {
    switch (static_cast<WorkerEvent>(event)) {
    case WorkerEvent::Busy:
        AppTrayIcon().ShowBusy(static_cast<unsigned int>(data));
        break;
    case WorkerEvent::TemplateSkipped: {
        const AutoHeapMemory<TemplateSkip> skip(RecordOf<TemplateSkip>(data));
        if (skip.IsValid()) ShowTemplateSkipNotice(*skip.Get());
        break;
    }
    case WorkerEvent::PortHeld: {
        const AutoHeapMemory<PortHeldRecord> held(RecordOf<PortHeldRecord>(data));
        if (!held.IsValid()) break;
        const unsigned long notices = AppTrayIcon().ShownNoticeCount();
        ShowPortConflictNotice(held.Get()->Server, held.Get()->Conflict);
        NoteRemoteNotice(held.Get()->Server, notices);
        break;
    }
    case WorkerEvent::Box:
        ShowPendingBoxSoon();
        break;
    case WorkerEvent::CommandDone: {
        const Command done = static_cast<Command>(data);
        if (done == Command::Exit || done == Command::SessionEnd) {
            DestroyWindow(window);
            return;
        }
        OnRemoteCommandDone();
        if (!CurrentActivity().Busy) AppTrayIcon().RefreshState();
        UpdateShutdownBlock(window);
        // A command may have made logs, or started a server that makes them.
        RefreshOpenMenu(Settings);
        // AutoOpen comes after the auto-run's launches, unless the program exits meanwhile, and
        // once the Apache that it launched serves: opened before, the site would not answer. It is
        // opened beside this thread, where a handler that answers late holds nothing.
        if (done == Command::AutoRun && !gExiting) {
            if (Settings.AutoRunApache && IsConfigured(Settings, ServerId::Apache) &&
                !ServerOf(ServerId::Apache).IsRunning()) {
                // The auto-run's Apache failed or has ended: the site would not answer.
            } else if (Settings.AutoRunApache && ServerOf(ServerId::Apache).IsStartingLaunch()) {
                gAutoOpenWaits = true;
            } else {
                OpenAutoOpen(Settings.AutoOpen);
            }
        }
        break;
    }
    }
}

}  // namespace

TrayIcon& AppTrayIcon() {
    return gTrayIcon;
}

HWND CreateMainWindow() {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = MainWndProc;
    wc.hInstance = ProgramInstance();
    wc.lpszClassName = kWindowClassName;
    RegisterClassW(&wc);
    gExiting = false;
    gBlockingShutdown = false;
    gAutoOpenWaits = false;
    gTaskbarCreatedMessage = RegisterWindowMessageW(L"TaskbarCreated");
    HWND window = CreateWindowExW(WS_EX_TOOLWINDOW, kWindowClassName, L"Zorbel", WS_POPUP, 0, 0, 0, 0, nullptr,
                                  nullptr, ProgramInstance(), nullptr);
    if (window) AllowTaskbarCreated(window);
    return window;
}

void ShowTrayIconOrWait(HWND window) {
    if (AppTrayIcon().Add(window)) return;
    SetTimer(window, kIconRetryTimer, kIconRetryMs, nullptr);
}

HWND InitInstance() {
    // From here on the functions that are the window's thread's check that they run on it.
    TakeThreadRole(ThreadRole::Window);
    FindInstallDir();
    const bool configured = LoadSettings();
    // Once, before the first text and before any other thread starts: the whole run speaks it.
    SetTextLanguage(ChooseTextLanguage(Settings.Language, GetUserDefaultUILanguage()));
    if (!configured) ShowConfigurationMessage();
    RepairLogonShortcut();

    HWND window = CreateMainWindow();
    if (!window) return nullptr;
    SetServerEventWindow(window, WM_SERVEREVENT);
    if (!StartCommandWorker(window, WM_WORKEREVENT)) {
        DestroyWindow(window);
        return nullptr;
    }
    LoadTrayMenu();
    ShowTrayIconOrWait(window);
    // Scripts' commands come in from now on, after the auto-run queued below.
    StartRemoteChannel(window);

    // A command like the others: the menu works meanwhile, and Exit waits for it.
    QueueCommand(Command::AutoRun, Settings);
    return window;
}

bool QuitEndsLoop(HWND window) {
    if (!IsWindow(window)) return true;
    // A quit posted by someone else while the window lives: ended here, the servers would run on
    // without their owner and the icon would stay behind.
    BeginExit();
    return false;
}

void ExitInstance() {
    StopReadinessLook();
    StopCommandWorker();
    SetServerEventWindow(nullptr, 0);
}

LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != 0 && message == gTaskbarCreatedMessage) {
        // The same icon, state and tip again; nothing to report when the new notification area
        // refuses it (the retry goes on).
        if (AppTrayIcon().Restore()) KillTimer(window, kIconRetryTimer);
        return 0;
    }
    switch (message) {
    case WM_TIMER:
        if (wParam == kIconRetryTimer && AppTrayIcon().Restore()) KillTimer(window, kIconRetryTimer);
        return 0;
    case WM_CLOSE:  // the exit command posts it
    case WM_QUIT:
        // Programs and scripts end Zorbel by sending WM_QUIT (a posted one ends GetMessageW: see
        // QuitEndsLoop). The window goes once the stops are done; a sender does not wait for them.
        BeginExit();
        return 0;
    case WM_DESTROY:
        StopRemoteChannel();
        KillTimer(window, kIconRetryTimer);
        AppTrayIcon().Remove(window);
        if (gBlockingShutdown) ShutdownBlockReasonDestroy(window);
        gBlockingShutdown = false;
        PostQuitMessage(0);
        return 0;
    case WM_QUERYENDSESSION:
        return TRUE;  // answered at once: the servers are stopped when the session really ends
    case WM_ENDSESSION:
        if (wParam) EndSession(window);
        return 0;
    case WM_SERVEREVENT: {
        const unsigned long notices = AppTrayIcon().ShownNoticeCount();
        OnServerEvent(wParam, lParam);
        NoteRemoteNotice(wParam == static_cast<WPARAM>(ServerId::MySQL) ? ServerId::MySQL : ServerId::Apache, notices);
        UpdateShutdownBlock(window);
        return 0;
    }
    case WM_WORKEREVENT:
        OnWorkerEvent(window, wParam, lParam);
        return 0;
    case WM_DISPLAYCHANGE:
    case WM_SETTINGCHANGE:
        // The small-icon size follows the DPI.
        AppTrayIcon().ReloadIcons();
        return DefWindowProcW(window, message, wParam, lParam);
    case kDpiChangedMessage:
        // The monitor of the notification area was scaled anew: the DPI is in both words.
        AppTrayIcon().FollowDpi(HIWORD(wParam));
        return 0;
    case WM_TRAYNOTIFY:
        return OnTrayNotify(window, wParam, lParam);
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}
