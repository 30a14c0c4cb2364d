// The stand-in servers keep the contract the other tests and the demo rely on: they behave like
// the real servers as far as Zorbel can tell (processes, events and when they appear, how long a
// clean shutdown takes, how they end), and their logs say what happened.
#include <gtest/gtest.h>
#include <winsock2.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "support/fixture.h"
#include "support/processes.h"

using fixture::StandinBuild;
using fixture::StandinStart;
using fixture::StartWait;

namespace {

constexpr DWORD kWaitMs = 10000;  // a bound for things that happen at once, never a measurement

// One kind of server: the file name, the settings and arguments that make it, and what it shows.
struct ServerKind {
    // Passed to SCOPED_TRACE in the loops, so that a failed check says which row it belongs to.
    const char* label;
    const wchar_t* name;
    // Words for SetStandinMode, empty for the default behaviour. Tests append more words with a
    // leading space, so "mysql8" becomes "mysql8 ready=3000" and an empty mode becomes "
    // ready=3000".
    const wchar_t* mode;
    // Given on the command line; when empty, the expected command line ends at the quoted path
    // with no space after it.
    const wchar_t* args;
    // Either 1 or 2: the first test checks a child's log only where this is 2.
    size_t processes;            // of its exe while it runs
    // Must hold exactly one %lu, which EventOf fills. The letter case counts, as Windows tells
    // MySQLShutdown and MYSQLShutdown apart.
    const wchar_t* eventFormat;  // with the launched process's id
    // Where true, StandinServer has to give a process other than the launched one, though the
    // event name still carries the launched one's id.
    bool eventInChild;           // the event is held by a child of the launched process
};

// The two MySQL 8 rows share a file name and a mode; the argument --no-monitor alone turns two
// processes into one and changes the event from mysqld%lu_shutdown to MYSQLShutdown%lu. A new row
// is picked up by the loops of three tests below.
const ServerKind kKinds[] = {
    {"Apache httpd", L"httpd.exe", L"", L"-k start", 2, L"ap%lu_shutdown", false},
    {"Apache by another name", L"Apache.exe", L"", L"", 2, L"ap%lu_shutdown", false},
    {"MySQL 5.7", L"mysqld.exe", L"", L"--console", 1, L"MySQLShutdown%lu", false},
    {"MariaDB", L"mariadbd.exe", L"", L"", 1, L"MySQLShutdown%lu", false},
    {"MySQL 8 with its monitor", L"mysqld.exe", L"mysql8", L"--defaults-file=x", 2, L"mysqld%lu_shutdown",
     true},
    {"MySQL 8 without monitor", L"mysqld.exe", L"mysql8", L"--no-monitor", 1, L"MYSQLShutdown%lu", false},
};

std::wstring EventOf(const ServerKind& kind, DWORD pid) {
    // wsprintfW is not told the buffer's size, so a new format has to fit. The longest now is
    // mysqld%lu_shutdown: 6 letters, up to 10 digits, 9 more characters and the terminator make 26
    // of the 64.
    wchar_t event[64];
    wsprintfW(event, kind.eventFormat, pid);
    return event;
}

// The parameter of the suite: each TEST_P below runs once for every case in the instantiation near
// the end.
struct BuildCase {
    StandinBuild build;
    const char* label;
};

// gtest finds this by the argument's type and prints the label instead of the raw bytes of the
// struct, so it has to stay in BuildCase's own namespace.
void PrintTo(const BuildCase& c, std::ostream* os) {
    *os << c.label;
}

class StandinBuilds : public ::testing::TestWithParam<BuildCase> {
protected:
    // Placed in SetUp so that it covers the whole suite: gtest does not run a test's body once its
    // SetUp has skipped or failed fatally.
    void SetUp() override { ZORBEL_SKIP_WITHOUT(GetParam().build); }
};

// Each kind: its processes, its event under its real name, its log, and a clean finish once set.
TEST_P(StandinBuilds, EachKindHoldsItsOwnEventAndFinishesCleanlyWhenSet) {
    for (const ServerKind& kind : kKinds) {
        SCOPED_TRACE(kind.label);
        fixture::TempDir dir(L"standin");
        // Declared after dir and therefore destroyed before it: the processes are ended while the
        // folder object still exists. The other tests keep the same order.
        fixture::StandinGuard guard(dir.Path());
        std::wstring exe = fixture::InstallStandin(dir.Path() + L"bin\\", kind.name, GetParam().build);
        ASSERT_FALSE(exe.empty());
        ASSERT_TRUE(fixture::SetStandinMode(exe, kind.mode));
        DWORD pid = guard.Start(exe, kind.args);
        ASSERT_NE(pid, 0u);

        // Made from the launched process's id even for the monitor row, where a child holds the
        // event.
        const std::wstring event = EventOf(kind, pid);
        StandinStart server = fixture::StandinServer(exe, pid);
        EXPECT_EQ(server.readyEvent, event);
        // Both sides are bool: for the monitor row the server is the child, so true is compared
        // with true; for the other rows the ids are equal and both sides are false.
        EXPECT_EQ(server.pid != pid, kind.eventInChild);
        EXPECT_TRUE(fixture::EventExists(event));
        EXPECT_EQ(fixture::ProcessesOf(exe).size(), kind.processes);
        // A child of the same exe is no root, so even a kind with two processes has the launched
        // one alone here.
        EXPECT_EQ(fixture::RootsOf(exe), std::vector<DWORD>{pid});

        std::vector<StandinStart> starts = fixture::StandinStarts(exe);
        ASSERT_EQ(starts.size(), 1u) << "a launched process logs to the main log, its children do not";
        EXPECT_EQ(starts[0].pid, pid);
        // The first row gives the quoted path followed by " -k start"; a row without arguments
        // gives the quoted path only.
        std::wstring commandLine = L"\"" + exe + L"\"";
        if (kind.args[0]) commandLine += std::wstring(L" ") + kind.args;
        EXPECT_EQ(starts[0].commandLine, commandLine);
        EXPECT_TRUE(starts[0].variables.empty());

        ASSERT_TRUE(fixture::SetNamedEvent(event));
        DWORD code = 99;
        EXPECT_TRUE(fixture::WaitForExit(pid, kWaitMs, &code));
        EXPECT_EQ(code, 0u);
        // The wait above covered the launched process only; a second process of the exe may go a
        // little later, so this is polled instead of checked once.
        EXPECT_TRUE(fixture::WaitUntil([&] { return fixture::ProcessesOf(exe).empty(); }, kWaitMs));
        // Read again because the earlier record was taken before the event was set and can hold
        // neither the event nor the finish.
        server = fixture::StandinServer(exe, pid);
        EXPECT_EQ(server.events, std::vector<std::wstring>{event});
        EXPECT_TRUE(server.clean);
        if (kind.processes == 2) {
            // The other process was told by its parent (Apache) or is the server the monitor waited for.
            std::vector<StandinStart> children = fixture::StandinChildStarts(exe);
            ASSERT_EQ(children.size(), 1u);
            EXPECT_EQ(children[0].parentPid, pid);
            EXPECT_TRUE(children[0].clean);
        }
    }
}

// The event does not exist while the server starts (configuration, ports, crash recovery).
TEST_P(StandinBuilds, TheEventAppearsOnlyAfterTheReadyDelay) {
    // All kinds are started first and looked at together, so they share one delay of three seconds
    // instead of adding up six.
    fixture::TempDir dir(L"standin");
    fixture::StandinGuard guard(dir.Path());
    std::vector<std::pair<const ServerKind*, DWORD>> started;
    std::vector<std::wstring> exes;
    for (const ServerKind& kind : kKinds) {
        // A folder for each row, numbered "0" to "5" by the exes collected so far: three rows are
        // named mysqld.exe and would otherwise share one file, its mode and its log.
        std::wstring exe = fixture::InstallStandin(dir.Path() + std::to_wstring(exes.size()) + L"\\",
                                                   kind.name, GetParam().build);
        ASSERT_TRUE(fixture::SetStandinMode(exe, std::wstring(kind.mode) + L" ready=3000"));
        // Start must not wait for readiness here, or the delay would be over before the test could
        // look.
        DWORD pid = guard.Start(exe, kind.args, CREATE_NO_WINDOW, StartWait::None);
        ASSERT_NE(pid, 0u);
        // The pointer goes into the constant table kKinds, so it stays valid however the vector
        // grows.
        started.push_back({&kind, pid});
        exes.push_back(exe);
    }
    // Long enough for an event that is made too early to show, and well inside the 3000 ms. The
    // delay of the first server runs from its own start, so the remaining starts, this pause and
    // the checks below must all fit in it.
    Sleep(500);
    for (size_t i = 0; i < started.size(); i++) {
        SCOPED_TRACE(started[i].first->label);
        EXPECT_TRUE(fixture::IsRunning(started[i].second));
        EXPECT_FALSE(fixture::EventExists(EventOf(*started[i].first, started[i].second)));
        // The log has to agree with the system: an empty readyEvent means the server has not
        // reported itself ready.
        EXPECT_TRUE(fixture::StandinServer(exes[i], started[i].second).readyEvent.empty());
    }
    for (size_t i = 0; i < started.size(); i++) {
        SCOPED_TRACE(started[i].first->label);
        // The same processes are followed to the end of their delay, which shows that the missing
        // event above was a matter of time and not of a server that failed.
        StandinStart server = fixture::WaitForStandinReady(exes[i], started[i].second);
        EXPECT_EQ(server.readyEvent, EventOf(*started[i].first, started[i].second));
        EXPECT_TRUE(fixture::EventExists(server.readyEvent));
    }
}

// A told server takes its shutdown time; ended by force meanwhile it logs no clean finish.
TEST_P(StandinBuilds, ACleanShutdownTakesItsTimeAndAForcedEndShowsInTheLog) {
    for (const ServerKind& kind : kKinds) {
        SCOPED_TRACE(kind.label);
        fixture::TempDir dir(L"standin");
        fixture::StandinGuard guard(dir.Path());
        // Two copies in folders of their own, so that each has its own log: one is looked at in
        // the middle of its shutdown, the other after it was ended by force.
        std::wstring slow = fixture::InstallStandin(dir.Path() + L"slow\\", kind.name, GetParam().build);
        std::wstring killed = fixture::InstallStandin(dir.Path() + L"killed\\", kind.name, GetParam().build);
        for (const std::wstring& exe : {slow, killed})
            ASSERT_TRUE(fixture::SetStandinMode(exe, std::wstring(kind.mode) + L" shutdown=3000"));
        DWORD slowPid = guard.Start(slow, kind.args);
        DWORD killedPid = guard.Start(killed, kind.args);
        ASSERT_TRUE(fixture::SetNamedEvent(EventOf(kind, slowPid)));
        ASSERT_TRUE(fixture::SetNamedEvent(EventOf(kind, killedPid)));
        // Setting an event does not prove the server has seen it. This waits for the log entry, so
        // that what follows surely happens during the shutdown and not before it.
        auto told = [&](const std::wstring& exe, DWORD pid) {
            return fixture::WaitUntil([&] { return !fixture::StandinServer(exe, pid).events.empty(); },
                                      kWaitMs);
        };
        ASSERT_TRUE(told(slow, slowPid));
        ASSERT_TRUE(told(killed, killedPid));
        // Holds only while fewer than 3000 ms have passed since the slow server was told, which
        // includes telling the second one and both waits above.
        EXPECT_TRUE(fixture::IsRunning(slowPid)) << "the clean shutdown was quicker than told";
        EXPECT_FALSE(fixture::StandinServer(slow, slowPid).clean);

        guard.EndAll();  // every process of the exe is ended from outside, as a kill scan does
        StandinStart forced = fixture::StandinServer(killed, killedPid);
        // The log keeps the event that was received, yet has no end: that pair is how a forced end
        // is told from a clean one.
        EXPECT_EQ(forced.events.size(), 1u);
        EXPECT_FALSE(forced.Ended());
        EXPECT_FALSE(fixture::IsRunning(killedPid));
    }
    // Left alone, the slow one finishes cleanly.
    fixture::TempDir dir(L"standin");
    fixture::StandinGuard guard(dir.Path());
    std::wstring exe = fixture::InstallStandin(dir.Path(), L"mysqld.exe", GetParam().build);
    ASSERT_TRUE(fixture::SetStandinMode(exe, L"shutdown=1500"));
    DWORD pid = guard.Start(exe);
    // No ServerKind is at hand here, so the name comes from the fixture, which derives it from the
    // exe and the id.
    ASSERT_TRUE(fixture::SetNamedEvent(fixture::StandinEventName(exe, pid)));
    DWORD code = 99;
    // The 1500 ms of shutdown lie well within the bound, so running into it means the server never
    // finished.
    EXPECT_TRUE(fixture::WaitForExit(pid, kWaitMs, &code));
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(fixture::StandinProcess(exe, pid).clean);
}

// The modes that do not obey, and the one that dies at start.
TEST_P(StandinBuilds, IgnoreNoEventAndCrash) {
    fixture::TempDir dir(L"standin");
    fixture::StandinGuard guard(dir.Path());
    // One folder is enough for all three: the file names differ, and a mode is set for one exe.
    std::wstring ignoring = fixture::InstallStandin(dir.Path(), L"httpd.exe", GetParam().build);
    std::wstring eventless = fixture::InstallStandin(dir.Path(), L"mysqld.exe", GetParam().build);
    std::wstring crashing = fixture::InstallStandin(dir.Path(), L"mariadbd.exe", GetParam().build);
    ASSERT_TRUE(fixture::SetStandinMode(ignoring, L"ignore"));
    ASSERT_TRUE(fixture::SetStandinMode(crashing, L"crash"));
    DWORD ignorePid = guard.Start(ignoring);
    // The same words as in a mode, but given on the command line, where commas separate them
    // instead of spaces.
    DWORD noEventPid = guard.Start(eventless, L"--standin=noevent,shutdown=0");
    DWORD crashPid = guard.Start(crashing);
    ASSERT_NE(ignorePid, 0u);
    ASSERT_NE(noEventPid, 0u);
    ASSERT_NE(crashPid, 0u);

    // "-" means ready without an event, unlike the empty string, which means the process never
    // became ready, as with the crashing one below.
    EXPECT_EQ(fixture::StandinProcess(eventless, noEventPid).readyEvent, L"-");
    EXPECT_FALSE(fixture::EventExists(fixture::StandinEventName(eventless, noEventPid)));
    const std::wstring ignored = fixture::StandinEventName(ignoring, ignorePid);
    ASSERT_TRUE(fixture::SetNamedEvent(ignored));
    // Waits until the log shows the event was noticed, so the pause below tests a server that was
    // told and stayed, not one that had yet to look.
    ASSERT_TRUE(fixture::WaitUntil(
        [&] { return !fixture::StandinProcess(ignoring, ignorePid).events.empty(); }, kWaitMs));
    // An ignored event is logged as its name followed by " ignored", so it cannot be mistaken for
    // one that was obeyed.
    EXPECT_EQ(fixture::StandinProcess(ignoring, ignorePid).events,
              std::vector<std::wstring>{ignored + L" ignored"});
    Sleep(500);
    EXPECT_TRUE(fixture::IsRunning(ignorePid));
    EXPECT_TRUE(fixture::IsRunning(noEventPid));
    EXPECT_EQ(fixture::ProcessesOf(ignoring).size(), 2u) << "an ignoring Apache keeps its child";

    DWORD code = 0;
    EXPECT_TRUE(fixture::WaitForExit(crashPid, kWaitMs, &code));
    EXPECT_EQ(code, 3u);
    StandinStart crash = fixture::StandinProcess(crashing, crashPid);
    // The crash mode still logs its exit and a reason, while a process ended from outside leaves
    // no end in its log.
    EXPECT_TRUE(crash.exited);
    EXPECT_EQ(crash.exitReason, L"crash");
    EXPECT_TRUE(crash.readyEvent.empty());
}

// Apache's child ends by itself when its parent dies; MySQL 8's monitor ends with its server's code.
TEST_P(StandinBuilds, ChildrenFollowTheirParentsAndTheMonitorItsServer) {
    fixture::TempDir dir(L"standin");
    fixture::StandinGuard guard(dir.Path());
    std::wstring httpd = fixture::InstallStandin(dir.Path() + L"apache\\", L"httpd.exe", GetParam().build);
    std::wstring mysqld = fixture::InstallStandin(dir.Path() + L"mysql\\", L"mysqld.exe", GetParam().build);
    ASSERT_TRUE(fixture::SetStandinMode(mysqld, L"mysql8"));
    DWORD parent = guard.Start(httpd);
    DWORD monitor = guard.Start(mysqld);
    ASSERT_NE(parent, 0u);
    ASSERT_NE(monitor, 0u);

    std::vector<StandinStart> apacheChildren = fixture::StandinChildStarts(httpd);
    ASSERT_EQ(apacheChildren.size(), 1u);
    DWORD child = apacheChildren[0].pid;
    // The child learns its parent's id from this variable, which the launched process did not
    // have.
    EXPECT_EQ(apacheChildren[0].variables,
              std::vector<std::wstring>{L"AP_PARENT_PID=" + std::to_wstring(parent)});
    // Apache's event bears the parent's id; a child must not offer a second one under its own.
    EXPECT_FALSE(fixture::EventExists(L"ap" + std::to_wstring(child) + L"_shutdown"));
    HANDLE parentProcess = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, parent);
    ASSERT_NE(parentProcess, nullptr);
    // The parent is ended without its event being set, so it has no chance to tell the child,
    // which must notice the loss by itself.
    TerminateProcess(parentProcess, 1);
    CloseHandle(parentProcess);
    DWORD code = 99;
    EXPECT_TRUE(fixture::WaitForExit(child, kWaitMs, &code));
    // 0 and not the 1 given to the parent: the child finished on its own and was not ended along
    // with it.
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(fixture::StandinProcess(httpd, child).exitReason, L"parent gone");

