// Stand-in server: one small console program that tests copy under the names they need
// (httpd.exe, mysqld.exe, mariadbd.exe, ...) and that behaves, as far as Zorbel can tell, like
// the real server of that name: its processes, its shutdown event and the moment the event
// appears, and the time a clean shutdown takes. Built as bin/standin.exe (32-bit console),
// bin/standin64.exe (64-bit console) and bin/standin_gui.exe (32-bit GUI subsystem, for the few
// tests that need a GUI program, such as the program that AutoOpen opens).
//
// Kind, from its own file name, lower-cased:
// - "httpd" or "apache": Apache 2.4. The launched process is the parent. After the ready delay
//   (its configuration read, its port bound) it creates the auto-reset event "ap<pid>_shutdown"
//   and starts one child from the same exe, with AP_PARENT_PID=<parent pid> in the child's
//   environment. Set, the event tells the child to finish; the child takes the shutdown time,
//   and the parent waits for it (up to 30 s, then ends it) and exits 0; a parent that ends by
//   itself has its child finish first too. The child ends by itself when its parent dies. A launched process that finds AP_PARENT_PID in its environment takes
//   itself for a child without a parent and exits with code 1, as httpd does.
// - "mariadbd", or "mysql" with the flavour mysql5 (the default): MySQL 5.x / MariaDB, one
//   process that creates "MySQLShutdown<pid>" after the ready delay (crash recovery, network).
// - "mysql" with the flavour mysql8: MySQL 8 and later. The launched process is a monitor that
//   creates no event; it starts the server from the same exe with MYSQLD_PARENT_PID=<monitor
//   pid>, and exits with the server's exit code when the server ends. The server creates
//   "mysqld<monitor pid>_shutdown" after the ready delay. A launched mysql8 process that finds
//   MYSQLD_PARENT_PID=<n> in its environment is such a server, with the event
//   "mysqld<n>_shutdown". With "--no-monitor" on its command line it is one process whose event
//   is "MYSQLShutdown<pid>".
// - any other name: no event; it just runs.
// A MySQL-like server that has been told takes the shutdown time, then exits 0.
//
// Settings: the words of the file "<exe path>.mode" (blanks or lines between them), then the
// words of the argument "--standin=<word>[,<word>...]", later ones winning:
//   obedient      holds its event and obeys it (the default)
//   ignore        holds its event, logs it when set, never obeys
//   noevent       never creates its event
//   crash         logs its start, then exits with code 3 at once
//   idle          no event, no log, nothing but its lifetime (the benchmarks start many)
//   mysql5, mysql8  the flavour of a MySQL-like name (mysql5 is the default)
//   ready=<ms>    delay from the start to the event (default 200): the server's start-up (its
//                 configuration read, MySQL's crash recovery: ready=30000 is a 30 s recovery)
//   listen=<ms>   with port: delay from the start to the listener (default: the ready delay);
//                 never later than the event, as the real servers bind before they create it
//   shutdown=<ms> time a clean shutdown takes once told (default 200)
//   exit=<code>   with after=<ms>: ends by itself that long after its start, with that code
//   port=<n>      listens on 127.0.0.1:<n> before its event exists; a port that is taken ends it
//                 with code 1 and no event, as the real servers do, after the lines the real
//                 server of its kind writes to its standard error then (httpd's three, with the
//                 system's text of 10048; MySQL 8's four; MariaDB's three, each with its kind of
//                 timestamp)
//   sockopts      with port: sets keep-alive and no Nagle delay on the listening socket once it
//                 listens, as a program that tunes its listener late does (the servers set theirs
//                 before the bind, or none)
//   stderr=<text> (mode file only; the rest of the line) written to its standard error at start
//                 (in UTF-8); the bytes of a file "<exe path>.stderr", when there is one, follow
//                 as they are
//   errorlog=<path> (mode file only; the rest of the line) with errorline: the file that a
//                 server without a console writes its messages to (MySQL's .err)
//   errorline=<text> (mode file only; the rest of the line) appended as a line to errorlog at
//                 start, before anything else it does, as MySQL logs a failed start there
//   lifetime=<s>  safety lifetime (default 600; also "--standin-lifetime=<s>"): then it exits 4
//   probe=<n>     at its start, sets the event that handle value n names in this process, if
//                 any, and logs whether it could: an event handle of the starter that reaches it
//                 only when the starter let it inherit that handle
// An unknown word makes it exit with code 5, so that a test's typo cannot pass unseen.
//
// Log: "<exe path>.log" gets the lines of every launched process, "<exe path>.child.log" those
// of the Apache child and of the MySQL 8 server started by its monitor. Each line is UTF-8
// "<pid> <tag> <text>", written and flushed at once so that it can be read while it runs:
//   start <creation time> <command line>   env <NAME>=<value> (AP_PARENT_PID, MYSQLD_PARENT_PID,
//                          STANDIN_MARK, when set)   cwd <its current folder>
//   probe <n> set          the probe's handle was an event of its own and it set it
//   probe <n> failed <error>  it was none
//   listening <time> <port>  it listens on the port since that system time (100 ns units)
//   ready <event name>     ("-" when it holds none), followed in the same write by
//   readytime <time>       the system time (100 ns units) when the event was created
//   event <event name>     the event was set (followed by "ignored" in the ignore mode)
//   clean <code>           a clean finish, about to exit with that code
//   exit <code> <reason>   any other end it chose itself
// A process ended from outside writes nothing more: a start with neither clean nor exit, whose
// process has gone, was ended by force.
// Only KERNEL32, USER32, WS2_32 and the C runtime are used, so that the same source builds with
// either compiler.

