#include "servers/server.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/settings.h"
#include "platform/owners.h"
#include "platform/win.h"

// After <windows.h>, which it needs.
#include <tlhelp32.h>

#include "output/output_rules.h"
#include "support/fixture.h"
#include "support/processes.h"
#include "support/program_servers.h"
#include "support/program_state.h"

using fixture::HeldProcess;
using fixture::StandinGuard;
using fixture::SetText;
using fixture::TempDir;

namespace {

const DWORD kGenerousMs = 20000;  // for a process to end once it has been told or terminated

// The fields and operations of one server, so that the twins run through the same test.
struct Twin {
    const char* name;
    const wchar_t* exeName;
    ServerId id;
    int* enabled;
    wchar_t* filename;
    wchar_t* args;
    wchar_t* imagePath;  // the configured image path, as the settings load derives it

    unsigned long start() const { return fixture::StartServer(id); }  // 0, or the failed launch's code
    unsigned long stop() const { return fixture::StopServer(id); }  // 0, or the failed signal's code
    DWORD owned() const { return ServerOf(id).ProcessId(); }  // the process it owns; 0: none
    std::wstring runningPath() const {
        wchar_t path[kTextCapacity];
        ServerOf(id).RunningPath(path);
        return path;
    }
};

Twin ApacheTwin() {
    return {"Apache",
            L"httpd.exe",
            ServerId::Apache,
            &Settings.ApacheEnabled,
            Settings.ApacheFilename,
            Settings.ApacheArgs,
            Settings.ApacheImagePath};
}

Twin MySQLTwin() {
    return {"MySQL",
            L"mysqld.exe",
            ServerId::MySQL,
            &Settings.MySQLEnabled,
            Settings.MySQLFilename,
            Settings.MySQLArgs,
            Settings.MySQLImagePath};
}

std::vector<Twin> BothTwins() {
    return {ApacheTwin(), MySQLTwin()};
}


// A command line's executable as Windows must read it: quoted when it holds a blank.
std::wstring AsExecutable(const std::wstring& path) {
    return path.find_first_of(L" \t") == std::wstring::npos ? path : L"\"" + path + L"\"";
}

// Ended means OpenProcess no longer finds it, so that a stop of its id cannot open it either.
bool IdIsFree(DWORD pid) {
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!h) return true;
    CloseHandle(h);
    return false;
}

class LaunchTest : public ::testing::Test {
protected:
    void SetUp() override {
        fixture::ResetProgramState(dir_.Path());
        fixture::ForgetServers();
        guard_.Watch(dir_.Path());
    }

    // A stand-in installed as folder\name under the install folder, configured as the twin's
    // executable (and its stored path, as the settings load would set it).
    std::wstring Configure(const Twin& twin, const std::wstring& folder, const std::wstring& args = L"",
                           const std::wstring& mode = L"") {
        std::wstring exe = fixture::InstallStandin(dir_ / folder, twin.exeName);
        EXPECT_FALSE(exe.empty());
        fixture::SetStandinMode(exe, mode);
        *twin.enabled = 1;
        SetText(twin.filename, exe);
        SetText(twin.args, args);
        SetText(twin.imagePath, exe);
        return exe;
    }

    // Launches, checks that the launch recorded a running process, and waits until the server
    // is ready (a console server's launch returns before that).
    DWORD Launch(const Twin& twin) {
        EXPECT_EQ(twin.start(), 0u) << twin.name;
        DWORD pid = twin.owned();
        EXPECT_NE(pid, 0u) << twin.name;
        EXPECT_TRUE(fixture::IsRunning(pid)) << twin.name;
        EXPECT_NE(fixture::WaitForStandinReady(twin.runningPath(), pid).pid, 0u) << twin.name;
        return pid;
    }

    TempDir dir_{L"launch"};
    StandinGuard guard_;  // after dir_: ends every process before the folder goes
};

