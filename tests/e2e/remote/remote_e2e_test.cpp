// The real zorbel.exe run by a script with words on its command line: the command goes to the
// running tray (or, without one, is done by the caller), and the caller's exit code and the line
// it prints on its redirected standard output (UTF-8) say what happened.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "e2e/stops/stops_bundle.h"
#include "support/loopback.h"

using stops_e2e::Bundle;
using stops_e2e::kWait;

namespace {

struct Ran {
    // Stays 99 when the pipe or the process could not be made; no test here expects that code, so
    // a check of it fails.
    DWORD code = 99;
    std::string output;  // UTF-8, as written
};

// Runs the bundle's zorbel.exe with these words, its standard output a pipe read to its end.
Ran RunZorbel(const std::wstring& exe, const std::wstring& words) {
    Ran run;
    // Makes both pipe ends inheritable, because the child must inherit the end it writes to.
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return run;
    // The read end is taken out of the inheritance again, so that the child gets only the write
    // end.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    // Standard error shares the pipe, so an unexpected message there shows up in output and breaks
    // the exact comparisons.
    startup.hStdError = writeEnd;
    startup.hStdInput = nullptr;
    // CreateProcessW may write into its command line, hence a string of its own passed as
    // &line[0]. The quotes keep a path with spaces one word.
    std::wstring line = L"\"" + exe + L"\" " + words;
    PROCESS_INFORMATION info = {};
    const BOOL started =
        CreateProcessW(exe.c_str(), &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info);
    // Must come before the reading: ReadFile reports the end only when the last write handle is
    // closed, and with this copy open the loop would never finish. For the same reason a tray
    // started by the caller must not keep the inherited end, or the read would last as long as
    // that tray.
    CloseHandle(writeEnd);
    if (!started) {
        CloseHandle(readEnd);
        return run;
    }
    char buffer[512];
    DWORD got = 0;
    while (ReadFile(readEnd, buffer, sizeof(buffer), &got, nullptr) && got > 0) run.output.append(buffer, got);
    CloseHandle(readEnd);
    // Waits only after the pipe is drained; the other way round, a child blocked on a full pipe
    // would not end. If the wait runs out, the code read next is STILL_ACTIVE (259), which no test
    // expects either.
    WaitForSingleObject(info.hProcess, kWait);
    GetExitCodeProcess(info.hProcess, &run.code);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    return run;
}

std::string Utf8(const std::wstring& text) {
    // Ample room: a UTF-16 unit needs at most 3 bytes in UTF-8. Two Chinese characters get 9
    // bytes, 6 are used, and the resize cuts to 6. The extra byte keeps &out[0] usable for an
    // empty text, for which the call returns 0 and the result is "".
    std::string out(text.size() * 4 + 1, '\0');
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &out[0],
                                      static_cast<int>(out.size()), nullptr, nullptr);
    out.resize(n > 0 ? n : 0);
    return out;
}

std::string Pid(DWORD pid) {
    return std::to_string(pid);
}

// autoRun sets both servers alike: true where they should come up with the tray, false where the
// command under test must be what starts them.
void MakeBundle(Bundle* bundle, bool autoRun = true) {
    bundle->InstallApache(L"");
    bundle->InstallMySQL(L"mysqld.exe", L"mysql5");
    const std::wstring flag = autoRun ? L"true" : L"false";
    bundle->WriteOptions(L"ApacheFilename=%ZORBL%\\apache\\bin\\httpd.exe\r\nApacheArgs=\r\n"
                         L"MySQLFilename=%ZORBL%\\mysql\\bin\\mysqld.exe\r\nMySQLArgs=\r\n"
                         L"AutoRunApache=" + flag + L"\r\nAutoRunMySQL=" + flag + L"\r\n");
}

