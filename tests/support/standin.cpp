// Stand-in server: one small GUI-subsystem program that tests copy under the names they need
// (httpd.exe, apache.exe, mysqld.exe, ...) and that imitates what Zorbel relies on in the real
// servers. Built twice: bin/standin.exe (32-bit) and bin/standin64.exe (64-bit).
//
// Contract (tests/support/processes.h drives it):
// - Kind, from its own file name, lower-cased: a name containing "httpd" or "apache" is
//   Apache-like and creates the auto-reset event "ap<pid>_shutdown"; else a name containing
//   "mysql" is MySQL-like and creates "MySQLShutdown<pid>"; any other name holds no event.
// - Log: every start appends one UTF-8 line "<pid> <GetCommandLineW()>\n" to "<exe path>.log"
//   (e.g. C:\x\httpd.exe.log). The file is opened, written, flushed and closed at once, so it
//   can be read while the stand-in runs. The child of the child mode logs to "<exe path>.child.log"
//   instead, so "<exe path>.log" holds exactly the starts made by a launcher.
// - Mode: the argument "--standin=<word>" anywhere on the command line, else the first word of
//   the file "<exe path>.mode", else obedient:
//     obedient  holds its event and exits with code 0 once the event is set (the default);
//     ignore    holds its event but never obeys it;
//     noevent   holds no event;
//     child     like obedient, and first starts one child from the same exe, which holds no
//               event, does not log to "<exe path>.log", and exits (code 0) when its parent ends;
//     crash     logs its start, then exits at once with code 3, before creating any event;
//     idle      holds no event and writes no log (many of them are started by the benchmark).
// - Every waiting mode waits with MsgWaitForMultipleObjects, so WaitForInputIdle on it returns
//   as soon as it is set up (its event created, its child started). It starts correctly with
//   CREATE_NO_WINDOW and has no console. It ends by itself with code 4 after a safety lifetime
//   of 10 minutes (the argument "--standin-lifetime=<seconds>" changes it), so nothing a failed
//   run leaves behind runs for ever.
// Only KERNEL32, USER32 and the C runtime are used, so that the same source builds with either
// compiler.

#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace {

constexpr DWORD kDefaultLifetimeMs = 10 * 60 * 1000;
constexpr int kExitObeyed = 0;
constexpr int kExitCrash = 3;
constexpr int kExitLifetime = 4;
constexpr int kExitFailed = 5;
constexpr int kPathCapacity = 1024;

const wchar_t kModeArgument[] = L"--standin=";
const wchar_t kLifetimeArgument[] = L"--standin-lifetime=";
const wchar_t kChildArgument[] = L"--standin-child=";

enum Mode { ModeObedient, ModeIgnore, ModeNoEvent, ModeChild, ModeCrash, ModeIdle };
enum Kind { KindNone, KindApache, KindMySQL };

wchar_t Lower(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

bool Contains(const wchar_t* text, const wchar_t* part) {
    for (const wchar_t* s = text; *s; s++) {
        const wchar_t* a = s;
        const wchar_t* b = part;
        while (*a && *b && *a == *b) {
            a++;
            b++;
        }
        if (!*b) return true;
    }
    return false;
}

// The text right after the argument's name, or null when the command line does not hold it.
const wchar_t* FindArgument(const wchar_t* commandLine, const wchar_t* name) {
    size_t n = lstrlenW(name);
    for (const wchar_t* s = commandLine; *s; s++) {
        if (wcsncmp(s, name, n) == 0) return s + n;
    }
    return nullptr;
}

unsigned long long ParseNumber(const wchar_t* s) {
    unsigned long long v = 0;
    while (*s >= L'0' && *s <= L'9') v = v * 10 + static_cast<unsigned>(*s++ - L'0');
    return v;
}

Mode ParseMode(const wchar_t* word) {
    // The word ends at the first blank, quote or line end.
    wchar_t w[16] = {};
    int i = 0;
    while (i < 15 && word[i] && word[i] != L' ' && word[i] != L'\t' && word[i] != L'"' && word[i] != L'\r' &&
           word[i] != L'\n') {
        w[i] = Lower(word[i]);
        i++;
    }
    if (lstrcmpW(w, L"ignore") == 0) return ModeIgnore;
    if (lstrcmpW(w, L"noevent") == 0) return ModeNoEvent;
    if (lstrcmpW(w, L"child") == 0) return ModeChild;
    if (lstrcmpW(w, L"crash") == 0) return ModeCrash;
    if (lstrcmpW(w, L"idle") == 0) return ModeIdle;
    return ModeObedient;
}

Mode ReadModeFile(const wchar_t* exePath) {
    wchar_t path[kPathCapacity + 8];
    lstrcpynW(path, exePath, kPathCapacity);
    lstrcatW(path, L".mode");
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return ModeObedient;
    char bytes[16] = {};
    DWORD got = 0;
    ReadFile(file, bytes, sizeof(bytes) - 1, &got, nullptr);
    CloseHandle(file);
    wchar_t word[16] = {};
    for (DWORD i = 0; i < got; i++) word[i] = static_cast<unsigned char>(bytes[i]);
    const wchar_t* w = word;
    while (*w == L' ' || *w == L'\t') w++;
    return ParseMode(w);
}

// Appends "<pid> <command line>\n" in UTF-8 to the log; retries briefly while another process
// holds the file, since stand-ins of one exe may start at the same moment.
void AppendLog(const wchar_t* exePath, const wchar_t* suffix) {
    wchar_t path[kPathCapacity + 16];
    lstrcpynW(path, exePath, kPathCapacity);
    lstrcatW(path, suffix);

    wchar_t pid[16];
    wsprintfW(pid, L"%lu ", GetCurrentProcessId());
    const wchar_t* commandLine = GetCommandLineW();
    int pidBytes = WideCharToMultiByte(CP_UTF8, 0, pid, -1, nullptr, 0, nullptr, nullptr) - 1;
    int lineBytes = WideCharToMultiByte(CP_UTF8, 0, commandLine, -1, nullptr, 0, nullptr, nullptr) - 1;
    if (pidBytes < 0 || lineBytes < 0) return;
    HANDLE heap = GetProcessHeap();
    char* bytes = static_cast<char*>(HeapAlloc(heap, 0, pidBytes + lineBytes + 2));
    if (!bytes) return;
    WideCharToMultiByte(CP_UTF8, 0, pid, -1, bytes, pidBytes + 1, nullptr, nullptr);
    WideCharToMultiByte(CP_UTF8, 0, commandLine, -1, bytes + pidBytes, lineBytes + 1, nullptr, nullptr);
    bytes[pidBytes + lineBytes] = '\n';
    DWORD size = pidBytes + lineBytes + 1;

    for (int attempt = 0; attempt < 100; attempt++) {
        HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            WriteFile(file, bytes, size, &written, nullptr);
            FlushFileBuffers(file);
            CloseHandle(file);
            break;
        }
        if (GetLastError() != ERROR_SHARING_VIOLATION) break;
        Sleep(10);
    }
    HeapFree(heap, 0, bytes);
}