#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <winsock2.h>

#include <initializer_list>

namespace {

constexpr DWORD kDefaultLifetimeMs = 10 * 60 * 1000;
constexpr DWORD kDefaultReadyMs = 200;
constexpr DWORD kDefaultShutdownMs = 200;
constexpr DWORD kApacheChildWaitMs = 30000;  // the parent's patience with its child
constexpr int kExitClean = 0;
constexpr int kExitServerFailed = 1;
constexpr int kExitCrash = 3;
constexpr int kExitLifetime = 4;
constexpr int kExitBadUse = 5;
constexpr int kPathCapacity = 1024;
constexpr int kLineCapacity = 256;

const wchar_t kModeArgument[] = L"--standin=";
const wchar_t kLifetimeArgument[] = L"--standin-lifetime=";
const wchar_t kChildArgument[] = L"--standin-child=";
const wchar_t kNoMonitorArgument[] = L"--no-monitor";
const wchar_t kApacheParentVariable[] = L"AP_PARENT_PID";
const wchar_t kMySQLParentVariable[] = L"MYSQLD_PARENT_PID";
// Set by a test in the starter's environment, to see that the rest of it reaches the server.
const wchar_t kMarkVariable[] = L"STANDIN_MARK";
const wchar_t kMainLog[] = L".log";
const wchar_t kChildLog[] = L".child.log";

enum Behaviour { Obedient, Ignore, NoEvent, Crash, Idle };
enum Kind { KindNone, KindApache, KindMySQL, KindMariaDB };
enum Flavour { MySQL5, MySQL8 };

struct Config {
    Behaviour behaviour = Obedient;
    Flavour flavour = MySQL5;
    DWORD readyMs = kDefaultReadyMs;
    DWORD listenMs = 0;
    bool listenSet = false;  // "listen=": else the listener comes with the event
    DWORD shutdownMs = kDefaultShutdownMs;
    DWORD lifetimeMs = kDefaultLifetimeMs;
    int exitCode = kExitServerFailed;
    DWORD exitAfterMs = 0;  // 0: never ends by itself
    int port = 0;
    bool listenerOptions = false;  // "sockopts"
    DWORD probe = 0;  // a handle value to set as an event; 0: none
    wchar_t stderrLine[kLineCapacity] = {};
    wchar_t errorLog[kLineCapacity] = {};
    wchar_t errorLine[kLineCapacity] = {};
    bool bad = false;
};

// What the whole process shares: its own path, its log, its clocks.
struct Self {
    wchar_t exePath[kPathCapacity] = {};
    const wchar_t* log = kMainLog;
    DWORD pid = 0;
    DWORD lifetimeEnd = 0;
    DWORD exitAt = 0;  // valid when config.exitAfterMs != 0
    Config config;
};
Self gSelf;

wchar_t Lower(wchar_t c) {
    return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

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

bool StartsWith(const wchar_t* text, const wchar_t* prefix) {
    while (*prefix)
        if (*text++ != *prefix++) return false;
    return true;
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
    while (*s >= L'0' && *s <= L'9' && v < 0xFFFFFFFFull) v = v * 10 + static_cast<unsigned>(*s++ - L'0');
    return v;
}

// Applies one word (of length n) to the configuration.
void ApplyWord(const wchar_t* word, size_t n, Config* config) {
    wchar_t w[64] = {};
    if (n == 0) return;
    if (n >= 64) {
        config->bad = true;
        return;
    }
    for (size_t i = 0; i < n; i++) w[i] = Lower(word[i]);
    const wchar_t* value = nullptr;
    for (wchar_t* s = w; *s; s++)
        if (*s == L'=') {
            *s = 0;
            value = s + 1;
            break;
        }
    if (!value) {
        if (lstrcmpW(w, L"obedient") == 0)
            config->behaviour = Obedient;
        else if (lstrcmpW(w, L"ignore") == 0)
            config->behaviour = Ignore;
        else if (lstrcmpW(w, L"noevent") == 0)
            config->behaviour = NoEvent;
        else if (lstrcmpW(w, L"crash") == 0)
            config->behaviour = Crash;
        else if (lstrcmpW(w, L"idle") == 0)
            config->behaviour = Idle;
        else if (lstrcmpW(w, L"mysql5") == 0)
            config->flavour = MySQL5;
        else if (lstrcmpW(w, L"mysql8") == 0)
            config->flavour = MySQL8;
        else if (lstrcmpW(w, L"sockopts") == 0)
            config->listenerOptions = true;
        else
            config->bad = true;
        return;
    }
    if (*value < L'0' || *value > L'9') {
        config->bad = true;
        return;
    }
    DWORD number = static_cast<DWORD>(ParseNumber(value));
    if (lstrcmpW(w, L"ready") == 0)
        config->readyMs = number;
    else if (lstrcmpW(w, L"listen") == 0) {
        config->listenMs = number;
        config->listenSet = true;
    }
    else if (lstrcmpW(w, L"shutdown") == 0)
        config->shutdownMs = number;
    else if (lstrcmpW(w, L"exit") == 0)
        config->exitCode = static_cast<int>(number);
    else if (lstrcmpW(w, L"after") == 0)
        config->exitAfterMs = number;
    else if (lstrcmpW(w, L"port") == 0)
        config->port = static_cast<int>(number);
    else if (lstrcmpW(w, L"probe") == 0 && number != 0)
        config->probe = number;
    else if (lstrcmpW(w, L"lifetime") == 0 && number > 0 && number < 24 * 3600)
        config->lifetimeMs = number * 1000;
    else
        config->bad = true;
}

bool IsBlank(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n';
}

// The mode file: words between blanks; "stderr=", "errorlog=" and "errorline=" take the rest of
// their line.
void ReadModeFile(const wchar_t* exePath, Config* config) {
    wchar_t path[kPathCapacity + 8];
    lstrcpynW(path, exePath, kPathCapacity);
    lstrcatW(path, L".mode");
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    char bytes[1024] = {};
    DWORD got = 0;
    ReadFile(file, bytes, sizeof(bytes) - 1, &got, nullptr);
    CloseHandle(file);
    wchar_t text[1024] = {};
    for (DWORD i = 0; i < got; i++) text[i] = static_cast<unsigned char>(bytes[i]);

    const wchar_t* s = text;
    while (*s) {
        while (IsBlank(*s)) s++;
        const wchar_t* start = s;
        wchar_t* restOfLine = StartsWith(s, L"stderr=")      ? config->stderrLine
                              : StartsWith(s, L"errorlog=")  ? config->errorLog
                              : StartsWith(s, L"errorline=") ? config->errorLine
                                                             : nullptr;
        if (restOfLine) {
            while (*s != L'=') s++;
            s++;
            int i = 0;
            while (*s && *s != L'\r' && *s != L'\n') {
                if (i < kLineCapacity - 1) restOfLine[i++] = *s;
                s++;
            }
            restOfLine[i] = 0;
            continue;
        }
        while (*s && !IsBlank(*s)) s++;
        ApplyWord(start, static_cast<size_t>(s - start), config);
    }
}

// The argument's words, separated by commas, up to a blank or a quote.
void ReadModeArgument(const wchar_t* commandLine, Config* config) {
    const wchar_t* s = FindArgument(commandLine, kModeArgument);
    if (!s) return;
    for (;;) {
        const wchar_t* start = s;
        while (*s && *s != L',' && *s != L'"' && !IsBlank(*s)) s++;
        ApplyWord(start, static_cast<size_t>(s - start), config);
        if (*s != L',') break;
        s++;
    }
}

// One line of the log: "<pid> <tag> <text>".
struct LogLine {
    const wchar_t* tag;
    const wchar_t* text;
};

// The line's UTF-8 bytes with its "\n" into bytes (when not null); gives their count, or -1.
int LineBytes(const LogLine& line, char* bytes) {
    wchar_t head[48];
    wsprintfW(head, L"%lu %s ", gSelf.pid, line.tag);
    int headBytes = WideCharToMultiByte(CP_UTF8, 0, head, -1, nullptr, 0, nullptr, nullptr) - 1;
    int textBytes = WideCharToMultiByte(CP_UTF8, 0, line.text, -1, nullptr, 0, nullptr, nullptr) - 1;
    if (headBytes < 0 || textBytes < 0) return -1;
    if (bytes) {
        WideCharToMultiByte(CP_UTF8, 0, head, -1, bytes, headBytes + 1, nullptr, nullptr);
        WideCharToMultiByte(CP_UTF8, 0, line.text, -1, bytes + headBytes, textBytes + 1, nullptr, nullptr);
        bytes[headBytes + textBytes] = '\n';
    }
    return headBytes + textBytes + 1;
}

// Appends the lines in UTF-8 to the log in one write, so that a reader sees all of them or none
// (a start and the variables it found belong together); retries briefly while another process
// holds the file, since stand-ins of one exe may write at the same moment.
void LogLines(const LogLine* lines, int count) {
    wchar_t path[kPathCapacity + 16];
    lstrcpynW(path, gSelf.exePath, kPathCapacity);
    lstrcatW(path, gSelf.log);

    DWORD size = 0;
    for (int i = 0; i < count; i++) {
        int n = LineBytes(lines[i], nullptr);
        if (n < 0) return;
        size += static_cast<DWORD>(n);
    }
    HANDLE heap = GetProcessHeap();
    char* bytes = static_cast<char*>(HeapAlloc(heap, 0, size + 1));
    if (!bytes) return;
    DWORD at = 0;
    for (int i = 0; i < count; i++) at += static_cast<DWORD>(LineBytes(lines[i], bytes + at));

    for (int attempt = 0; attempt < 200; attempt++) {
        HANDLE file =
            CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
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

void Log(const wchar_t* tag, const wchar_t* text) {
    const LogLine line = {tag, text};
    LogLines(&line, 1);
}

// The system time now in 100 ns units, as decimal digits: the clock of the process times, so that
// a test can put a listener or an event before or after another process's start.
void FormatNow(wchar_t* text) {
    FILETIME now = {};
    GetSystemTimeAsFileTime(&now);
    unsigned long long t = (static_cast<unsigned long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    wchar_t digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<wchar_t>(L'0' + t % 10);
        t /= 10;
    } while (t != 0 && n < 23);
    int at = 0;
    while (n > 0) text[at++] = digits[--n];
    text[at] = 0;
}

// The parent variables as the process found them at its start; false when unset.
bool ReadVariable(const wchar_t* name, wchar_t* value, DWORD capacity) {
    value[0] = 0;
    DWORD n = GetEnvironmentVariableW(name, value, capacity);
    return n > 0 && n < capacity;
}

// "start <creation time> <command line>": the creation time (100 ns units) tells this process
// from an earlier one that had the same id. In the same write, "env <name>=<value>" for each
// parent variable (and the mark) the process found set, and "cwd <folder>".
void LogStart(const wchar_t* commandLine) {
    FILETIME created = {}, exited = {}, kernel = {}, user = {};
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    unsigned long long t =
        (static_cast<unsigned long long>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
    wchar_t digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<wchar_t>(L'0' + t % 10);
        t /= 10;
    } while (t != 0 && n < 23);
    HANDLE heap = GetProcessHeap();
    size_t length = lstrlenW(commandLine);
    wchar_t* text = static_cast<wchar_t*>(HeapAlloc(heap, 0, (length + 26) * sizeof(wchar_t)));
    if (!text) return;
    int at = 0;
    while (n > 0) text[at++] = digits[--n];
    text[at++] = L' ';
    lstrcpyW(text + at, commandLine);

    LogLine lines[5] = {{L"start", text}};
    int count = 1;
    wchar_t variables[3][128];
    for (const wchar_t* name : {kApacheParentVariable, kMySQLParentVariable, kMarkVariable}) {
        wchar_t value[64];
        if (!ReadVariable(name, value, 64)) continue;
        wsprintfW(variables[count - 1], L"%s=%s", name, value);
        lines[count] = {L"env", variables[count - 1]};
        count++;
    }
    wchar_t folder[kPathCapacity] = {};
    const DWORD folderLength = GetCurrentDirectoryW(kPathCapacity, folder);
    if (folderLength == 0 || folderLength >= kPathCapacity) lstrcpyW(folder, L"?");
    lines[count++] = {L"cwd", folder};
    LogLines(lines, count);
    HeapFree(heap, 0, text);
}

// The probe: whether the handle value names an event in this process, which it sets.
void Probe(DWORD value) {
    if (value == 0) return;
    wchar_t text[64];
    HANDLE handle = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(value));
    if (SetEvent(handle))
        wsprintfW(text, L"%lu set", value);
    else
        wsprintfW(text, L"%lu failed %lu", value, GetLastError());
    Log(L"probe", text);
}

int LogExit(int code, const wchar_t* reason) {
    wchar_t text[kLineCapacity];
    wsprintfW(text, L"%d %s", code, reason);
    Log(L"exit", text);
    return code;
}

int LogClean(int code) {
    wchar_t text[16];
    wsprintfW(text, L"%d", code);
    Log(L"clean", text);
    return code;
}

// The longest line written to standard error, in units (a MySQL line that names its exe path).
constexpr int kStandardErrorLineUnits = 1024;

void WriteStandardError(const wchar_t* line) {
    if (!line[0]) return;
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (err == nullptr || err == INVALID_HANDLE_VALUE) return;
    char bytes[kStandardErrorLineUnits * 3 + 2];
    int n = WideCharToMultiByte(CP_UTF8, 0, line, -1, bytes, sizeof(bytes) - 2, nullptr, nullptr);
    if (n <= 0) return;
    bytes[n - 1] = '\r';
    bytes[n] = '\n';
    DWORD written = 0;
    WriteFile(err, bytes, static_cast<DWORD>(n + 1), &written, nullptr);
}

// Appends the line, in UTF-8, to the error log file.
void WriteErrorLog(const wchar_t* path, const wchar_t* line) {
    if (!path[0] || !line[0]) return;
    HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    char bytes[kLineCapacity * 3 + 2];
    int n = WideCharToMultiByte(CP_UTF8, 0, line, -1, bytes, sizeof(bytes) - 2, nullptr, nullptr);
    if (n > 0) {
        bytes[n - 1] = '\r';
        bytes[n] = '\n';
        DWORD written = 0;
        WriteFile(file, bytes, static_cast<DWORD>(n + 1), &written, nullptr);
    }
    CloseHandle(file);
}

// Writes the bytes of "<exe path>.stderr", as they are, to standard error.
void WriteStandardErrorFile() {
    wchar_t path[kPathCapacity + 8];
    lstrcpynW(path, gSelf.exePath, kPathCapacity);
    lstrcatW(path, L".stderr");
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    char bytes[4096];
    DWORD got = 0;
    while (err != nullptr && err != INVALID_HANDLE_VALUE && ReadFile(file, bytes, sizeof(bytes), &got, nullptr) &&
           got > 0) {
        DWORD written = 0;
        if (!WriteFile(err, bytes, got, &written, nullptr)) break;
    }
    CloseHandle(file);
}

// The system's text for an error code as httpd writes it (through APR): its line end cut, its
// spaces kept.
void SystemText(DWORD code, wchar_t* text, DWORD capacity) {
    text[0] = 0;
    // The language APR asks for.
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                             MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text, capacity, nullptr);
    while (n > 0 && (text[n - 1] == L'\r' || text[n - 1] == L'\n')) text[--n] = 0;
    // Where the system has no text for it (Wine), APR's own table gives this one.
    if (n == 0 && code == WSAEADDRINUSE) lstrcpynW(text, L"Address already in use", static_cast<int>(capacity));
}

Kind KindOfName(const wchar_t* exePath);

// What the real server of this kind writes to its standard error when its port is taken, line by
// line, before it exits with code 1.
void WritePortTakenLines(int port) {
    const Kind kind = KindOfName(gSelf.exePath);
    wchar_t reason[160];
    SystemText(WSAEADDRINUSE, reason, 160);
    SYSTEMTIME now;
    GetSystemTime(&now);
    wchar_t line[512];
    if (kind == KindApache) {
        wsprintfW(line, L"(OS %d)%s: AH00072: make_sock: could not bind to address 127.0.0.1:%d", WSAEADDRINUSE,
                  reason, port);
        WriteStandardError(line);
        WriteStandardError(L"AH00451: no listening sockets available, shutting down");
        WriteStandardError(L"AH00015: Unable to open logs");
    } else if (gSelf.config.flavour == MySQL8 && kind == KindMySQL) {
        wchar_t stamp[40];
        wsprintfW(stamp, L"%04u-%02u-%02uT%02u:%02u:%02u.%03u000Z", now.wYear, now.wMonth, now.wDay, now.wHour,
                  now.wMinute, now.wSecond, now.wMilliseconds);
        wsprintfW(line, L"%s 0 [ERROR] [MY-010262] [Server] Can't start server: Bind on TCP/IP port: No such file or "
                        L"directory", stamp);
        WriteStandardError(line);
        wsprintfW(line, L"%s 0 [ERROR] [MY-010257] [Server] Do you already have another mysqld server running on "
                        L"port: %d ?", stamp, port);
        WriteStandardError(line);
        wsprintfW(line, L"%s 0 [ERROR] [MY-010119] [Server] Aborting", stamp);
        WriteStandardError(line);
        wsprintfW(line, L"%s 0 [System] [MY-010910] [Server] %s: Shutdown complete (mysqld 8.0.36)  MySQL Community "
                        L"Server - GPL.", stamp, gSelf.exePath);
        WriteStandardError(line);
    } else if (kind == KindMySQL || kind == KindMariaDB) {
        wchar_t stamp[40];
        wsprintfW(stamp, L"%04u-%02u-%02u %2u:%02u:%02u", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
                  now.wSecond);
        wsprintfW(line, L"%s 0 [ERROR] Can't start server: Bind on TCP/IP port. Got error: %d: %s", stamp,
                  WSAEADDRINUSE, reason);
        WriteStandardError(line);
        wsprintfW(line, L"%s 0 [ERROR] Do you already have another mysqld server running on port: %d ?", stamp, port);
        WriteStandardError(line);
        wsprintfW(line, L"%s 0 [ERROR] Aborting", stamp);
        WriteStandardError(line);
    } else {
        wsprintfW(line, L"could not bind to 127.0.0.1:%d", port);
        WriteStandardError(line);
    }
}

// Why a wait ended.
enum WaitEnd { WaitHandle, WaitTimeout, WaitExitTime, WaitLifetime };

DWORD Left(DWORD deadline) {
    DWORD now = GetTickCount();
    return static_cast<LONG>(deadline - now) > 0 ? deadline - now : 0;
}

// Waits for any of the handles (its index in *index), until the deadline, the time to end by
// itself or the lifetime, whichever comes first. The GUI build keeps its message queue served,
// so that it counts as idle.
WaitEnd WaitUntil(const HANDLE* handles, DWORD count, DWORD deadline, bool useDeadline,
                  int* index = nullptr) {
    for (;;) {
        DWORD wait = Left(gSelf.lifetimeEnd);
        WaitEnd onTimeout = WaitLifetime;
        if (gSelf.config.exitAfterMs && Left(gSelf.exitAt) <= wait) {
            wait = Left(gSelf.exitAt);
            onTimeout = WaitExitTime;
        }
        if (useDeadline && Left(deadline) <= wait) {
            wait = Left(deadline);
            onTimeout = WaitTimeout;
        }
#ifdef STANDIN_GUI
        DWORD r = MsgWaitForMultipleObjects(count, handles, FALSE, wait, QS_ALLINPUT);
        if (r == WAIT_OBJECT_0 + count) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            continue;
        }
#else
        DWORD r = count ? WaitForMultipleObjects(count, handles, FALSE, wait) : (Sleep(wait), WAIT_TIMEOUT);
#endif
        if (r < WAIT_OBJECT_0 + count) {
            if (index) *index = static_cast<int>(r - WAIT_OBJECT_0);
            return WaitHandle;
        }
        if (r == WAIT_TIMEOUT) return onTimeout;
        return WaitLifetime;  // a failed wait: nothing sensible is left to do
    }
}

// The end of a wait that ran out on the process's own clocks.
int EndByItself(WaitEnd end) {
    if (end == WaitExitTime) return LogExit(gSelf.config.exitCode, L"by itself");
    return LogExit(kExitLifetime, L"lifetime");
}

// The server's start-up work before its event exists. Gives false when the process must end
// (with *code): its time ran out, or its port is taken.
bool GetReady(SOCKET* listener, int* code) {
    const DWORD started = GetTickCount();
    const DWORD readyAt = started + gSelf.config.readyMs;
    const DWORD listenMs = gSelf.config.listenSet && gSelf.config.listenMs < gSelf.config.readyMs
                               ? gSelf.config.listenMs
                               : gSelf.config.readyMs;
    WaitEnd end = WaitUntil(nullptr, 0, started + (gSelf.config.port != 0 ? listenMs : gSelf.config.readyMs), true);
    if (end != WaitTimeout) {
        *code = EndByItself(end);
        return false;
    }
    if (gSelf.config.port == 0) return true;
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) {
        *code = LogExit(kExitServerFailed, L"no sockets");
        return false;
    }
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(gSelf.config.port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    BOOL exclusive = TRUE;
    setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
               sizeof(exclusive));
    if (s == INVALID_SOCKET || bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(s, SOMAXCONN) != 0) {
        WritePortTakenLines(gSelf.config.port);
        *code = LogExit(kExitServerFailed, L"port taken");
        return false;
    }
    if (gSelf.config.listenerOptions) {
        // Set on the listener, these options pass to every connection it accepts. Set once it
        // listens, they also bring the socket's Unix descriptor into this process under Wine,
        // whose TCP table can then name the listener's owner, as Windows' table always does.
        BOOL on = TRUE;
        setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&on), sizeof(on));
        setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof(on));
    }
    *listener = s;
    wchar_t text[48];
    FormatNow(text);
    wsprintfW(text + lstrlenW(text), L" %d", gSelf.config.port);
    Log(L"listening", text);
    // The rest of its start-up (MySQL's recovery after its network set-up) before its event.
    end = WaitUntil(nullptr, 0, readyAt, true);
    if (end != WaitTimeout) {
        *code = EndByItself(end);
        return false;
    }
    return true;
}