TEST_F(LaunchTest, LaunchRecordsThePidAndTheStandinSeesTheExpectedCommandLine) {
    struct {
        Twin twin;
        std::wstring filename;
        std::wstring args;
        std::wstring expectedTail;  // after the executable
    } cases[] = {
        {ApacheTwin(), L"%ZORBL%\\bin\\httpd.exe", L"-k start -f %ZORBL%\\conf\\httpd.conf",
         L" -k start -f " + dir_.Path() + L"conf\\httpd.conf"},
        {MySQLTwin(), L"%ZORBL%\\bin\\mysqld.exe", L"", L" "},  // empty arguments keep the space
    };
    for (auto& c : cases) {
        std::wstring exe = Configure(c.twin, L"bin\\");
        SetText(c.twin.filename, c.filename);
        SetText(c.twin.args, c.args);
        SetText(c.twin.imagePath, L"C:\\stale\\server.exe");  // the launched process's own path counts

        DWORD pid = Launch(c.twin);

        std::vector<fixture::StandinStart> starts = fixture::StandinStarts(exe);
        ASSERT_EQ(starts.size(), 1u) << c.twin.name;
        EXPECT_EQ(starts[0].pid, pid);
        EXPECT_EQ(starts[0].commandLine,
                  AsExecutable(dir_.Path() + L"bin\\" + c.twin.exeName) + c.expectedTail)
            << fixture::Narrow(starts[0].commandLine);
        // Once the server is ready, its event is there.
        EXPECT_TRUE(fixture::EventExists(fixture::StandinEventName(exe, pid))) << c.twin.name;
        EXPECT_EQ(c.twin.runningPath(), fixture::ImagePathOf(pid));
    }
}

TEST_F(LaunchTest, ExecutablePathWithASpaceIsQuotedAndNoShorterFileIsStarted) {
    Twin apache = ApacheTwin();
    std::wstring exe = Configure(apache, L"My Web\\", L"-k start");
    // The file that an unquoted "...\My Web\httpd.exe" would start first on Windows.
    std::wstring planted = fixture::InstallStandin(dir_.Path(), L"My.exe");
    ASSERT_FALSE(planted.empty());

    DWORD pid = Launch(apache);

    std::vector<fixture::StandinStart> starts = fixture::StandinStarts(exe);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].pid, pid);
    EXPECT_EQ(starts[0].commandLine, L"\"" + exe + L"\" -k start") << fixture::Narrow(starts[0].commandLine);
    EXPECT_TRUE(fixture::StandinStarts(planted).empty());
}

// The stand-ins read their mode from "<exe>.mode" when they start; here that file is generated
// from a template, so a stand-in that holds no event proves the generation ran before its launch.
TEST_F(LaunchTest, TemplatesAreRegeneratedBeforeEachLaunch) {
    Twin apache = ApacheTwin();
    Twin mysql = MySQLTwin();
    std::wstring httpd = Configure(apache, L"etc\\");
    std::wstring mysqld = Configure(mysql, L"etc\\");
    const std::wstring httpdMode = httpd + L".mode";
    const std::wstring mysqldMode = mysqld + L".mode";
    ASSERT_TRUE(fixture::WriteBytes(httpdMode + L".template", "noevent"));
    ASSERT_TRUE(fixture::WriteBytes(mysqldMode + L".template", "noevent"));
    Settings.PrepareConfigFile = 1;

    // A server that is not configured: no launch and no generation either.
    Settings.ApacheEnabled = 0;
    EXPECT_EQ(fixture::StartServer(ServerId::Apache), 0u);
    EXPECT_FALSE(fixture::FileExists(httpdMode));
    EXPECT_TRUE(fixture::StandinStarts(httpd).empty());
    EXPECT_TRUE(ServerOf(ServerId::Apache).ProcessId() == 0);
    Settings.ApacheEnabled = 1;

    DWORD apachePid = Launch(apache);
    EXPECT_EQ(fixture::ReadBytesOr(httpdMode), "noevent");
    EXPECT_FALSE(fixture::EventExists(fixture::StandinEventName(httpd, apachePid)));

    // Both outputs gone: the MySQL launch must generate them again, before it starts mysqld.
    ASSERT_TRUE(DeleteFileW(httpdMode.c_str()));
    ASSERT_TRUE(DeleteFileW(mysqldMode.c_str()));
    DWORD mysqlPid = Launch(mysql);
    EXPECT_EQ(fixture::ReadBytesOr(mysqldMode), "noevent");
    EXPECT_EQ(fixture::ReadBytesOr(httpdMode), "noevent");
    EXPECT_FALSE(fixture::EventExists(fixture::StandinEventName(mysqld, mysqlPid)));
}