    StandinStart server = fixture::StandinServer(mysqld, monitor);
    // Fatal on purpose: if both ids were the same, the code below would end the monitor itself and
    // prove nothing.
    ASSERT_NE(server.pid, monitor);
    EXPECT_EQ(server.variables, std::vector<std::wstring>{L"MYSQLD_PARENT_PID=" + std::to_wstring(monitor)});
    // Both spellings are tried with the monitor's id, since names that differ in case are
    // different events; the one event of this pair is mysqld<id>_shutdown.
    EXPECT_FALSE(fixture::EventExists(L"MySQLShutdown" + std::to_wstring(monitor)));
    EXPECT_FALSE(fixture::EventExists(L"MYSQLShutdown" + std::to_wstring(monitor)));
    HANDLE serverProcess = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, server.pid);
    ASSERT_NE(serverProcess, nullptr);
    // 7 is neither a clean 0 nor the 99 set below, so when the monitor ends with 7 it can only
    // have passed on its server's code.
    TerminateProcess(serverProcess, 7);
    CloseHandle(serverProcess);
    // Reset, because it still holds the 0 of Apache's child.
    code = 99;
    EXPECT_TRUE(fixture::WaitForExit(monitor, kWaitMs, &code));
    EXPECT_EQ(code, 7u);
    EXPECT_EQ(fixture::StandinProcess(mysqld, monitor).exitReason, L"server ended");
}