// Creates the server's event, unless it holds none.
HANDLE CreateShutdownEvent(const wchar_t* name) {
    if (gSelf.config.behaviour == NoEvent) return nullptr;
    return CreateEventW(nullptr, FALSE, FALSE, name);
}

void LogReady(HANDLE event, const wchar_t* name) {
    wchar_t now[24];
    FormatNow(now);
    const LogLine lines[2] = {{L"ready", event ? name : L"-"}, {L"readytime", now}};
    LogLines(lines, 2);
}

// Waits for the event; in the ignore mode a set event is logged and the wait goes on. Gives
// true when the event was set and obeyed, false when the process's own time ran out (*end).
bool AwaitShutdown(HANDLE event, const wchar_t* name, WaitEnd* end) {
    bool listening = event != nullptr;
    for (;;) {
        *end = WaitUntil(&event, listening ? 1 : 0, 0, false);
        if (*end != WaitHandle) return false;
        if (gSelf.config.behaviour != Ignore) {
            Log(L"event", name);
            return true;
        }
        wchar_t text[96];
        wsprintfW(text, L"%s ignored", name);
        Log(L"event", text);
    }
}

// Starts a child from the same exe with the variable set in its environment and the handles
// named on its command line (inheritable). Gives the child's process handle, or null.
HANDLE StartChild(const wchar_t* variable, const HANDLE* handles, int count) {
    wchar_t value[16];
    wsprintfW(value, L"%lu", gSelf.pid);
    wchar_t commandLine[kPathCapacity * 2];
    lstrcpynW(commandLine, GetCommandLineW(), kPathCapacity);
    wchar_t argument[96];
    wsprintfW(argument, L" %s%lu", kChildArgument,
              static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(handles[0])));
    lstrcatW(commandLine, argument);
    for (int i = 1; i < count; i++) {
        wsprintfW(argument, L",%lu", static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(handles[i])));
        lstrcatW(commandLine, argument);
    }
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    // The child inherits this environment; the variable is set only for the creation.
    SetEnvironmentVariableW(variable, value);
    // A child shares its parent's console; without one it gets a hidden console of its own.
    DWORD flags = GetConsoleCP() != 0 ? 0 : CREATE_NO_WINDOW;
    // CreateProcessW may write into the command line, so it gets this writable copy.
    BOOL ok =
        CreateProcessW(gSelf.exePath, commandLine, nullptr, nullptr, TRUE, flags, nullptr, nullptr, &si, &pi);
    SetEnvironmentVariableW(variable, nullptr);
    if (!ok) return nullptr;
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