TEST_F(LaunchTest, WithoutTemplateGenerationTheModeFileIsNotMade) {
    Twin apache = ApacheTwin();
    std::wstring httpd = Configure(apache, L"etc\\");
    ASSERT_TRUE(fixture::WriteBytes(httpd + L".mode.template", "noevent"));
    Settings.PrepareConfigFile = 0;

    DWORD pid = Launch(apache);
    EXPECT_FALSE(fixture::FileExists(httpd + L".mode"));
    EXPECT_TRUE(fixture::EventExists(fixture::StandinEventName(httpd, pid)));
}

TEST_F(LaunchTest, MissingExecutableGivesCode2AndOwnsNothing) {
    for (const Twin& twin : BothTwins()) {
        Configure(twin, L"bin\\");
        SetText(twin.filename, dir_.Path() + L"missing-" + twin.exeName);  // the folder exists, the file not
        SetText(twin.imagePath, L"C:\\kept\\server.exe");
        EXPECT_EQ(twin.start(), static_cast<unsigned long>(ERROR_FILE_NOT_FOUND)) << twin.name;

        EXPECT_TRUE(twin.owned() == 0) << twin.name;
        EXPECT_EQ(std::wstring(twin.imagePath), L"C:\\kept\\server.exe");
    }
}

// A file that is no program: CreateProcessW leaves ERROR_BAD_EXE_FORMAT, whose system text holds
// an insert marker; the box still carries that text.
TEST_F(LaunchTest, TextFileNamedExeGivesCode193) {
    for (const Twin& twin : BothTwins()) {
        const std::wstring fake = dir_.Path() + L"text\\" + twin.exeName;
        ASSERT_TRUE(fixture::MakeDirs(dir_.Path() + L"text\\"));
        ASSERT_TRUE(fixture::WriteBytes(fake, "This is a text file, not a program.\r\n"));
        *twin.enabled = 1;
        SetText(twin.filename, fake);
        SetText(twin.args, L"");
        EXPECT_EQ(twin.start(), static_cast<unsigned long>(ERROR_BAD_EXE_FORMAT)) << twin.name;

        EXPECT_TRUE(twin.owned() == 0) << twin.name;
    }
}

TEST_F(LaunchTest, CommandLineThatDoesNotFitIsRefusedWithCode206AndNotLaunched) {
    for (const Twin& twin : BothTwins()) {
        std::wstring exe = Configure(twin, L"bin\\");
        const std::wstring tooLongJoined(259 - exe.size(), L'a');  // executable + space + this = 260
        std::wstring tokens;
        for (int i = 0; i < 20; i++) tokens += L"%ZORBL%x";  // 20 install folders: far over 519
        for (const std::wstring& args : {tooLongJoined, tokens}) {
            SetText(twin.args, args);
            EXPECT_EQ(twin.start(), static_cast<unsigned long>(ERROR_FILENAME_EXCED_RANGE)) << twin.name;

            EXPECT_TRUE(twin.owned() == 0) << twin.name;
            EXPECT_TRUE(fixture::StandinStarts(exe).empty()) << twin.name << " was launched";
        }
        // One unit shorter fits and is launched whole.
        SetText(twin.args, tooLongJoined.substr(1));
        DWORD pid = Launch(twin);
        std::vector<fixture::StandinStart> starts = fixture::StandinStarts(exe);
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_EQ(starts[0].pid, pid);
        EXPECT_EQ(starts[0].commandLine, AsExecutable(exe) + L" " + tooLongJoined.substr(1));
    }
}