// The parent variables in a launched process's environment: httpd takes itself for a child and
// exits; a MySQL 8 server takes the monitor it names; MySQL 5 knows no such variable.
TEST_P(StandinBuilds, ParentVariablesInTheEnvironmentChangeWhatALaunchedServerDoes) {
    fixture::TempDir dir(L"standin");
    fixture::StandinGuard guard(dir.Path());
    std::wstring httpd = fixture::InstallStandin(dir.Path() + L"a\\", L"httpd.exe", GetParam().build);
    std::wstring mysqld8 = fixture::InstallStandin(dir.Path() + L"b\\", L"mysqld.exe", GetParam().build);
    std::wstring mysqld5 = fixture::InstallStandin(dir.Path() + L"c\\", L"mysqld.exe", GetParam().build);
    ASSERT_TRUE(fixture::SetStandinMode(mysqld8, L"mysql8"));
    // Set in this program's own environment, which the launched processes inherit. Nothing between
    // here and the clearing may leave the test early, or later tests would start their servers
    // with these variables; that is why the ids are checked only afterwards, through the logs.
    SetEnvironmentVariableW(L"AP_PARENT_PID", L"4321");
    SetEnvironmentVariableW(L"MYSQLD_PARENT_PID", L"1234");
    DWORD apache = guard.Start(httpd);
    DWORD mysql8 = guard.Start(mysqld8);
    DWORD mysql5 = guard.Start(mysqld5);
    SetEnvironmentVariableW(L"AP_PARENT_PID", nullptr);
    SetEnvironmentVariableW(L"MYSQLD_PARENT_PID", nullptr);
    // Each server logs both variables, including the one that means nothing to it.
    const std::vector<std::wstring> both = {L"AP_PARENT_PID=4321", L"MYSQLD_PARENT_PID=1234"};

    DWORD code = 99;
    EXPECT_TRUE(fixture::WaitForExit(apache, kWaitMs, &code));
    EXPECT_EQ(code, 1u);
    StandinStart a = fixture::StandinProcess(httpd, apache);
    EXPECT_EQ(a.variables, both);
    EXPECT_EQ(a.exitReason, L"child without a parent");
    EXPECT_TRUE(a.readyEvent.empty());

    StandinStart b = fixture::StandinProcess(mysqld8, mysql8);
    EXPECT_EQ(b.variables, both);
    // The name carries 1234, the monitor named by the variable, and not the server's own id.
    EXPECT_EQ(b.readyEvent, L"mysqld1234_shutdown");
    EXPECT_EQ(fixture::ProcessesOf(mysqld8).size(), 1u) << "a server, not a monitor";

    StandinStart c = fixture::StandinProcess(mysqld5, mysql5);
    EXPECT_EQ(c.variables, both);
    // Its own id, although MYSQLD_PARENT_PID was set: only the mysql8 mode acts on it.
    EXPECT_EQ(c.readyEvent, L"MySQLShutdown" + std::to_wstring(mysql5));
}