std::wstring ExeOf(const Bundle& bundle) {
    // The bundle's zorbel.exe lies beside apache\ and mysql\.
    const std::wstring httpd = bundle.Httpd();
    // Cuts at the last apache\bin\, so a folder of that name further up the path does no harm:
    // C:\t\apache\bin\httpd.exe gives C:\t\zorbel.exe.
    return httpd.substr(0, httpd.rfind(L"apache\\bin\\")) + L"zorbel.exe";
}

TEST(Remote, BadWordsGiveTheUsageAndCodeTwoAndChangeNothing) {
    Bundle bundle;
    MakeBundle(&bundle);
    // Each entry is wrong in its own way: an unknown command, an unknown server, a server without
    // a command, two servers, and a second word that names no server.
    for (const wchar_t* words : {L"begin", L"start httpd", L"apache", L"start apache mysql", L"stop no-wait"}) {
        const Ran run = RunZorbel(ExeOf(bundle), words);
        EXPECT_EQ(run.code, 2u) << fixture::Narrow(words);
        // rfind with position 0 can match only at the start, so this asks whether the output
        // begins with the usage.
        EXPECT_EQ(run.output.rfind(Utf8(L"用法：zorbel start|stop|restart|status|exit"), 0), 0u) << run.output;
    }
    // Auto-run is on in this bundle, so a tray started by mistake would bring its servers with it.
    EXPECT_TRUE(fixture::ProcessesOf(bundle.Httpd()).empty()) << "a bad command started a server";
    // The search by class covers the whole desktop: a tray left over from elsewhere would fail
    // this too.
    EXPECT_EQ(FindWindowW(L"ZORBL_WNDCLASS", nullptr), nullptr) << "a bad command started the tray";
}

// The commands build on each other: each check counts on the state, PIDs and start counts that the
// earlier ones left, so a step cannot be moved or removed alone.
TEST(Remote, EachCommandWithTheTrayRunning) {
    Bundle bundle;
    MakeBundle(&bundle);
    ASSERT_NO_FATAL_FAILURE(bundle.StartProgram());
    const DWORD apache = bundle.WaitReady(bundle.Httpd());
    const DWORD mysql = bundle.WaitReady(bundle.Mysqld());
    ASSERT_NE(apache, 0u);
    ASSERT_NE(mysql, 0u);
    bundle.WaitIdle();
    const std::wstring exe = ExeOf(bundle);

    // No words: a second start ends at once, as always.
    EXPECT_EQ(RunZorbel(exe, L"").code, 0u);

    Ran run = RunZorbel(exe, L"status");
    EXPECT_EQ(run.code, 0u) << run.output;
    // The full text is compared byte for byte: Apache first, then MySQL, each line ended by a bare
    // line feed.
    EXPECT_EQ(run.output, Utf8(L"Apache: 运行中 (PID ") + Pid(apache) + ")\n" + Utf8(L"MySQL: 运行中 (PID ") +
                              Pid(mysql) + ")\n");

    // A leading slash and capitals are accepted here, and two dashes in the start further down.
    run = RunZorbel(exe, L"/STOP mysql");
    EXPECT_EQ(run.code, 0u) << run.output;
    EXPECT_EQ(run.output, Utf8(L"MySQL: 已停止\n"));
    EXPECT_TRUE(fixture::ProcessesOf(bundle.Mysqld()).empty());
    bundle.ExpectCleanFinish(bundle.Mysqld(), mysql);

    run = RunZorbel(exe, L"status");
    // One stopped server is enough for code 3, although Apache still runs; with both running,
    // status gave 0.
    EXPECT_EQ(run.code, 3u) << run.output;
    EXPECT_NE(run.output.find(Utf8(L"MySQL: 已停止")), std::string::npos) << run.output;

    // A start answers once the server is ready: its event is there when the caller ends.
    run = RunZorbel(exe, L"--start mysql");
    EXPECT_EQ(run.code, 0u) << run.output;
    std::vector<DWORD> roots = fixture::RootsOf(bundle.Mysqld());
    // Must be an ASSERT_, since roots[0] is read next. The PID is a new one, as the first MySQL
    // has ended.
    ASSERT_EQ(roots.size(), 1u);
    EXPECT_EQ(run.output, Utf8(L"MySQL: 运行中 (PID ") + Pid(roots[0]) + ")\n");
    EXPECT_FALSE(fixture::StandinServer(bundle.Mysqld(), roots[0]).readyEvent.empty()) << "answered before ready";

    // A start of what runs starts no second copy.
    run = RunZorbel(exe, L"start");
    EXPECT_EQ(run.code, 0u) << run.output;
    // Apache has only its auto-run start; MySQL has two, the auto-run and the --start above. A
    // third would mean that this command launched a copy.
    EXPECT_EQ(fixture::StandinStarts(bundle.Httpd()).size(), 1u);
    EXPECT_EQ(fixture::StandinStarts(bundle.Mysqld()).size(), 2u);

    run = RunZorbel(exe, L"restart apache");
    EXPECT_EQ(run.code, 0u) << run.output;
    // apache still holds the PID from before the restart, so this checks how the old server ended,
    // not the new one.
    bundle.ExpectCleanFinish(bundle.Httpd(), apache);
    EXPECT_EQ(fixture::StandinStarts(bundle.Httpd()).size(), 2u);

    // Exit waits until the tray has ended, its servers stopped.
    run = RunZorbel(exe, L"exit");
    EXPECT_EQ(run.code, 0u) << run.output;
    // Checked at once, with no wait: a wait here would hide an exit command that returns too
    // early.
    EXPECT_FALSE(fixture::IsRunning(bundle.Pid())) << "exit returned before the tray ended";
    EXPECT_TRUE(fixture::ProcessesOf(bundle.Httpd()).empty());
    EXPECT_TRUE(fixture::ProcessesOf(bundle.Mysqld()).empty());
    // roots[0] is the second MySQL; the end of the first was checked after its stop.
    bundle.ExpectCleanFinish(bundle.Mysqld(), roots[0]);
    EXPECT_TRUE(bundle.Boxes().empty());
}