TEST_F(LaunchTest, ObedientServerStopsThroughItsEvent) {
    for (const Twin& twin : BothTwins()) {
        Configure(twin, L"bin\\");
        DWORD pid = Launch(twin);
        HeldProcess process(pid);
        ASSERT_TRUE(process.Valid());

        EXPECT_EQ(twin.stop(), 0u) << twin.name;

        EXPECT_TRUE(process.Ended(0)) << twin.name << ": the stop returned before the server ended";
        EXPECT_EQ(process.ExitCode(), 0u);
        EXPECT_TRUE(twin.owned() == 0);
    }
}

// With no stored path the kill scan ends nothing, so what ends the server is its event alone.
TEST_F(LaunchTest, WithoutAStoredPathTheEventAloneEndsTheServer) {
    for (const Twin& twin : BothTwins()) {
        std::wstring exe = Configure(twin, L"bin\\");
        DWORD pid = Launch(twin);
        HeldProcess process(pid);
        SetText(twin.imagePath, L"");

        twin.stop();

        EXPECT_TRUE(process.Ended(0)) << twin.name;
        EXPECT_EQ(process.ExitCode(), 0u);
        EXPECT_TRUE(twin.owned() == 0);
    }
}

TEST_F(LaunchTest, ApacheChildIsEndedWithItsParent) {
    Twin apache = ApacheTwin();
    std::wstring exe = Configure(apache, L"bin\\");
    DWORD pid = Launch(apache);
    ASSERT_TRUE(fixture::WaitUntil([&] { return !fixture::StandinChildStarts(exe).empty(); }, kGenerousMs));
    DWORD child = fixture::StandinChildStarts(exe)[0].pid;
    HeldProcess parentProcess(pid);
    HeldProcess childProcess(child);
    ASSERT_TRUE(childProcess.Valid());

    fixture::StopServer(ServerId::Apache);

    EXPECT_TRUE(parentProcess.Ended(kGenerousMs));
    EXPECT_TRUE(childProcess.Ended(kGenerousMs));
    EXPECT_TRUE(fixture::ProcessesUnder(dir_.Path()).empty());
}

TEST_F(LaunchTest, ServerWithoutItsEventGivesCode2AndIsStillStopped) {
    for (const Twin& twin : BothTwins()) {
        Configure(twin, L"bin\\", L"", L"noevent");
        DWORD pid = Launch(twin);
        HeldProcess process(pid);
        // The code of the event's failed open, for the caller's box.
        EXPECT_EQ(twin.stop(), static_cast<unsigned long>(ERROR_FILE_NOT_FOUND)) << twin.name;
        EXPECT_TRUE(process.Ended(kGenerousMs)) << twin.name;
        EXPECT_TRUE(twin.owned() == 0);
    }
}

// Nothing recorded: the server that runs from the executable is told through its event all the
// same, and the other server is left alone.
TEST_F(LaunchTest, StopWithNothingRecordedTellsTheRunningServerAndLeavesTheOtherAlone) {
    Twin apache = ApacheTwin();
    Twin mysql = MySQLTwin();
    std::wstring httpd = Configure(apache, L"bin\\");
    std::wstring mysqld = Configure(mysql, L"bin\\");
    DWORD httpdPid = guard_.Start(httpd);
    DWORD mysqldPid = guard_.Start(mysqld);
    ASSERT_NE(httpdPid, 0u) << guard_.Failures();
    ASSERT_NE(mysqldPid, 0u) << guard_.Failures();

    EXPECT_EQ(fixture::StopServer(ServerId::Apache), 0u);

    EXPECT_TRUE(fixture::WaitForExit(httpdPid, kGenerousMs));
    EXPECT_TRUE(fixture::IsRunning(mysqldPid)) << "the Apache stop touched MySQL";
    EXPECT_TRUE(fixture::EventExists(fixture::StandinEventName(mysqld, mysqldPid)));
    EXPECT_TRUE(ServerOf(ServerId::Apache).ProcessId() == 0);
}