// A pipe as the child's standard error; gives what it wrote until it ended.
std::string RunWithStandardError(const std::wstring& exe, DWORD* code) {
    // TRUE makes the pipe's handles inheritable, which is how the child comes to own the write
    // end.
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return "<no pipe>";
    // CreatePipe made both ends inheritable; the read end is taken back so that this program alone
    // holds it.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdError = writeEnd;
    PROCESS_INFORMATION pi = {};
    std::wstring line = L"\"" + exe + L"\"";
    // Handle inheritance has to be on for the pipe to reach the child. CreateProcessW may write
    // into the command line, so it gets the string's own buffer and not a constant pointer.
    BOOL ok = CreateProcessW(exe.c_str(), &line[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                             nullptr, &si, &pi);
    // Must come before the reading: while this program holds a write end, the pipe never reports
    // its end and the loop below would not finish.
    CloseHandle(writeEnd);
    std::string text;
    if (ok) {
        char buffer[256];
        DWORD got = 0;
        while (ReadFile(readEnd, buffer, sizeof(buffer), &got, nullptr) && got > 0) text.append(buffer, got);
        // The pipe can close shortly before the process is gone, and asking for the code too early
        // would give STILL_ACTIVE (259).
        WaitForSingleObject(pi.hProcess, kWaitMs);
        // When the process could not be created, the caller's code is left as it was, so a preset
        // 99 shows up in the comparison.
        GetExitCodeProcess(pi.hProcess, code);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    CloseHandle(readEnd);
    return text;
}

// A port that nobody listens on right now.
int FreePort() {
    // Winsock must have been started by the caller. The port in the address stays 0, which makes
    // bind pick a free one; getsockname then tells which, and closing the socket gives it up for
    // the server to take.
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    int size = sizeof(address);
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
    closesocket(s);
    // The address holds the port in network byte order.
    return ntohs(address.sin_port);
}

// True when something accepts on the loopback address; the connection is closed again at once. It
// needs Winsock started too.
bool CanConnect(int port) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    closesocket(s);
    return ok;
}

// Ends by itself with a code, says a line on its standard error, listens on its port, and a
// second server on a taken port ends with code 1 before its event exists.
TEST_P(StandinBuilds, ExitByItselfStandardErrorAndPorts) {
    WSADATA wsa;
    // FreePort and CanConnect use sockets in this process, so this comes before both; WSACleanup
    // at the end matches it.
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &wsa), 0);
    fixture::TempDir dir(L"standin");
    fixture::StandinGuard guard(dir.Path());
    std::wstring quitter = fixture::InstallStandin(dir.Path() + L"q\\", L"httpd.exe", GetParam().build);
    ASSERT_TRUE(fixture::SetStandinMode(quitter, L"exit=7 after=300\nstderr=AH00015: Unable to open logs\n"));
    DWORD code = 99;
    EXPECT_EQ(RunWithStandardError(quitter, &code), "AH00015: Unable to open logs\r\n");
    EXPECT_EQ(code, 7u);
    std::vector<StandinStart> quit = fixture::StandinStarts(quitter);
    ASSERT_EQ(quit.size(), 1u);
    EXPECT_EQ(quit[0].exitCode, 7);
    EXPECT_EQ(quit[0].exitReason, L"by itself");
    EXPECT_TRUE(fixture::WaitUntil([&] { return fixture::ProcessesOf(quitter).empty(); }, kWaitMs))
        << "the child did not end with its parent";

    const int port = FreePort();
    std::wstring first = fixture::InstallStandin(dir.Path() + L"p1\\", L"mysqld.exe", GetParam().build);
    std::wstring second = fixture::InstallStandin(dir.Path() + L"p2\\", L"httpd.exe", GetParam().build);
    // Both get the same port; the order of the starts decides which one has it and which one is
    // refused.
    for (const std::wstring& exe : {first, second})
        ASSERT_TRUE(fixture::SetStandinMode(exe, L"port=" + std::to_wstring(port)));
    DWORD listening = guard.Start(first);
    ASSERT_NE(listening, 0u);
    EXPECT_TRUE(CanConnect(port));
    // httpd's three lines, the system's text of 10048 in the first (Windows and Wine word it
    // differently).
    code = 99;
    const std::string apacheLines = RunWithStandardError(second, &code);
    const std::string bind = ": AH00072: make_sock: could not bind to address 127.0.0.1:" + std::to_string(port) +
                             "\r\nAH00451: no listening sockets available, shutting down\r\nAH00015: Unable to open "
                             "logs\r\n";
    // rfind with position 0 can match only at the very start, so this asks whether the text begins
    // with the mark.
    EXPECT_EQ(apacheLines.rfind("(OS 10048)", 0), 0u) << apacheLines;
    // "(OS 10048)" is 10 characters long, so a position above 10 means that some system text
    // stands between it and the fixed part.
    EXPECT_GT(apacheLines.find(bind), std::string("(OS 10048)").size()) << apacheLines;
    // What remains from the fixed part on is exactly as long as that part, so nothing follows it.
    EXPECT_EQ(apacheLines.size() - apacheLines.find(bind), bind.size()) << apacheLines;
    EXPECT_EQ(code, 1u);
    StandinStart refused = fixture::StandinStarts(second).at(0);
    EXPECT_EQ(refused.exitReason, L"port taken");
    EXPECT_TRUE(refused.readyEvent.empty());
    EXPECT_TRUE(fixture::StandinChildStarts(second).empty()) << "Apache starts no child without its ports";
    EXPECT_TRUE(fixture::IsRunning(listening));

    // The database servers' lines, each naming the port where the real ones do.
    const struct {
        const wchar_t* name;
        // Appended directly to "port=" and the number, hence the leading space: port 5000 gives
        // "port=5000 mysql8".
        const wchar_t* flavour;
        std::vector<std::string> marks;  // in the lines, in this order
    } databases[] = {
        {L"mysqld.exe", L" mysql8",
         {"Z 0 [ERROR] [MY-010262] [Server] Can't start server: Bind on TCP/IP port: No such file or directory\r\n",
          "Z 0 [ERROR] [MY-010257] [Server] Do you already have another mysqld server running on port: " +
              std::to_string(port) + " ?\r\n",
          "Z 0 [ERROR] [MY-010119] [Server] Aborting\r\n", "[System] [MY-010910] [Server] ",
          ": Shutdown complete (mysqld 8.0.36)  MySQL Community Server - GPL.\r\n"}},
        {L"mariadbd.exe", L"",
         {" 0 [ERROR] Can't start server: Bind on TCP/IP port. Got error: 10048: ",
          " 0 [ERROR] Do you already have another mysqld server running on port: " + std::to_string(port) + " ?\r\n",
          " 0 [ERROR] Aborting\r\n"}},
    };
    for (const auto& db : databases) {
        SCOPED_TRACE(fixture::Narrow(db.name));
        std::wstring exe = fixture::InstallStandin(dir.Path() + L"db\\", db.name, GetParam().build);
        ASSERT_TRUE(fixture::SetStandinMode(exe, L"port=" + std::to_wstring(port) + db.flavour));
        code = 99;
        const std::string lines = RunWithStandardError(exe, &code);
        EXPECT_EQ(code, 1u);
        size_t at = 0;
        for (const std::string& mark : db.marks) {
            // The next search starts where this mark was found, so a later mark that stands before
            // it is missed and the order is checked as well. The text between marks is not
            // compared.
            at = lines.find(mark, at);
            ASSERT_NE(at, std::string::npos) << mark << " in " << lines;
        }
    }
    WSACleanup();
}

