#include "servers/watch.h"

#include "shell/runtime_state.h"

namespace {

// Waiting needs SYNCHRONIZE; the exit code and times need the query right.
constexpr DWORD kWatchAccess = SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION;
// The serial and the server share the callback's context and the message's lParam.
constexpr long kSerialMask = 0x3FFFFFFF;

HWND gEventWindow = nullptr;
UINT gEventMessage = 0;
long gLastSerial = 0;

ServerWatch* WatchOf(int server) {
    return server == ServerMySQL ? &RuntimeState.MySQLWatch : &RuntimeState.ApacheWatch;
}

// Runs on the wait's pool thread: only a post, which is safe from any thread.
VOID CALLBACK OnServerProcessEnded(PVOID context, BOOLEAN) {
    const ULONG_PTR value = reinterpret_cast<ULONG_PTR>(context);
    PostMessageW(gEventWindow, gEventMessage, static_cast<WPARAM>(value & 1), static_cast<LPARAM>(value >> 1));
}

// 100 ns units between the process's creation and its end; 0 when the times cannot be read.
unsigned long long LifetimeOf(HANDLE process) {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
    ULARGE_INTEGER a, b;
    a.LowPart = created.dwLowDateTime;
    a.HighPart = created.dwHighDateTime;
    b.LowPart = exited.dwLowDateTime;
    b.HighPart = exited.dwHighDateTime;
    return b.QuadPart > a.QuadPart ? b.QuadPart - a.QuadPart : 0;
}

}  // namespace

void SetServerEventWindow(HWND window, UINT message) {
    gEventWindow = window;
    gEventMessage = message;
}

void WatchServer(int server, DWORD processId, int launched) {
    UnwatchServer(server);
    if (!gEventWindow || processId == 0) return;
    HANDLE process = OpenProcess(kWatchAccess, FALSE, processId);
    if (!process) return;
    gLastSerial = (gLastSerial + 1) & kSerialMask;
    if (gLastSerial == 0) gLastSerial = 1;  // 0 is never a watch's serial
    const ULONG_PTR context = (static_cast<ULONG_PTR>(gLastSerial) << 1) | (server == ServerMySQL ? 1 : 0);
    HANDLE wait = nullptr;
    // In the wait thread itself: the callback only posts, so no worker is needed for it.
    if (!RegisterWaitForSingleObject(&wait, process, OnServerProcessEnded, reinterpret_cast<PVOID>(context),
                                     INFINITE, WT_EXECUTEONLYONCE | WT_EXECUTEINWAITTHREAD)) {
        CloseHandle(process);
        return;
    }
    ServerWatch* watch = WatchOf(server);
    watch->Process = process;
    watch->Wait = wait;
    watch->Serial = gLastSerial;
    watch->Launched = launched ? 1 : 0;
}

void UnwatchServer(int server) {
    ServerWatch* watch = WatchOf(server);
    // INVALID_HANDLE_VALUE: returns only once a callback under way has finished (it only posts),
    // so that the process handle is never closed under it.
    if (watch->Wait) UnregisterWaitEx(watch->Wait, INVALID_HANDLE_VALUE);
    if (watch->Process) CloseHandle(watch->Process);
    ServerWatch empty = {};
    *watch = empty;
}

void UnwatchServers() {
    UnwatchServer(ServerApache);
    UnwatchServer(ServerMySQL);
}

int CollectServerEnd(int server, long serial, ServerEnd* end) {
    ServerWatch* watch = WatchOf(server);
    if (!watch->Process || watch->Serial != serial) return 0;
    if (WaitForSingleObject(watch->Process, 0) != WAIT_OBJECT_0) return 0;
    DWORD code = 0;
    GetExitCodeProcess(watch->Process, &code);
    const unsigned long long lifetime = LifetimeOf(watch->Process);
    end->ExitCode = code;
    end->DuringStart = watch->Launched && lifetime < 10000ull * kStartWindowMs ? 1 : 0;
    UnwatchServer(server);
    return 1;
}