TEST_F(LaunchTest, StopWhoseRecordedProcessHasEndedStillForgetsItAndRunsTheKillScan) {
    for (const Twin& twin : BothTwins()) {
        std::wstring exe = Configure(twin, L"bin\\");
        DWORD pid = Launch(twin);
        // Another process of the same executable, started before the first ends so that it
        // cannot take over its id: only the kill scan can end it.
        DWORD other = guard_.Start(exe);
        ASSERT_NE(other, 0u) << guard_.Failures();
        ASSERT_TRUE(fixture::SetNamedEvent(fixture::StandinEventName(exe, pid)));
        ASSERT_TRUE(fixture::WaitUntil([&] { return !fixture::IsRunning(pid); }, kGenerousMs));

        EXPECT_EQ(twin.stop(), 0u) << twin.name;

        EXPECT_TRUE(twin.owned() == 0) << twin.name;
        EXPECT_TRUE(fixture::WaitForExit(other, kGenerousMs)) << twin.name << ": no kill scan";
        guard_.EndAll();
    }
}

// Holds every thread of the process still (a worker that has not yet noticed its parent's end).
// Gives the number of threads suspended.
int SuspendProcess(DWORD pid) {
    int suspended = 0;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != pid) continue;
        HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID);
        if (!thread) continue;
        if (SuspendThread(thread) != static_cast<DWORD>(-1)) suspended++;
        CloseHandle(thread);
    }
    CloseHandle(snapshot);
    return suspended;
}

// The recorded Apache parent has ended (here: ended from outside), but its worker still holds a
// handle to it, so its process object can still be opened. An ended process is no server to
// signal: no event, no box, no wait; the record is forgotten and the kill scan ends the worker.
TEST_F(LaunchTest, StopOfAServerThatHasJustEndedShowsNothingAndEndsItsWorker) {
    Twin apache = ApacheTwin();
    Twin mysql = MySQLTwin();
    std::wstring httpd = Configure(apache, L"apache\\bin\\");  // a parent and its child
    Configure(mysql, L"mysql\\bin\\");
    DWORD parent = Launch(apache);
    DWORD mysqlPid = Launch(mysql);
    ASSERT_TRUE(fixture::WaitUntil([&] { return !fixture::StandinChildStarts(httpd).empty(); }, kGenerousMs));
    DWORD worker = fixture::StandinChildStarts(httpd)[0].pid;
    HeldProcess workerProcess(worker);
    HeldProcess mysqlProcess(mysqlPid);
    ASSERT_TRUE(workerProcess.Valid());
    ASSERT_TRUE(mysqlProcess.Valid());

    ASSERT_GT(SuspendProcess(worker), 0);
    {
        HANDLE h = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, parent);
        ASSERT_NE(h, nullptr);
        TerminateProcess(h, 1);
        EXPECT_EQ(WaitForSingleObject(h, kGenerousMs), WAIT_OBJECT_0);
        CloseHandle(h);
    }
    // What makes this case: the ended parent can still be opened (the worker holds it).
    ASSERT_FALSE(IdIsFree(parent));

    DWORD begin = GetTickCount();
    EXPECT_EQ(fixture::StopServer(ServerId::Apache), 0u);
    EXPECT_EQ(fixture::StopServer(ServerId::MySQL), 0u);
    DWORD elapsed = GetTickCount() - begin;

    EXPECT_TRUE(ServerOf(ServerId::Apache).ProcessId() == 0);
    EXPECT_TRUE(ServerOf(ServerId::MySQL).ProcessId() == 0);
    EXPECT_TRUE(workerProcess.Ended(kGenerousMs)) << "the kill scan left the worker running";
    EXPECT_TRUE(mysqlProcess.Ended(0));
    EXPECT_EQ(mysqlProcess.ExitCode(), 0u);
    // Far below one shutdown wait (5 s): nothing was waited for.
    EXPECT_LT(elapsed, 4000u);
}