// The listener comes before the event, after its own delay, and both moments are logged on the
// clock of the process times: as the real servers bind their ports before they create the event.
TEST_P(StandinBuilds, TheListenerComesAfterItsDelayAndBeforeTheEvent) {
    WSADATA wsa;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &wsa), 0);
    fixture::TempDir dir(L"standin");
    fixture::StandinGuard guard(dir.Path());
    const int port = FreePort();
    std::wstring exe = fixture::InstallStandin(dir.Path(), L"mysqld.exe", GetParam().build);
    ASSERT_TRUE(fixture::SetStandinMode(exe, L"port=" + std::to_wstring(port) + L" listen=1000 ready=3000"));
    DWORD pid = guard.Start(exe, L"", CREATE_NO_WINDOW, StartWait::None);
    ASSERT_NE(pid, 0u);
    Sleep(300);
    EXPECT_FALSE(CanConnect(port)) << "listening before its delay";
    ASSERT_TRUE(fixture::WaitUntil([&] { return fixture::StandinServer(exe, pid).listenedAt != 0; }, kWaitMs));
    EXPECT_TRUE(CanConnect(port));
    EXPECT_FALSE(fixture::EventExists(L"MySQLShutdown" + std::to_wstring(pid))) << "the event came with the listener";
    StandinStart server = fixture::WaitForStandinReady(exe, pid);
    EXPECT_EQ(server.listenedPort, static_cast<DWORD>(port));
    ASSERT_NE(server.readyAt, 0u);
    // About 1 s and 3 s after its creation (100 ns units), the event 2 s after the listener.
    EXPECT_GE(server.listenedAt - server.created, 9000000ull);
    EXPECT_GE(server.readyAt - server.listenedAt, 15000000ull);
    // Without listen= the listener comes with the event; a listen delay past it changes nothing.
    std::wstring late = fixture::InstallStandin(dir.Path() + L"late\\", L"httpd.exe", GetParam().build);
    const int latePort = FreePort();
    ASSERT_TRUE(fixture::SetStandinMode(late, L"port=" + std::to_wstring(latePort) + L" listen=9000 ready=1500"));
    DWORD latePid = guard.Start(late, L"", CREATE_NO_WINDOW, StartWait::None);
    ASSERT_NE(latePid, 0u);
    StandinStart lateServer = fixture::WaitForStandinReady(late, latePid);
    EXPECT_NE(lateServer.listenedAt, 0u);
    EXPECT_LE(lateServer.listenedAt, lateServer.readyAt);
    EXPECT_LT(lateServer.readyAt - lateServer.created, 60000000ull) << "the listen delay held the event back";
}

