// Stand-in servers for the tests: copy, configure, start, observe and end them.
//
// The stand-in (tests/support/standin.cpp, built as bin/standin.exe, bin/standin64.exe and
// bin/standin_gui.exe) is copied under the name a test needs. Its behaviour follows from that
// name and its settings (standin.cpp tells them whole):
// - "httpd"/"apache" (any case): Apache 2.4, a parent with one child from the same exe; the
//   parent creates the auto-reset event "ap<pid>_shutdown" after the ready delay;
// - "mariadbd", or "mysql" (flavour mysql5, the default): one process, "MySQLShutdown<pid>"
//   after the ready delay;
// - "mysql" with the flavour mysql8: a monitor without event and its server child, whose event
//   is "mysqld<monitor pid>_shutdown"; with --no-monitor one process with "MYSQLShutdown<pid>";
// - settings from "<exe path>.mode" and "--standin=<word>,...": obedient (default), ignore,
//   noevent, crash, idle, mysql5, mysql8, ready=<ms>, shutdown=<ms> (200 each by default),
//   listen=<ms> (with port: the listener's delay, by default the ready delay),
//   exit=<code> with after=<ms>, port=<n>, stderr=<text>, errorlog=<path> with errorline=<text>
//   (these three in the mode file only), lifetime=<s>, probe=<handle value>;
// - it logs its start, its parent variables, its current folder, its readiness, the event it received and how it
//   ended to "<exe path>.log" (launched processes) or "<exe path>.child.log" (the Apache child,
//   the MySQL 8 server); a process ended by force logs no end.
//
// Typical use:
//   fixture::TempDir dir(L"scan");
//   fixture::StandinGuard guard(dir.Path());       // declared after dir: ends everything first
//   std::wstring httpd = fixture::InstallStandin(dir.Path(), L"httpd.exe");
//   fixture::SetStandinMode(httpd, L"ready=1000 shutdown=2500");
//   DWORD pid = guard.Start(httpd);                 // ready (event created) when it returns
//   ASSERT_NE(pid, 0u) << guard.Failures();         // says why it did not start
//   ... fixture::ProcessesUnder(dir.Path()), fixture::StandinStarts(httpd) ...
// Nothing here ends processes by name: only processes that a guard started, or that run from
// a guard's folders, are ever terminated.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win.h"

