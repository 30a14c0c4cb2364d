#include "shell/tray/open_menu.h"

#include <shellapi.h>

#include "bundle/layout.h"
#include "config/install_folder.h"
#include "config/settings.h"
#include "platform/lock.h"
#include "platform/module.h"
#include "platform/owners.h"
#include "platform/texts.h"
#include "platform/thread_check.h"
#include "resource.h"
#include "shell/tray/open_menu_rules.h"
#include "shell/tray/menu_text.h"

namespace {

const UINT kOpenSubmenuPosition = 4;  // right after the "Apache/MySQL 控制" submenu
const DWORD kOpenerStackSize = 64 * 1024;
// The layouts and the rules that work them out live on the reading's stack, as on the worker's.
const DWORD kReaderStackSize = 256 * 1024;
// How long the menu's first showing waits for the reading that it started (a bundle's own files
// take milliseconds); past it, the items stay grey until the next showing.
const DWORD kFirstShowingWaitMs = 250;
// ShellExecuteW's results above this are successes.
const uintptr_t kShellSuccessAbove = 32;
const wchar_t kNotepadName[] = L"\\notepad.exe";
const wchar_t kFolderClass[] = L"Folder";
const wchar_t kPathExtName[] = L"PATHEXT";
// PATHEXT is read again this often when it grows between the call that sizes it and the one that
// reads it.
const int kPathExtAttempts = 3;

// What a reading found: each item's target ("" when unknown or missing) and whether it is offered.
struct OpenTargets {
    wchar_t Targets[kOpenItemCount][kTextCapacity];
    bool Enabled[kOpenItemCount];
    wchar_t AutoOpen[kTextCapacity];  // the user's AutoOpen the site was worked out with
};

// Shared by the window's thread, the reading's and the openers', everything under Lock but Idle.
// The two records are on the heap (not in the exe's data), made with the first use.
struct OpenMenuState {
    CriticalSection Lock;
    OpenTargets* Last;  // the last reading's; an opener greys an item whose target has gone
    SettingsRecord* Requested;  // the settings of the newest request
    bool RequestWaits;  // a request that no reading has taken yet
    bool Reading;  // a reading's thread runs
    // Until the menu is first shown, a request waits for it: under Wine a thread leaves about a
    // megabyte of its stack resident after it has ended (whatever its reservation), which a
    // start-up that shows no menu would keep for nothing.
    bool Deferring;
    bool FirstShowing;  // the window's thread's alone: the showing that ended the deferring
    HANDLE Idle;  // manual-reset: set while no reading runs or waits
};

// Never destroyed (the union leaves its member's destructor out): a reading or an opener still
// under way when the process ends is ended with it, and never meets a lock that has gone.
union OpenMenuStorage {
    OpenMenuStorage() : State() {}
    ~OpenMenuStorage() {}
    OpenMenuState State;
};
OpenMenuStorage gStorage;

// The window's thread's: the shared record, made on first use; null when it could not be made
// (every item stays grey).
OpenMenuState* State() {
    OpenMenuState& state = gStorage.State;
    if (state.Last) return &state;
    AutoHeapMemory<OpenTargets> last(AllocateFromHeap<OpenTargets>(1, HEAP_ZERO_MEMORY));
    AutoHeapMemory<SettingsRecord> requested(AllocateFromHeap<SettingsRecord>(1, HEAP_ZERO_MEMORY));
    AutoHandle idle(CreateEventW(nullptr, TRUE, TRUE, nullptr));
    if (!last.IsValid() || !requested.IsValid() || !idle.IsValid()) return nullptr;
    // Kept for the program's life.
    state.Requested = requested.Release();
    state.Idle = idle.Release();
    state.Deferring = true;
    state.Last = last.Release();
    return &state;
}

struct OpenRequest {
    OpenMenuState* State;  // null for AutoOpen
    int Item;  // -1: the user's AutoOpen, opened as it is
    wchar_t Target[kTextCapacity];
    wchar_t AutoOpen[kTextCapacity];
};

UINT CommandOf(int item) {
    return static_cast<UINT>(ID_OPEN_WEBSITE + item);
}

int FoundAt(const wchar_t* path) {
    if (path[0] == 0) return FoundNothing;
    const DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) return FoundNothing;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? FoundFolder : FoundFile;
}