// A typo in the settings is never taken for the default.
TEST_P(StandinBuilds, AnUnknownWordEndsItWithCode5) {
    fixture::TempDir dir(L"standin");
    fixture::StandinGuard guard(dir.Path());
    std::wstring exe = fixture::InstallStandin(dir.Path(), L"httpd.exe", GetParam().build);
    // A misspelt word, a value that is no number, and a good word followed by an unknown one: a
    // single bad word is enough to refuse the whole list.
    for (const wchar_t* args : {L"--standin=ignroe", L"--standin=ready=soon", L"--standin=ignore,x"}) {
        DWORD pid = guard.Start(exe, args);
        DWORD code = 0;
        EXPECT_TRUE(fixture::WaitForExit(pid, kWaitMs, &code)) << fixture::Narrow(args);
        EXPECT_EQ(code, 5u) << fixture::Narrow(args);
    }
    // It gives up before it logs a start, so a refused setting leaves no record at all.
    EXPECT_TRUE(fixture::StandinStarts(exe).empty());
}

// With CREATE_NO_WINDOW as well as without it: the console build is a console program, for
// which WaitForInputIdle gives up at once; only its own child and a console host appear.
TEST_P(StandinBuilds, ConsoleProgramWithAndWithoutNoWindowFlag) {
    for (DWORD flags : {static_cast<DWORD>(CREATE_NO_WINDOW), static_cast<DWORD>(0)}) {
        fixture::TempDir dir(L"standin");
        fixture::StandinGuard guard(dir.Path());
        std::wstring exe = fixture::InstallStandin(dir.Path(), L"httpd.exe", GetParam().build);
        fixture::Process process;
        ASSERT_TRUE(process.Start(L"\"" + exe + L"\"", nullptr, flags));
        // The process was started without the guard, which is told of it here so that it is ended
        // with the rest.
        guard.Adopt(process.Pid());
        EXPECT_EQ(WaitForInputIdle(process.Handle(), kWaitMs), WAIT_FAILED);
        StandinStart ready = fixture::WaitForStandinReady(exe, process.Pid());
        EXPECT_EQ(ready.readyEvent, fixture::StandinEventName(exe, process.Pid()));
        // Sorts the children into those of the same exe, of which there must be exactly one, and
        // the others, which must be console hosts; how many hosts there are is left open.
        const std::vector<DWORD> ofExe = fixture::ProcessesOf(exe);
        std::vector<DWORD> sameExe;
        for (DWORD child : fixture::ChildrenOf(process.Pid())) {
            std::wstring image = fixture::ImagePathOf(child);
            if (std::find(ofExe.begin(), ofExe.end(), child) != ofExe.end())
                sameExe.push_back(child);
            else
                EXPECT_NE(image.find(L"conhost.exe"), std::wstring::npos) << fixture::Narrow(image);
        }
        EXPECT_EQ(sameExe.size(), 1u);
    }
}