TEST(Remote, AStartWhileAnotherProgramHoldsThePortFailsWithTheTraysNotice) {
    Bundle bundle;
    // No auto-run, so the command below is the only thing that could launch Apache.
    MakeBundle(&bundle, false);
    const std::wstring httpd = bundle.Httpd();
    const std::wstring apacheDir = httpd.substr(0, httpd.rfind(L"bin\\"));
    const unsigned short port = loopback::FreeLoopbackPort();
    ASSERT_NE(port, 0);
    ASSERT_TRUE(fixture::MakeDirs(apacheDir + L"conf\\"));
    // ApacheArgs is empty and names no other configuration, so the port stands in conf\httpd.conf
    // of Apache's own folder.
    ASSERT_TRUE(fixture::WriteBytes(apacheDir + L"conf\\httpd.conf", "Listen 127.0.0.1:" + std::to_string(port) + "\r\n"));
    // Another Apache-like program, from another folder, on Apache's address; it names itself in
    // the TCP table once it has set its listener's options.
    const std::wstring holder = fixture::InstallStandin(ExeOf(bundle).substr(0, ExeOf(bundle).rfind(L'\\') + 1) +
                                                            L"other\\", L"httpd.exe");
    ASSERT_TRUE(fixture::SetStandinMode(holder, L"port=" + std::to_wstring(port) + L" sockopts"));
    fixture::StandinGuard holderGuard;
    const DWORD holderPid = holderGuard.Start(holder);
    ASSERT_NE(holderPid, 0u) << holderGuard.Failures();
    // The port must be held before the command runs; otherwise Apache could get it first and the
    // start would succeed.
    ASSERT_TRUE(fixture::WaitUntil([&] { return loopback::IsListenedOn(port); }, kWait));
    ASSERT_NO_FATAL_FAILURE(bundle.StartProgram());
    bundle.WaitIdle();

    const Ran run = RunZorbel(ExeOf(bundle), L"start apache");
    EXPECT_EQ(run.code, 1u) << run.output;
    const std::wstring head = L"Apache 未启动：端口 " + std::to_wstring(port);
    const std::wstring named = head + L" 已被 httpd.exe（PID " + std::to_wstring(holderPid) + L"）占用";
    const std::wstring unnamed = head + L" 已被其他程序占用";
    // Either text will do, because the system's listener table does not always tell who owns the
    // port.
    EXPECT_TRUE(run.output == Utf8(named) + "\n" || run.output == Utf8(unnamed) + "\n") << run.output;
    // The tray showed the same text as its notice.
    const std::wstring notice = tray::WaitForBalloon(L"Apache 未启动", kWait);
    // The caller prints the tray's own notice and adds just the line feed.
    EXPECT_EQ(Utf8(notice) + "\n", run.output);
    // The start is refused before any launch; a server launched and then failed would have left a
    // start record.
    EXPECT_TRUE(fixture::StandinStarts(httpd).empty()) << "Apache was launched";
    EXPECT_EQ(bundle.Exit(), 0u);
}