// Works each item's target out from the servers' layouts and looks at it on disk.
void ReadTargets(const SettingsRecord& settings, OpenTargets* out) {
    ApacheLayout apache;
    MySQLLayout mysql;
    ReadApacheLayout(settings, &apache);
    ReadMySQLLayout(settings, &mysql);
    wchar_t (*targets)[kTextCapacity] = out->Targets;
    if (!ComposeWebsiteAddress(settings.AutoOpen, apache, targets[OpenWebsite], kTextCapacity))
        targets[OpenWebsite][0] = 0;
    CopyText(targets[OpenDocumentRoot], kTextCapacity, apache.DocumentRoot);
    CopyText(targets[OpenInstallFolder], kTextCapacity, InstallDir());
    CopyText(targets[OpenApacheConfig], kTextCapacity, apache.ConfigFile);
    CopyText(targets[OpenApacheErrorLog], kTextCapacity, apache.ErrorLog);
    CopyText(targets[OpenPhpIni], kTextCapacity, apache.PhpIni);
    CopyText(targets[OpenMySQLConfig], kTextCapacity, mysql.OptionsFile);
    CopyText(targets[OpenMySQLErrorLog], kTextCapacity, mysql.ErrorLog);
    CopyText(out->AutoOpen, kTextCapacity, settings.AutoOpen);
    for (int item = 0; item < kOpenItemCount; item++) {
        const int found = OpenItemTarget(item) == OpenTargetAddress ? FoundNothing : FoundAt(targets[item]);
        out->Enabled[item] = IsOpenItemEnabled(item, targets[item], found, settings.AutoOpen);
        if (!out->Enabled[item]) targets[item][0] = 0;
    }
}

// The reading's thread: reads for the newest request until none waits, then ends.
DWORD WINAPI RunReading(void* parameter) {
    OpenMenuState& state = *static_cast<OpenMenuState*>(parameter);
    // Several kilobytes each: off the stack that the layouts' rules need.
    const AutoHeapMemory<SettingsRecord> settings(AllocateFromHeap<SettingsRecord>(1));
    const AutoHeapMemory<OpenTargets> found(AllocateFromHeap<OpenTargets>(1));
    for (;;) {
        {
            Hold hold(state.Lock);
            if (!state.RequestWaits || !settings.IsValid() || !found.IsValid()) {
                // (Out of memory: the last reading stays, and the next request tries again.)
                state.RequestWaits = false;
                state.Reading = false;
                SetEvent(state.Idle);
                break;
            }
            *settings.Get() = *state.Requested;
            state.RequestWaits = false;
        }
        ReadTargets(*settings.Get(), found.Get());
        Hold hold(state.Lock);
        *state.Last = *found.Get();
    }
    return 0;
}