HANDLE InheritableSelf() {
    HANDLE self = nullptr;
    DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &self, SYNCHRONIZE, TRUE,
                    0);
    return self;
}

int RunApacheParent() {
    SOCKET listener = INVALID_SOCKET;
    int code = 0;
    if (!GetReady(&listener, &code)) return code;
    wchar_t name[64];
    wsprintfW(name, L"ap%lu_shutdown", gSelf.pid);
    HANDLE event = CreateShutdownEvent(name);

    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    HANDLE childExit = CreateEventW(&inherit, TRUE, FALSE, nullptr);
    HANDLE self = InheritableSelf();
    HANDLE handed[2] = {self, childExit};
    HANDLE child = StartChild(kApacheParentVariable, handed, 2);
    CloseHandle(self);
    if (!child) return LogExit(kExitServerFailed, L"no child");
    LogReady(event, name);

    WaitEnd end;
    const bool told = AwaitShutdown(event, name, &end);
    // Told, or ending by itself, the parent has its child finish first, as httpd does.
    SetEvent(childExit);
    if (WaitForSingleObject(child, kApacheChildWaitMs) != WAIT_OBJECT_0) TerminateProcess(child, 0);
    return told ? LogClean(kExitClean) : EndByItself(end);
}

// The Apache child: finishes when its parent tells it (taking the shutdown time), and ends at
// once when its parent has gone.
int RunApacheChild(HANDLE parent, HANDLE exitEvent) {
    HANDLE handles[2] = {exitEvent, parent};
    int index = -1;
    WaitEnd end = WaitUntil(handles, 2, 0, false, &index);
    if (end != WaitHandle) return EndByItself(end);
    if (index == 1) return LogExit(kExitClean, L"parent gone");
    Log(L"event", L"parent");
    WaitUntil(&parent, 1, GetTickCount() + gSelf.config.shutdownMs, true);
    return LogClean(kExitClean);
}