// RunZorbel returns only at the end of the pipe, so this also shows that the new tray does not
// hold on to its caller's output.
TEST(Remote, WithoutATrayStartStartsOneAndWaitsUntilReady) {
    Bundle bundle;
    MakeBundle(&bundle, false);
    const std::wstring exe = ExeOf(bundle);
    // Without a server's name the command is for both.
    Ran run = RunZorbel(exe, L"start");
    EXPECT_EQ(run.code, 0u) << run.output;
    std::vector<DWORD> apache = fixture::RootsOf(bundle.Httpd());
    std::vector<DWORD> mysql = fixture::RootsOf(bundle.Mysqld());
    ASSERT_EQ(apache.size(), 1u);
    ASSERT_EQ(mysql.size(), 1u);
    // Read right after the caller ended, with no wait, so that an answer given before the servers
    // were ready would show.
    EXPECT_FALSE(fixture::StandinServer(bundle.Httpd(), apache[0]).readyEvent.empty());
    EXPECT_FALSE(fixture::StandinServer(bundle.Mysqld(), mysql[0]).readyEvent.empty());
    EXPECT_NE(run.output.find(Utf8(L"Apache: 运行中 (PID ") + Pid(apache[0])), std::string::npos) << run.output;
    // The tray runs on, with its icon.
    std::vector<DWORD> trays = fixture::ProcessesOf(exe);
    // The caller has ended by now, so the one process left with this path is the tray it started.
    ASSERT_EQ(trays.size(), 1u);
    HWND window = driver::WaitForMainWindow(trays[0], kWait);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(fixture::WaitUntil([&] { return driver::HasTrayIcon(window); }, kWait));

    // StartProgram did not start this tray, so it is ended by a command as well.
    run = RunZorbel(exe, L"exit");
    EXPECT_EQ(run.code, 0u);
    bundle.ExpectCleanFinish(bundle.Httpd(), apache[0]);
    bundle.ExpectCleanFinish(bundle.Mysqld(), mysql[0]);
}