// Starts the child of the child mode: the same exe, given an inheritable handle of this process
// to wait on, so that it ends when its parent ends however the parent ends.
bool StartChild(const wchar_t* exePath, DWORD lifetimeMs) {
    HANDLE self = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &self, SYNCHRONIZE, TRUE, 0))
        return false;
    wchar_t commandLine[kPathCapacity + 96];
    wsprintfW(commandLine, L"\"%s\" %s%lu %s%lu", exePath, kChildArgument,
              static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(self)), kLifetimeArgument, lifetimeMs / 1000);
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    // CreateProcessW may write into the command line, so it gets this writable copy.
    BOOL ok = CreateProcessW(exePath, commandLine, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    CloseHandle(self);
    if (!ok) return false;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return true;
}

// Waits until one of the handles is signalled (its index) or the deadline passes (-1), keeping
// the message queue served so that the process counts as idle.
int WaitForAny(const HANDLE* handles, DWORD count, DWORD deadline) {
    for (;;) {
        DWORD now = GetTickCount();
        DWORD left = static_cast<LONG>(deadline - now) > 0 ? deadline - now : 0;
        DWORD r = MsgWaitForMultipleObjects(count, handles, FALSE, left, QS_ALLINPUT);
        if (r < WAIT_OBJECT_0 + count) return static_cast<int>(r - WAIT_OBJECT_0);
        if (r == WAIT_OBJECT_0 + count) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (msg.message == WM_QUIT) return -1;
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            continue;
        }
        return -1;  // timeout, or a failed wait
    }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    wchar_t exePath[kPathCapacity] = {};
    DWORD n = GetModuleFileNameW(nullptr, exePath, kPathCapacity);
    if (n == 0 || n >= kPathCapacity) return kExitFailed;

    const wchar_t* commandLine = GetCommandLineW();
    DWORD lifetimeMs = kDefaultLifetimeMs;
    if (const wchar_t* v = FindArgument(commandLine, kLifetimeArgument)) {
        unsigned long long seconds = ParseNumber(v);
        if (seconds > 0 && seconds < 24ull * 3600) lifetimeMs = static_cast<DWORD>(seconds * 1000);
    }
    DWORD deadline = GetTickCount() + lifetimeMs;

    // The child of the child mode: no event, no entry in the launcher's log.
    if (const wchar_t* v = FindArgument(commandLine, kChildArgument)) {
        HANDLE parent = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(ParseNumber(v)));
        AppendLog(exePath, L".child.log");
        int r = WaitForAny(&parent, 1, deadline);
        return r == 0 ? kExitObeyed : kExitLifetime;
    }

    const wchar_t* modeWord = FindArgument(commandLine, kModeArgument);
    Mode mode = modeWord ? ParseMode(modeWord) : ReadModeFile(exePath);

    wchar_t name[kPathCapacity] = {};
    const wchar_t* slash = exePath;
    for (const wchar_t* s = exePath; *s; s++)
        if (*s == L'\\' || *s == L'/') slash = s + 1;
    for (int i = 0; slash[i] && i < kPathCapacity - 1; i++) name[i] = Lower(slash[i]);
    Kind kind = (Contains(name, L"httpd") || Contains(name, L"apache")) ? KindApache
                : Contains(name, L"mysql")                                ? KindMySQL
                                                                          : KindNone;

    if (mode != ModeIdle) AppendLog(exePath, L".log");
    if (mode == ModeCrash) return kExitCrash;

    HANDLE event = nullptr;
    if (kind != KindNone && mode != ModeNoEvent && mode != ModeIdle) {
        wchar_t eventName[64];
        if (kind == KindApache)
            wsprintfW(eventName, L"ap%lu_shutdown", GetCurrentProcessId());
        else
            wsprintfW(eventName, L"MySQLShutdown%lu", GetCurrentProcessId());
        event = CreateEventW(nullptr, FALSE, FALSE, eventName);
    }
    if (mode == ModeChild) StartChild(exePath, lifetimeMs);

    // Only an obeyed event ends the wait early; the others just keep the queue served.
    HANDLE handles[1] = {event};
    bool obey = event && mode != ModeIgnore;
    int r = WaitForAny(handles, obey ? 1 : 0, deadline);
    if (event) CloseHandle(event);
    return (obey && r == 0) ? kExitObeyed : kExitLifetime;
}