// One server process of MySQL's kinds, with its event's name.
int RunMySQLServer(const wchar_t* name) {
    SOCKET listener = INVALID_SOCKET;
    int code = 0;
    if (!GetReady(&listener, &code)) return code;
    HANDLE event = CreateShutdownEvent(name);
    LogReady(event, name);
    WaitEnd end;
    if (!AwaitShutdown(event, name, &end)) return EndByItself(end);
    // A clean shutdown runs to its end; only the lifetime cuts it short.
    WaitEnd done = WaitUntil(nullptr, 0, GetTickCount() + gSelf.config.shutdownMs, true);
    if (done == WaitLifetime) return EndByItself(done);
    return LogClean(kExitClean);
}

int RunMySQLMonitor() {
    HANDLE self = InheritableSelf();
    HANDLE server = StartChild(kMySQLParentVariable, &self, 1);
    CloseHandle(self);
    if (!server) return LogExit(kExitServerFailed, L"no server");
    // The server ends by itself when its time comes; the monitor only waits for it.
    DWORD saved = gSelf.config.exitAfterMs;
    gSelf.config.exitAfterMs = 0;
    WaitEnd end = WaitUntil(&server, 1, 0, false);
    gSelf.config.exitAfterMs = saved;
    if (end != WaitHandle) return EndByItself(end);
    DWORD serverCode = kExitServerFailed;
    GetExitCodeProcess(server, &serverCode);
    return LogExit(static_cast<int>(serverCode), L"server ended");
}