TEST(Remote, WithoutATrayStopStopsTheServersCleanlyWithNoIcon) {
    Bundle bundle;
    MakeBundle(&bundle);
    ASSERT_NO_FATAL_FAILURE(bundle.StartProgram());
    const DWORD apache = bundle.WaitReady(bundle.Httpd());
    const DWORD mysql = bundle.WaitReady(bundle.Mysqld());
    ASSERT_NE(mysql, 0u);
    bundle.WaitIdle();
    bundle.KillProgram();
    // A killed program cannot remove its own icon. The old one must be gone first, or the watch
    // below would take it for a new one.
    ASSERT_TRUE(driver::TrayIconWindows().empty() ||
                fixture::WaitUntil([] { return driver::TrayIconWindows().empty(); }, kWait));

    const std::wstring exe = ExeOf(bundle);
    // With no tray to ask, the caller has to find the servers that the killed program left
    // running.
    Ran status = RunZorbel(exe, L"status");
    EXPECT_EQ(status.code, 0u) << status.output;
    EXPECT_NE(status.output.find(Utf8(L"MySQL: 运行中 (PID ") + Pid(mysql)), std::string::npos) << status.output;

    bool iconSeen = false;
    std::thread watch([&] {
        const DWORD began = GetTickCount();
        // Looks every 20 ms while Apache runs. The 15 s limit lets the thread end, and the join
        // return, even if the stop fails.
        while (GetTickCount() - began < 15000 && !fixture::ProcessesOf(bundle.Httpd()).empty()) {
            if (!driver::TrayIconWindows().empty()) iconSeen = true;
            Sleep(20);
        }
    });
    Ran run = RunZorbel(exe, L"stop");
    // Joined before iconSeen is read, so the flag needs no lock.
    watch.join();
    EXPECT_EQ(run.code, 0u) << run.output;
    EXPECT_EQ(run.output, Utf8(L"Apache: 已停止\nMySQL: 已停止\n"));
    EXPECT_FALSE(iconSeen) << "an icon showed";
    EXPECT_TRUE(fixture::ProcessesOf(bundle.Httpd()).empty());
    EXPECT_TRUE(fixture::ProcessesOf(bundle.Mysqld()).empty());
    bundle.ExpectCleanFinish(bundle.Httpd(), apache);
    bundle.ExpectCleanFinish(bundle.Mysqld(), mysql);

    status = RunZorbel(exe, L"status");
    // Code 3 again, now with both servers stopped.
    EXPECT_EQ(status.code, 3u) << status.output;
    EXPECT_EQ(RunZorbel(exe, L"exit").code, 0u);  // no tray: nothing to do
}

TEST(Remote, TwoCallersAtOnceEachGetTheirOwnAnswerAndADuringMenuCommandRunsAfterIt) {
    Bundle bundle;
    MakeBundle(&bundle);
    // Installs MySQL again with a 3 s shutdown, before the program starts, so that the menu's stop
    // is still under way when the callers arrive.
    bundle.InstallMySQL(L"mysqld.exe", L"mysql5 shutdown=3000");
    ASSERT_NO_FATAL_FAILURE(bundle.StartProgram());
    const DWORD mysql = bundle.WaitReady(bundle.Mysqld());
    ASSERT_NE(mysql, 0u);
    bundle.WaitIdle();
    const std::wstring exe = ExeOf(bundle);

    // The menu's stop is under way (MySQL takes 3 s): a caller's start comes after it, in order.
    ASSERT_NO_FATAL_FAILURE(bundle.Choose(L't'));
    // Each thread fills a result of its own, and both are read only after the joins.
    Ran first, second;
    std::thread a([&] { first = RunZorbel(exe, L"start mysql"); });
    std::thread b([&] { second = RunZorbel(exe, L"status apache"); });
    a.join();
    b.join();
    EXPECT_EQ(first.code, 0u) << first.output;
    EXPECT_EQ(first.output.rfind(Utf8(L"MySQL: 运行中 (PID "), 0), 0u) << first.output;
    // The callers may reach the tray in either order, so only the start of the line is checked,
    // not Apache's state or the exit code.
    EXPECT_EQ(second.output.rfind(Utf8(L"Apache: "), 0), 0u) << second.output;
    // MySQL in this output would mean that the answer meant for the other caller came here.
    EXPECT_EQ(second.output.find("MySQL"), std::string::npos) << second.output;
    bundle.ExpectCleanFinish(bundle.Mysqld(), mysql);  // the menu's stop ran whole first
    // The auto-run and the caller's start: the server still shutting down was not taken for a
    // running one, which would have left the count at 1.
    EXPECT_EQ(fixture::StandinStarts(bundle.Mysqld()).size(), 2u);
    EXPECT_EQ(bundle.Exit(), 0u);
}

}  // namespace