// The guard ends what it started and what runs from its folder, even without being told of it.
TEST_P(StandinBuilds, GuardEndsEverythingFromItsFolder) {
    fixture::TempDir dir(L"standin");
    std::wstring exe = fixture::InstallStandin(dir.Path() + L"deep\\er\\", L"mysqld.exe", GetParam().build);
    // Outlives the guard's block, so its handle can still be asked afterwards whether the process
    // runs.
    fixture::Process foreign;  // started outside the guard
    DWORD started = 0;
    {
        fixture::StandinGuard guard(dir.Path());
        // Neither this mode nor noevent below lets a server end by its shutdown event, so the
        // guard has to use force on both.
        started = guard.Start(exe, L"--standin=ignore");
        ASSERT_TRUE(foreign.Start(L"\"" + exe + L"\" --standin=noevent", nullptr, CREATE_NO_WINDOW));
        // Both must be seen running before the block ends, or an empty folder afterwards would say
        // nothing about the guard.
        ASSERT_TRUE(
            fixture::WaitUntil([&] { return fixture::ProcessesUnder(dir.Path()).size() == 2; }, kWaitMs));
    }
    EXPECT_FALSE(fixture::IsRunning(started));
    EXPECT_FALSE(foreign.Running());
    EXPECT_TRUE(fixture::ProcessesUnder(dir.Path()).empty());
}