Kind KindOfName(const wchar_t* exePath) {
    wchar_t name[kPathCapacity] = {};
    const wchar_t* slash = exePath;
    for (const wchar_t* s = exePath; *s; s++)
        if (*s == L'\\' || *s == L'/') slash = s + 1;
    for (int i = 0; slash[i] && i < kPathCapacity - 1; i++) name[i] = Lower(slash[i]);
    if (Contains(name, L"httpd") || Contains(name, L"apache")) return KindApache;
    if (Contains(name, L"mariadbd")) return KindMariaDB;
    if (Contains(name, L"mysql")) return KindMySQL;
    return KindNone;
}

// A process started by its parent stand-in: the Apache child or the MySQL 8 server.
int RunChild(Kind kind, const wchar_t* handedOver) {
    gSelf.log = kChildLog;
    LogStart(GetCommandLineW());
    HANDLE handles[2] = {};
    for (int i = 0; i < 2 && *handedOver >= L'0' && *handedOver <= L'9'; i++) {
        handles[i] = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(ParseNumber(handedOver)));
        while (*handedOver >= L'0' && *handedOver <= L'9') handedOver++;
        if (*handedOver == L',') handedOver++;
    }
    if (kind == KindApache) {
        gSelf.config.exitAfterMs = 0;  // the parent's choice; the child ends with it
        return RunApacheChild(handles[0], handles[1]);
    }
    wchar_t parent[16];
    ReadVariable(kMySQLParentVariable, parent, 16);
    wchar_t name[64];
    wsprintfW(name, L"mysqld%s_shutdown", parent);
    return RunMySQLServer(name);
}