namespace fixture {

// The 32-bit and 64-bit console builds, and the 32-bit GUI build.
// MySQL80: 32-bit console with the version resource of a MySQL 8.0 server.
enum class StandinBuild { Bits32, Bits64, Gui, MySQL80 };

// The 64-bit build exists only where the x86-64 compiler was found; a case that needs it skips
// itself, saying so, where it does not.
#define ZORBEL_SKIP_WITHOUT(build)                                                               \
    do {                                                                                         \
        if ((build) == ::fixture::StandinBuild::Bits64 && !ZORBEL_HAVE_STANDIN64)                \
            GTEST_SKIP() << "no 64-bit stand-in: this build had no x86_64-w64-mingw32-g++-posix"; \
    } while (0)

// Copies bin/standin.exe (standin64.exe, standin_gui.exe, standin_mysql80.exe) to folder + name, creating the folder. Gives the full
// path of the copy, or an empty text when the copy failed. An existing file is replaced.
std::wstring InstallStandin(const std::wstring& folder, const std::wstring& name,
                            StandinBuild build = StandinBuild::Bits32);

// Writes the settings into "<exe path>.mode"; an empty text removes the file (the defaults).
bool SetStandinMode(const std::wstring& exePath, const std::wstring& mode);

// One process of a stand-in as its log tells it.
struct StandinStart {
    DWORD pid = 0;
    ULONGLONG created = 0;  // its creation time (100 ns units), which tells it from others of its id
    std::wstring commandLine;  // exactly what GetCommandLineW() gave the stand-in
    std::vector<std::wstring> variables;  // "AP_PARENT_PID=<v>", "MYSQLD_PARENT_PID=<v>", "STANDIN_MARK=<v>" it found set
    DWORD parentPid = 0;  // the value of the first parent variable, else 0
    std::wstring currentFolder;  // its current folder at its start
    std::vector<std::wstring> probes;  // each "probe" line: "<n> set", "<n> failed <error>"
    std::wstring readyEvent;  // the event it created once ready; "-" for none; empty while starting
    ULONGLONG readyAt = 0;  // the system time (100 ns units) of its readiness; 0 while starting
    ULONGLONG listenedAt = 0;  // the system time since which it listens; 0 when it does not
    DWORD listenedPort = 0;
    std::vector<std::wstring> events;  // each "event" line: the event's name ("<name> ignored")
    bool clean = false;  // it finished a clean shutdown
    bool exited = false;  // it ended by its own choice (exitCode, exitReason)
    int exitCode = 0;
    std::wstring exitReason;
    bool Ended() const { return clean || exited; }
};
// The processes logged in "<exe path>.log" (launched) or "<exe path>.child.log" (the Apache child,
// the MySQL 8 server), in order of their starts.
std::vector<StandinStart> StandinStarts(const std::wstring& exePath);
std::vector<StandinStart> StandinChildStarts(const std::wstring& exePath);
// The logged process of this pid in either log; pid 0 when there is none.
StandinStart StandinProcess(const std::wstring& exePath, DWORD pid);
// The process that holds the shutdown event of the launched process pid: the MySQL 8 server
// whose parent variable names pid, else the process itself. pid 0 when none is logged (yet).
StandinStart StandinServer(const std::wstring& exePath, DWORD pid);
// Waits until the server of the launched process pid is ready (or has ended) and gives it as
// StandinServer does; pid 0 when that did not happen in time.
StandinStart WaitForStandinReady(const std::wstring& exePath, DWORD pid, DWORD timeoutMs = 10000);

// The event name an Apache-like ("ap<pid>_shutdown") or MySQL-like ("MySQLShutdown<pid>", the
// mysql5 flavour) stand-in of this file name holds; empty for any other name.
std::wstring StandinEventName(const std::wstring& exePath, DWORD pid);
// Whether a named event of that name exists now.
bool EventExists(const std::wstring& name);
// Opens and sets the named event; false when it cannot be opened.
bool SetNamedEvent(const std::wstring& name);

// The full image path of a running process (QueryFullProcessImageNameW), or empty.
std::wstring ImagePathOf(DWORD pid);
// When the process was created, in 100 ns units; 0 when it cannot be read.
ULONGLONG CreationTimeOf(DWORD pid);
// Whether the pid names a process that has not ended.
bool IsRunning(DWORD pid);
// Waits up to timeoutMs for the process to end; success when it has ended (or is gone), else a
// failure that names the process and says why (still running, or the call and its error code).
::testing::AssertionResult WaitForExit(DWORD pid, DWORD timeoutMs, DWORD* exitCode = nullptr);
// Ids of the processes whose image path lies under the folder (A-Z folded), in list order.
std::vector<DWORD> ProcessesUnder(const std::wstring& folder);
// Ids of the processes whose image path equals exePath (A-Z folded).
std::vector<DWORD> ProcessesOf(const std::wstring& exePath);
// Ids of the running processes whose parent is this pid (a console child's conhost included),
// without older processes that name an earlier holder of the same id as their parent.
std::vector<DWORD> ChildrenOf(DWORD pid);
// Ids of the running processes of exePath whose parent is not one of them (Apache's parent,
// MySQL 8's monitor), in list order.
std::vector<DWORD> RootsOf(const std::wstring& exePath);

// A handle of the test's own on a process (SYNCHRONIZE and the query right), for its end and exit
// code after whatever ends it: held open, the process object outlives the process, and its id is
// never taken for a later process's.
class HeldProcess {
public:
    explicit HeldProcess(DWORD pid);
    ~HeldProcess();
    HeldProcess(const HeldProcess&) = delete;
    HeldProcess& operator=(const HeldProcess&) = delete;
    // Whether the process could be opened.
    bool Valid() const { return handle_ != nullptr; }
    // Whether it has ended, waiting up to timeoutMs for that.
    bool Ended(DWORD timeoutMs = 0) const;
    // Its exit code (STILL_ACTIVE while it runs), or 0xDEAD when it cannot be read.
    DWORD ExitCode() const;

private:
    HANDLE handle_;
};

// How a Start of a console program waits: until the stand-in is ready (its event created, its
// child started) or has ended; or not at all (idle workers, and tests of what happens before the
// server is ready). A GUI program is always waited for until it is idle.
enum class StartWait { Ready, None };

// Ends, in its destructor (also when a test fails), every process it started and every process
// that runs from one of its folders or below, and waits for them to be gone; a process it cannot
// end fails the test.
class StandinGuard {
public:
    StandinGuard() = default;
    explicit StandinGuard(const std::wstring& folder) { Watch(folder); }
    ~StandinGuard();
    StandinGuard(const StandinGuard&) = delete;
    StandinGuard& operator=(const StandinGuard&) = delete;

    void Watch(const std::wstring& folder);
    // Starts exePath with these arguments (the command line is "\"<exePath>\" <args>") and the
    // creation flags, waits as told (a GUI program until it is idle) and gives its pid, or 0 when
    // it could not be started. Failures() then says why.
    DWORD Start(const std::wstring& exePath, const std::wstring& args = L"", DWORD flags = CREATE_NO_WINDOW,
                StartWait wait = StartWait::Ready);
    // Starts it as Start does, with a process security that grants everyone only the query, the
    // wait and reading its security (no PROCESS_TERMINATE), as another user's server would be to
    // this program: OpenProcess for the right to end it is refused (5). The guard still ends it,
    // through the handle its creation gave.
    DWORD StartRefusingEnd(const std::wstring& exePath, const std::wstring& args = L"");
    // What went wrong in the starts since the guard was made or last ended everything: each failed
    // call with its Windows error code and the command line, one per line; empty when all went well.
    const std::string& Failures() const { return failures_; }
    // Also ends this process (one started by the code under test, for example).
    void Adopt(DWORD pid);
    // Ends what the destructor would end, now; the guard can be used again afterwards. A failure
    // names each process that could not be ended and why.
    ::testing::AssertionResult EndAll();

private:
    DWORD StartWith(const std::wstring& exePath, const std::wstring& args, DWORD flags, StartWait wait,
                    SECURITY_ATTRIBUTES* security);
    struct Started {
        HANDLE process;  // held open, so that a reused pid is never mistaken for ours
        std::wstring commandLine;
    };
    std::string failures_;
    std::vector<std::wstring> folders_;
    std::vector<Started> processes_;
};

}  // namespace fixture