// The usual way for a recorded process to vanish: the server dies right after its start.
TEST_F(LaunchTest, ServerThatCrashesAtStartIsRecordedAndItsStopIsSilent) {
    Twin apache = ApacheTwin();
    std::wstring exe = Configure(apache, L"bin\\", L"", L"crash");

    EXPECT_EQ(fixture::StartServer(ServerId::Apache), 0u);
    DWORD pid = ServerOf(ServerId::Apache).ProcessId();
    ASSERT_NE(pid, 0u);
    ASSERT_TRUE(fixture::WaitUntil([&] { return !fixture::IsRunning(pid); }, kGenerousMs));
    EXPECT_EQ(fixture::StandinStarts(exe).size(), 1u);

    EXPECT_EQ(fixture::StopServer(ServerId::Apache), 0u);

    EXPECT_TRUE(ServerOf(ServerId::Apache).ProcessId() == 0);
}

TEST_F(LaunchTest, StopWithNothingOwnedLeavesAServerOfTheSameNameElsewhereAlone) {
    for (const Twin& twin : BothTwins()) {
        std::wstring exe = Configure(twin, L"bin\\");
        DWORD server = guard_.Start(exe);
        // A program elsewhere that holds an event of the very name the stop would set.
        std::wstring stranger = fixture::InstallStandin(dir_ / L"elsewhere\\", twin.exeName);
        DWORD strangerPid = guard_.Start(stranger);
        ASSERT_NE(server, 0u) << guard_.Failures();
        ASSERT_NE(strangerPid, 0u) << guard_.Failures();
        ASSERT_TRUE(fixture::EventExists(fixture::StandinEventName(stranger, strangerPid)));

        EXPECT_EQ(twin.stop(), 0u) << twin.name;

        EXPECT_TRUE(fixture::IsRunning(strangerPid)) << twin.name << ": the other program was signalled";
        EXPECT_TRUE(fixture::EventExists(fixture::StandinEventName(stranger, strangerPid)));
        EXPECT_TRUE(twin.owned() == 0);
        EXPECT_TRUE(fixture::WaitForExit(server, kGenerousMs)) << twin.name << ": no kill scan";
        guard_.EndAll();
    }
}

// The folder as the stand-in logs it: without its trailing backslash, the letters folded.
std::wstring FolderKey(std::wstring folder) {
    while (folder.size() > 3 && folder.back() == L'\\') folder.pop_back();
    for (wchar_t& c : folder) c = static_cast<wchar_t>(towlower(c));
    return folder;
}