int Run() {
    DWORD n = GetModuleFileNameW(nullptr, gSelf.exePath, kPathCapacity);
    if (n == 0 || n >= kPathCapacity) return kExitBadUse;
    gSelf.pid = GetCurrentProcessId();
    const wchar_t* commandLine = GetCommandLineW();
    Config& config = gSelf.config;
    ReadModeFile(gSelf.exePath, &config);
    ReadModeArgument(commandLine, &config);
    if (const wchar_t* v = FindArgument(commandLine, kLifetimeArgument)) {
        unsigned long long seconds = ParseNumber(v);
        if (seconds > 0 && seconds < 24ull * 3600) config.lifetimeMs = static_cast<DWORD>(seconds * 1000);
    }
    DWORD started = GetTickCount();
    gSelf.lifetimeEnd = started + config.lifetimeMs;
    gSelf.exitAt = started + config.exitAfterMs;
    if (config.bad) return kExitBadUse;

    if (config.behaviour == Idle) {
        WaitUntil(nullptr, 0, 0, false);
        return kExitLifetime;
    }
    Kind kind = KindOfName(gSelf.exePath);
    if (const wchar_t* handedOver = FindArgument(commandLine, kChildArgument))
        return RunChild(kind, handedOver);

    LogStart(commandLine);
    Probe(config.probe);
    WriteStandardError(config.stderrLine);
    WriteErrorLog(config.errorLog, config.errorLine);
    WriteStandardErrorFile();
    if (config.behaviour == Crash) return LogExit(kExitCrash, L"crash");

    wchar_t value[32];
    wchar_t name[64];
    switch (kind) {
    case KindApache:
        if (ReadVariable(kApacheParentVariable, value, 32))
            return LogExit(kExitServerFailed, L"child without a parent");
        return RunApacheParent();
    case KindMySQL:
        if (config.flavour == MySQL8) {
            if (ReadVariable(kMySQLParentVariable, value, 32)) {
                wsprintfW(name, L"mysqld%s_shutdown", value);
                return RunMySQLServer(name);
            }
            if (FindArgument(commandLine, kNoMonitorArgument)) {
                wsprintfW(name, L"MYSQLShutdown%lu", gSelf.pid);
                return RunMySQLServer(name);
            }
            return RunMySQLMonitor();
        }
        [[fallthrough]];
    case KindMariaDB:
        wsprintfW(name, L"MySQLShutdown%lu", gSelf.pid);
        return RunMySQLServer(name);
    case KindNone:
        break;
    }
    LogReady(nullptr, nullptr);
    return EndByItself(WaitUntil(nullptr, 0, 0, false));
}

}  // namespace

#ifdef STANDIN_GUI
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    return Run();
}
#else
int wmain() {
    return Run();
}
#endif
