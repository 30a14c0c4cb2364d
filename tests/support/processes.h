// Stand-in servers for the tests: copy, configure, start, observe and end them.
//
// The stand-in (tests/support/standin.cpp, built as bin/standin.exe and bin/standin64.exe) is
// copied under the name a test needs. Its behaviour follows from that name and its mode:
// - a name containing "httpd" or "apache" (any case) is Apache-like: it creates the auto-reset
//   event "ap<pid>_shutdown"; else a name containing "mysql" is MySQL-like: "MySQLShutdown<pid>";
// - it exits with code 0 once its event is set; its log "<exe path>.log" gets one UTF-8 line
//   "<pid> <command line>" per start; the child of the child mode logs to "<exe path>.child.log";
// - modes, from the argument "--standin=<word>" or else the file "<exe path>.mode":
//   "obedient" (default), "ignore" (holds its event, never obeys), "noevent", "child" (starts one
//   child from the same exe that holds no event and ends with its parent), "crash" (logs, then
//   exits with code 3 before any event exists), "idle" (no event, no log);
// - it ends by itself after 10 minutes (code 4), and starts fine with CREATE_NO_WINDOW.
//
// Typical use:
//   fixture::TempDir dir(L"scan");
//   fixture::StandinGuard guard(dir.Path());       // declared after dir: ends everything first
//   std::wstring httpd = fixture::InstallStandin(dir.Path(), L"httpd.exe");
//   fixture::SetStandinMode(httpd, L"child");
//   DWORD pid = guard.Start(httpd);                 // idle and set up when it returns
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

enum class StandinBuild { Bits32, Bits64 };

// Copies bin/standin.exe (or standin64.exe) to folder + name, creating the folder. Gives the full
// path of the copy, or an empty text when the copy failed. An existing file is replaced.
std::wstring InstallStandin(const std::wstring& folder, const std::wstring& name,
                            StandinBuild build = StandinBuild::Bits32);

// Writes the mode word into "<exe path>.mode"; an empty word removes the file (obedient).
bool SetStandinMode(const std::wstring& exePath, const std::wstring& mode);

// One start as the stand-in logged it.
struct StandinStart {
    DWORD pid;
    std::wstring commandLine;  // exactly what GetCommandLineW() gave the stand-in
};
// The starts logged in "<exe path>.log" (launcher starts) or "<exe path>.child.log", in order.
std::vector<StandinStart> StandinStarts(const std::wstring& exePath);
std::vector<StandinStart> StandinChildStarts(const std::wstring& exePath);

// The event name an Apache-like ("ap<pid>_shutdown") or MySQL-like ("MySQLShutdown<pid>")
// stand-in of this file name holds; empty for any other name.
std::wstring StandinEventName(const std::wstring& exePath, DWORD pid);
// Whether a named event of that name exists now.
bool EventExists(const std::wstring& name);
// Opens and sets the named event; false when it cannot be opened.
bool SetNamedEvent(const std::wstring& name);

// The full image path of a running process (QueryFullProcessImageNameW), or empty.
std::wstring ImagePathOf(DWORD pid);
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
    // creation flags, waits until it is idle (set up: event created, child started) and gives its
    // pid, or 0 when it could not be started. Failures() then says why.
    DWORD Start(const std::wstring& exePath, const std::wstring& args = L"", DWORD flags = CREATE_NO_WINDOW);
    // What went wrong in the starts since the guard was made or last ended everything: each failed
    // call with its Windows error code and the command line, one per line; empty when all went well.
    const std::string& Failures() const { return failures_; }
    // Also ends this process (one started by the code under test, for example).
    void Adopt(DWORD pid);
    // Ends what the destructor would end, now; the guard can be used again afterwards. A failure
    // names each process that could not be ended and why.
    ::testing::AssertionResult EndAll();

private:
    struct Started {
        HANDLE process;  // held open, so that a reused pid is never mistaken for ours
        std::wstring commandLine;
    };
    std::string failures_;
    std::vector<std::wstring> folders_;
    std::vector<Started> processes_;
};

}  // namespace fixture