// Starts the probe stand-in with every inheritable handle of this process, as a launch without a
// handle list would; gives its pid, or 0.
DWORD StartInheritingEverything(const std::wstring& exe) {
    std::wstring commandLine = L"\"" + exe + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started = {};
    if (!CreateProcessW(exe.c_str(), &commandLine[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &started))
        return 0;
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return started.dwProcessId;
}

// Waits for the probe line of the logged process pid.
std::vector<std::wstring> ProbesOf(const std::wstring& exe, DWORD pid) {
    std::vector<std::wstring> probes;
    fixture::WaitUntil([&] { return !(probes = fixture::StandinProcess(exe, pid).probes).empty(); }, kGenerousMs);
    return probes;
}

// A server inherits its standard handles and no other handle of the program: an inheritable
// event of the program (as the other server's error pipe is, or any handle another thread has
// just made inheritable) does not reach it, where a process that inherits everything gets it. It
// starts in the install folder, whatever the program's own current folder is (after Browse
// without OFN_NOCHANGEDIR, wherever the user browsed), and the launch moves neither folder.
TEST_F(LaunchTest, ServerInheritsOnlyItsStandardHandlesAndStartsInTheInstallFolder) {
    SECURITY_ATTRIBUTES inheritable = {sizeof(inheritable), nullptr, TRUE};
    AutoHandle event(CreateEventW(&inheritable, TRUE, FALSE, nullptr));
    ASSERT_TRUE(event.IsValid());
    const std::wstring value = std::to_wstring(reinterpret_cast<ULONG_PTR>(event.Get()));
    const std::wstring probe = L"probe=" + value;

    // The probe can see an inherited handle: a process that inherits everything sets the event.
    std::wstring control = fixture::InstallStandin(dir_ / L"control\\", L"probe.exe");
    ASSERT_TRUE(fixture::SetStandinMode(control, probe));
    DWORD controlPid = StartInheritingEverything(control);
    ASSERT_NE(controlPid, 0u);
    guard_.Adopt(controlPid);
    EXPECT_EQ(ProbesOf(control, controlPid), std::vector<std::wstring>{value + L" set"});
    ASSERT_EQ(WaitForSingleObject(event.Get(), 0), WAIT_OBJECT_0) << "the control's probe did not reach the event";
    ResetEvent(event.Get());

    wchar_t before[MAX_PATH] = {};
    ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, before), 0u);
    const std::wstring elsewhere = dir_ / L"elsewhere";
    ASSERT_TRUE(fixture::MakeDirs(elsewhere));
    ASSERT_TRUE(SetCurrentDirectoryW(elsewhere.c_str()));
    for (const Twin& twin : BothTwins()) {
        std::wstring exe = Configure(twin, L"bin\\", L"", probe);
        DWORD pid = Launch(twin);
        const std::vector<std::wstring> probes = ProbesOf(exe, pid);
        ASSERT_EQ(probes.size(), 1u) << twin.name;
        EXPECT_EQ(probes[0].rfind(value + L" failed", 0), 0u) << twin.name << ": " << fixture::Narrow(probes[0]);
        EXPECT_EQ(WaitForSingleObject(event.Get(), 0), WAIT_TIMEOUT) << twin.name << " inherited the handle";
        EXPECT_EQ(FolderKey(fixture::StandinProcess(exe, pid).currentFolder), FolderKey(dir_.Path())) << twin.name;
        wchar_t now[MAX_PATH] = {};
        GetCurrentDirectoryW(MAX_PATH, now);
        EXPECT_EQ(FolderKey(now), FolderKey(elsewhere)) << twin.name;
        EXPECT_EQ(twin.stop(), 0u) << twin.name;
    }
    SetCurrentDirectoryW(before);
}

// A failed start's output read with the system's own conversion: GBK, what Apache writes on a
// Chinese system, and code page 1252; UTF-8 needs no conversion.
TEST(StartOutputDecoding, TheSystemsConversionReadsTheAnsiCodePageItIsGiven) {
    const struct {
        std::string bytes;
        unsigned int codePage;
        std::wstring line;
    } cases[] = {
        {"AH00526: Syntax error on line 3 of C:\\\xCA\xFD\xBE\xDD\\httpd.conf:\r\n", 936,
         L"AH00526: Syntax error on line 3 of C:\\\u6570\u636E\\httpd.conf:"},
        {"AH00526: Syntax error on line 3 of C:\\caf\xE9\\httpd.conf:\r\n", 1252,
         L"AH00526: Syntax error on line 3 of C:\\caf\u00E9\\httpd.conf:"},
        {"[ERROR] C:\\\xE6\x95\xB0\xE6\x8D\xAE\n", 1252, L"[ERROR] C:\\\u6570\u636E"},
    };
    for (const auto& c : cases) {
        StartOutput out;
        ReadStartOutput(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size(), c.codePage,
                        DecodeAnsiOutput, &out);
        EXPECT_EQ(std::wstring(out.TellingLine), c.line) << c.codePage;
    }
}

}  // namespace