// Under the state's lock: a reading's thread for the waiting request, unless one runs already
// (which takes it when it is done) or the first showing is still awaited.
void StartReading(OpenMenuState& state) {
    if (!state.RequestWaits || state.Reading || state.Deferring) return;
    HANDLE thread =
        CreateThread(nullptr, kReaderStackSize, RunReading, &state, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (!thread) {
        state.RequestWaits = false;  // the last reading stays; the next request tries again
        return;
    }
    state.Reading = true;
    ResetEvent(state.Idle);
    CloseHandle(thread);  // it ends by itself
}

// Ends the waiting for the first showing, and starts the reading that waited for it; gives
// whether there was one.
bool EndDeferring(OpenMenuState& state) {
    Hold hold(state.Lock);
    if (!state.Deferring) return false;
    state.Deferring = false;
    StartReading(state);
    return state.Reading;
}

// Waits up to timeoutMs for the reading to end, answering the messages sent to this thread's
// windows meanwhile (broadcasts and other programs' SendMessage never wait for it); the posted
// ones stay queued for the message loop.
void WaitForReadingAnswering(HANDLE idle, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    for (;;) {
        const DWORD spent = GetTickCount() - start;
        if (spent >= timeoutMs) return;
        const DWORD woke = MsgWaitForMultipleObjectsEx(1, &idle, timeoutMs - spent, QS_SENDMESSAGE, 0);
        if (woke != WAIT_OBJECT_0 + 1) return;  // ended, timed out or failed
        MSG message;
        // Peeking delivers the sent messages; it takes no posted one from the queue.
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

// PATHEXT as the environment holds it now: a heap block for an owner, or null when it is not set
// (or cannot be read, which the rules take as Windows's own list).
wchar_t* ReadPathExt() {
    for (int attempt = 0; attempt < kPathExtAttempts; attempt++) {
        const DWORD size = GetEnvironmentVariableW(kPathExtName, nullptr, 0);
        if (size == 0) return nullptr;
        AutoHeapMemory<wchar_t> value(AllocateFromHeap<wchar_t>(size));
        if (!value.IsValid()) return nullptr;
        const DWORD length = GetEnvironmentVariableW(kPathExtName, value.Get(), size);
        if (length > 0 && length < size) return value.Release();
    }
    return nullptr;
}

// Notepad from the system folder by its full path (a bare name would be looked for in the current
// folder, the bundle's, first), given the file quoted.
void ShowInNotepad(const wchar_t* file) {
    wchar_t folder[kTextCapacity] = {};
    const UINT length = GetSystemDirectoryW(folder, static_cast<UINT>(CountOf(folder)));
    if (length == 0 || length >= CountOf(folder)) return;
    wchar_t program[kTextCapacity];
    if (!CopyText(program, CountOf(program), folder) || !AppendText(program, CountOf(program), kNotepadName))
        return;
    // CreateProcessW may write into the command line, so it is a buffer of its own.
    wchar_t commandLine[2 * kTextCapacity + 8] = L"\"";
    if (!AppendText(commandLine, CountOf(commandLine), program) ||
        !AppendText(commandLine, CountOf(commandLine), L"\" \"") || !AppendText(commandLine, CountOf(commandLine), file) ||
        !AppendText(commandLine, CountOf(commandLine), L"\""))
        return;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(program, commandLine, nullptr, nullptr, FALSE, 0, nullptr, folder, &startup, &process))
        return;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

// The folder opened as a folder (the shell's Folder type, which is Explorer unless the user chose
// another): a folder named "x.exe" is never run. The Folder type's program gets the path without
// a trailing backslash, which would escape its closing quote in "%1"; the plain open that follows
// where no Folder type is registered (Wine's own registry) gets it with one, which names it as a
// folder.
void OpenFolder(const wchar_t* path) {
    wchar_t folder[kTextCapacity + 1];
    if (!CopyText(folder, CountOf(folder), path)) return;
    size_t length = TextLength(folder, CountOf(folder));
    const bool driveRoot = length == 3 && folder[1] == L':';
    while (length > 1 && !driveRoot && (folder[length - 1] == L'\\' || folder[length - 1] == L'/')) folder[--length] = 0;
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_CLASSNAME | SEE_MASK_FLAG_NO_UI;
    info.lpClass = kFolderClass;
    info.lpVerb = L"open";
    info.lpFile = folder;
    info.nShow = SW_SHOWNORMAL;
    // Wine runs the type's command and still gives FALSE (1156), with a successful hInstApp.
    if (ShellExecuteExW(&info) || reinterpret_cast<uintptr_t>(info.hInstApp) > kShellSuccessAbove) return;
    if (!driveRoot && !AppendText(folder, CountOf(folder), L"\\")) return;
    ShellExecuteW(nullptr, L"open", folder, nullptr, nullptr, SW_SHOWNORMAL);
}

// An item whose target has gone since the reading is grey from now on (unless a newer reading
// already holds another target for it).
void ForgetTarget(OpenMenuState& state, int item, const wchar_t* target) {
    Hold hold(state.Lock);
    wchar_t* last = state.Last->Targets[item];
    size_t i = 0;
    while (last[i] != 0 && last[i] == target[i]) i++;
    if (last[i] != target[i]) return;
    state.Last->Enabled[item] = false;
    last[0] = 0;
}

void OpenChosen(const OpenRequest& request) {
    const int item = request.Item;
    const wchar_t* target = request.Target;
    // Looked at again: the file may have gone, or become something else, since the reading.
    const int found = OpenItemTarget(item) == OpenTargetAddress ? FoundNothing : FoundAt(target);
    const AutoHeapMemory<wchar_t> pathExt(ReadPathExt());
    const OpenAction action = DecideOpenAction(item, target, found, request.AutoOpen, pathExt.Get());
    switch (action) {
    case OpenWithShell: {
        const uintptr_t result =
            reinterpret_cast<uintptr_t>(ShellExecuteW(nullptr, L"open", target, nullptr, nullptr, SW_SHOWNORMAL));
        if (result <= kShellSuccessAbove && OpensInNotepad(item, result)) ShowInNotepad(target);
        break;
    }
    case OpenInNotepad:
        ShowInNotepad(target);
        break;
    case OpenAsFolder:
        OpenFolder(target);
        break;
    case OpenNone:
        ForgetTarget(*request.State, item, target);
        break;
    }
}

DWORD WINAPI RunOpener(void* parameter) {
    const AutoHeapMemory<OpenRequest> owned(static_cast<OpenRequest*>(parameter));
    const OpenRequest* request = owned.Get();
    {
        // The shell's handlers may be COM objects that want a single-threaded apartment.
        ComInitialization com(COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        if (request->Item < 0) {
            // The token is not expanded: the shell gets the text as options.ini holds it.
            ShellExecuteW(nullptr, L"open", request->Target, nullptr, nullptr, SW_SHOW);
        } else {
            OpenChosen(*request);
        }
    }
    return 0;
}

// A request for an opener (null when there is no room), zeroed but for its state and item.
OpenRequest* NewRequest(OpenMenuState* state, int item) {
    OpenRequest* request = AllocateFromHeap<OpenRequest>(1, HEAP_ZERO_MEMORY);
    if (!request) return nullptr;
    request->State = state;
    request->Item = item;
    return request;
}

// Hands request to an opener thread, which frees it; freed here when the thread cannot start.
void StartOpener(AutoHeapMemory<OpenRequest>& request) {
    AutoHandle thread(
        CreateThread(nullptr, kOpenerStackSize, RunOpener, request.Get(), STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
    // It ends by itself.
    if (thread.IsValid()) request.Release();
}

}  // namespace

void LoadOpenMenuTexts(HMENU menu) {
    const struct {
        unsigned int command;
        unsigned int text;
    } items[] = {
        {ID_OPEN_WEBSITE, IDS_OPEN_WEBSITE},           {ID_OPEN_DOCUMENT_ROOT, IDS_OPEN_DOCUMENT_ROOT},
        {ID_OPEN_INSTALL_FOLDER, IDS_OPEN_INSTALL_FOLDER}, {ID_OPEN_APACHE_CONFIG, IDS_OPEN_APACHE_CONFIG},
        {ID_OPEN_APACHE_LOG, IDS_OPEN_APACHE_LOG},     {ID_OPEN_PHP_INI, IDS_OPEN_PHP_INI},
        {ID_OPEN_MYSQL_CONFIG, IDS_OPEN_MYSQL_CONFIG}, {ID_OPEN_MYSQL_LOG, IDS_OPEN_MYSQL_LOG},
    };
    for (const auto& item : items) SetMenuText(menu, item.command, item.text);
    HMENU popup = GetSubMenu(menu, 0);
    wchar_t text[kShortTextCapacity] = {};
    LoadText(IDS_SUBMENU_OPEN, text, kShortTextCapacity);
    // MF_POPUP with the submenu's own handle, or the entry would become a plain item.
    HMENU submenu = GetSubMenu(popup, kOpenSubmenuPosition);
    ModifyMenuW(popup, kOpenSubmenuPosition, MF_BYPOSITION | MF_STRING | MF_POPUP,
                reinterpret_cast<UINT_PTR>(submenu), text);
    RefreshOpenMenu(Settings);
}

void RefreshOpenMenu(const SettingsRecord& settings) {
    OpenMenuState* made = State();
    if (!made) return;
    OpenMenuState& state = *made;
    Hold hold(state.Lock);
    *state.Requested = settings;
    state.RequestWaits = true;
    StartReading(state);
}

bool WaitForOpenMenuRead(DWORD timeoutMs) {
    OpenMenuState* state = State();
    if (!state) return false;
    EndDeferring(*state);
    return WaitForSingleObject(state->Idle, timeoutMs) == WAIT_OBJECT_0;
}

void BeginOpenMenuShowing() {
    ExpectThread(ThreadRole::Window);
    OpenMenuState* state = State();
    if (state && EndDeferring(*state)) state->FirstShowing = true;
}

void PrepareOpenMenu(HMENU popup) {
    ExpectThread(ThreadRole::Window);
    OpenMenuState* state = State();
    // The first showing waits a little beside the reading (this thread reads nothing, and answers
    // what is sent to it meanwhile), so that it shows the targets and not the greys of no reading
    // at all; a bundle slower than that shows its targets from the next showing on.
    if (state && state->FirstShowing) {
        state->FirstShowing = false;
        WaitForReadingAnswering(state->Idle, kFirstShowingWaitMs);
    }
    bool enabled[kOpenItemCount] = {};
    if (state) {
        Hold hold(state->Lock);
        for (int item = 0; item < kOpenItemCount; item++) enabled[item] = state->Last->Enabled[item];
    }
    for (int item = 0; item < kOpenItemCount; item++)
        EnableMenuItem(popup, CommandOf(item), MF_BYCOMMAND | (enabled[item] ? MF_ENABLED : (MF_DISABLED | MF_GRAYED)));
}

bool RunOpenCommand(UINT command) {
    if (command < ID_OPEN_WEBSITE || command >= CommandOf(kOpenItemCount)) return false;
    const int item = static_cast<int>(command - ID_OPEN_WEBSITE);
    OpenMenuState* state = State();
    AutoHeapMemory<OpenRequest> request(state ? NewRequest(state, item) : nullptr);
    if (!request.IsValid()) return true;
    {
        Hold hold(state->Lock);
        if (state->Last->Enabled[item]) {
            CopyText(request.Get()->Target, CountOf(request.Get()->Target), state->Last->Targets[item]);
            CopyText(request.Get()->AutoOpen, CountOf(request.Get()->AutoOpen), state->Last->AutoOpen);
        }
    }
    // Grey: chosen by the keyboard, it opens nothing.
    if (request.Get()->Target[0] == 0) return true;
    StartOpener(request);
    return true;
}

void OpenAutoOpen(const wchar_t* autoOpen) {
    if (autoOpen[0] == 0) return;
    // (It needs no reading: nothing of the shared record is touched.)
    AutoHeapMemory<OpenRequest> request(NewRequest(nullptr, -1));
    if (!request.IsValid()) return;
    CopyText(request.Get()->Target, CountOf(request.Get()->Target), autoOpen);
    StartOpener(request);
}