INSTANTIATE_TEST_SUITE_P(Builds, StandinBuilds,
                         ::testing::Values(BuildCase{StandinBuild::Bits32, "x86"},
                                           BuildCase{StandinBuild::Bits64, "x64"}),
                         [](const ::testing::TestParamInfo<BuildCase>& info) {
                             // Becomes the last part of the test's name, as in
                             // Builds/StandinBuilds.IgnoreNoEventAndCrash/x86. gtest requires
                             // these to be unique and made of letters, digits and underscores.
                             return std::string(info.param.label);
                         });

// The GUI build, for tests that need a GUI program: idle once set up, like any GUI program.
TEST(StandinGui, IsIdleOnceSetUp) {
    fixture::TempDir dir(L"standin");
    fixture::StandinGuard guard(dir.Path());
    std::wstring exe = fixture::InstallStandin(dir.Path(), L"opener.exe", StandinBuild::Gui);
    fixture::Process process;
    ASSERT_TRUE(process.Start(L"\"" + exe + L"\"", nullptr));
    guard.Adopt(process.Pid());
    // 0 means the program reached its idle state; the console builds get WAIT_FAILED from the same
    // call.
    EXPECT_EQ(WaitForInputIdle(process.Handle(), kWaitMs), 0u);
    // Ready without an event, the same mark as in the noevent mode.
    EXPECT_EQ(fixture::WaitForStandinReady(exe, process.Pid()).readyEvent, L"-");
    EXPECT_TRUE(process.Running());
}

}  // namespace
