// The process scan and the forced termination against real stand-in servers in the prefix.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win.h"

#include <tlhelp32.h>

#include "platform/text.h"
#include "platform/texts.h"
#include "processes/process_scan.h"
#include "resource.h"
#include "support/fixture.h"
#include "support/processes.h"
#include "support/program_state.h"
#include "support/program_window.h"
#include "support/watcher.h"

using fixture::StandinBuild;

namespace {

constexpr DWORD kWaitMs = 10000;  // a bound for things that happen at once, never a measurement

wchar_t Fold(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

std::wstring Folded(std::wstring s) {
    for (wchar_t& c : s) c = Fold(c);
    return s;
}

std::wstring Upper(std::wstring s) {
    for (wchar_t& c : s)
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    return s;
}

std::wstring ImagePath(DWORD pid) {
    wchar_t path[kTextCapacity] = {};
    EXPECT_EQ(GetProcessImagePath(pid, path), 0u) << pid;
    return path;
}

// The error OpenProcess gives for these rights on the process; 0 when it opens.
DWORD OpenRefusal(DWORD pid, DWORD access) {
    HANDLE process = OpenProcess(access, FALSE, pid);
    const DWORD error = process ? 0 : GetLastError();
    if (process) CloseHandle(process);
    return error;
}

// Every test sets the stored paths it needs and gets the record back as it found it.
class ProcessScan : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = Settings;
    }
    void TearDown() override { Settings = saved_; }

    static void SetPaths(const std::wstring& apache, const std::wstring& mysql) {
        ASSERT_TRUE(CopyText(Settings.ApacheImagePath, CountOf(Settings.ApacheImagePath), apache.c_str()));
        ASSERT_TRUE(CopyText(Settings.MySQLImagePath, CountOf(Settings.MySQLImagePath), mysql.c_str()));
    }

    // In the language the program speaks (LoadStringW would take the thread's).
    static std::wstring ConfirmText() {
        wchar_t text[kTextCapacity] = {};
        LoadText(IDS_CONFIRM_KILL, text, CountOf(text));
        return text;
    }

    // The menu's forced termination, run by the program's worker, its box shown by this thread.
    static void KillAllServers() {
        fixture::ProgramWindow program;
        EXPECT_TRUE(program.Run(Command::ForceEnd));
    }

private:
    SettingsRecord saved_;
};

// A 64-bit server is refused to the module snapshot of this 32-bit program, yet it is read,
// seen as running, ended by the kill scan and matched by the forced termination.
TEST_F(ProcessScan, SixtyFourBitServerIsSeenEndedAndMatched) {
    ZORBEL_SKIP_WITHOUT(StandinBuild::Bits64);
    fixture::TempDir dir(L"scan64");
    fixture::StandinGuard guard(dir.Path());
    std::wstring httpd = fixture::InstallStandin(dir.Path() + L"apache\\bin\\", L"httpd.exe", StandinBuild::Bits64);
    std::wstring mysqld = fixture::InstallStandin(dir.Path() + L"mysql\\bin\\", L"mysqld.exe", StandinBuild::Bits64);
    ASSERT_FALSE(httpd.empty());
    ASSERT_FALSE(mysqld.empty());
    DWORD apache = guard.Start(httpd);
    ASSERT_NE(apache, 0u) << guard.Failures();

    // What makes this case: the module snapshot of a 64-bit process fails here.
    HANDLE modules = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, apache);
    EXPECT_EQ(modules, INVALID_HANDLE_VALUE) << "the prefix gave a module snapshot of a 64-bit process";
    if (modules != INVALID_HANDLE_VALUE) CloseHandle(modules);

    EXPECT_EQ(Folded(ImagePath(apache)), Folded(httpd));
    SetPaths(httpd, mysqld);
    EXPECT_EQ(FindRunningProcesses(Settings.ApacheImagePath, nullptr).Apache, 1);
    EXPECT_EQ(FindRunningProcesses(nullptr, Settings.MySQLImagePath).MySQL, 0);
    EndProcessesOf(Settings.ApacheImagePath);
    EXPECT_TRUE(fixture::WaitForExit(apache, kWaitMs));
    EXPECT_EQ(FindRunningProcesses(Settings.ApacheImagePath, nullptr).Apache, 0);

    DWORD again = guard.Start(httpd);
    DWORD mysql = guard.Start(mysqld);
    ASSERT_NE(again, 0u) << guard.Failures();
    ASSERT_NE(mysql, 0u) << guard.Failures();
    EXPECT_EQ(FindRunningProcesses(nullptr, Settings.MySQLImagePath).MySQL, 1);
    {
        fixture::UiWatcher yes(IDYES);
        KillAllServers();
        EXPECT_EQ(yes.Seen().size(), 1u);
    }
    EXPECT_TRUE(fixture::WaitForExit(again, kWaitMs));
    EXPECT_TRUE(fixture::WaitForExit(mysql, kWaitMs));
}

// Stand-ins from two folders: each running mode answers for its own stored path alone.
TEST_F(ProcessScan, RunningModesAnswerForTheirOwnServerOnly) {
    fixture::TempDir dir(L"scanrun");
    fixture::StandinGuard guard(dir.Path());
    const std::wstring a = dir.Path() + L"a\\";
    const std::wstring b = dir.Path() + L"b\\";
    std::wstring aHttpd = fixture::InstallStandin(a, L"httpd.exe");
    std::wstring aMysqld = fixture::InstallStandin(a, L"mysqld.exe");  // installed, never started
    std::wstring bHttpd = fixture::InstallStandin(b, L"httpd.exe");    // installed, never started
    std::wstring bMysqld = fixture::InstallStandin(b, L"mysqld.exe");
    ASSERT_NE(guard.Start(aHttpd), 0u) << guard.Failures();
    ASSERT_NE(guard.Start(bMysqld), 0u) << guard.Failures();

    struct {
        const char* label;
        std::wstring apache;
        std::wstring mysql;
        int apacheRunning;
        int mysqlRunning;
    } cases[] = {
        {"both running", aHttpd, bMysqld, 1, 1},
        {"neither running though the names run elsewhere", bHttpd, aMysqld, 0, 0},
        {"Apache only", aHttpd, aMysqld, 1, 0},
        {"MySQL only", bHttpd, bMysqld, 0, 1},
        {"empty Apache path", L"", bMysqld, 0, 1},
        {"empty MySQL path", aHttpd, L"", 1, 0},
        {"A-Z case and no .exe", Upper(aHttpd.substr(0, aHttpd.size() - 4)), Folded(bMysqld), 1, 1},
        {"folders are no servers", a, b, 0, 0},
        {"each other's paths", bMysqld, aHttpd, 1, 1},
        {"stored paths longer than the processes'", aHttpd + L"x", bMysqld + L".old", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        SetPaths(c.apache, c.mysql);
        EXPECT_EQ(FindRunningProcesses(Settings.ApacheImagePath, nullptr).Apache, c.apacheRunning);
        EXPECT_EQ(FindRunningProcesses(nullptr, Settings.MySQLImagePath).MySQL, c.mysqlRunning);
        // The tray's one walk gives both answers at once.
        const RunningServers running = FindRunningProcesses(Settings.ApacheImagePath, Settings.MySQLImagePath);
        EXPECT_EQ(running.Apache, c.apacheRunning);
        EXPECT_EQ(running.MySQL, c.mysqlRunning);
    }

    EXPECT_EQ(fixture::ProcessesUnder(dir.Path()).size(), 3u);  // Apache's parent and child, MySQL
}

// A kill mode ends every process of its server (the Apache-like child and a process without an
// event included) and leaves the other server, the same names elsewhere and other programs be.
TEST_F(ProcessScan, KillModeEndsEveryProcessOfItsServerOnly) {
    fixture::TempDir dir(L"scankill");
    fixture::StandinGuard guard(dir.Path());
    const std::wstring a = dir.Path() + L"a\\bin\\";
    const std::wstring b = dir.Path() + L"b\\bin\\";
    std::wstring aHttpd = fixture::InstallStandin(a, L"httpd.exe");
    std::wstring aMysqld = fixture::InstallStandin(a, L"mysqld.exe");
    std::wstring aPhp = fixture::InstallStandin(a, L"php-cgi.exe");
    std::wstring bHttpd = fixture::InstallStandin(b, L"httpd.exe");
    std::wstring bMysqld = fixture::InstallStandin(b, L"mysqld.exe");

    // Two Apache parents, each with its child; one without its event.
    DWORD parent = guard.Start(aHttpd);
    DWORD eventless = guard.Start(aHttpd, L"--standin=noevent");
    ASSERT_NE(parent, 0u) << guard.Failures();
    ASSERT_NE(eventless, 0u) << guard.Failures();
    std::vector<DWORD> apache = fixture::ProcessesOf(aHttpd);
    ASSERT_EQ(apache.size(), 4u);
    ASSERT_EQ(fixture::RootsOf(aHttpd).size(), 2u);
    DWORD mysql = guard.Start(aMysqld, L"--standin=ignore");
    std::vector<DWORD> others = {guard.Start(aPhp), guard.Start(bHttpd), guard.Start(bMysqld)};
    for (DWORD pid : others) ASSERT_NE(pid, 0u) << guard.Failures();

    SetPaths(Upper(aHttpd), aMysqld);
    EndProcessesOf(Settings.ApacheImagePath);
    // Ended by force, whatever exit code that gives: never a clean finish (a child may still log
    // that its parent had gone before it was reached).
    for (DWORD pid : apache) {
        EXPECT_TRUE(fixture::WaitForExit(pid, kWaitMs)) << pid;
        EXPECT_FALSE(fixture::StandinProcess(aHttpd, pid).clean) << pid << " finished cleanly";
    }
    EXPECT_TRUE(fixture::IsRunning(mysql));
    for (DWORD pid : others) EXPECT_TRUE(fixture::IsRunning(pid)) << pid;
    EXPECT_EQ(FindRunningProcesses(Settings.ApacheImagePath, nullptr).Apache, 0);
    EXPECT_EQ(FindRunningProcesses(nullptr, Settings.MySQLImagePath).MySQL, 1);

    EndProcessesOf(Settings.MySQLImagePath);
    EXPECT_TRUE(fixture::WaitForExit(mysql, kWaitMs));
    for (DWORD pid : others) EXPECT_TRUE(fixture::IsRunning(pid)) << pid;

    // With empty stored paths the kill modes end nothing.
    SetPaths(L"", L"");
    EndProcessesOf(Settings.ApacheImagePath);
    EndProcessesOf(Settings.MySQLImagePath);
    for (DWORD pid : others) EXPECT_TRUE(fixture::IsRunning(pid)) << pid;
}

// Every mode of the walk, and the one walk for both, finds no server (the kill modes end none).
void ExpectNoServerFound() {
    EXPECT_EQ(FindRunningProcesses(Settings.ApacheImagePath, nullptr).Apache, 0);
    EXPECT_EQ(FindRunningProcesses(nullptr, Settings.MySQLImagePath).MySQL, 0);
    const RunningServers running = FindRunningProcesses(Settings.ApacheImagePath, Settings.MySQLImagePath);
    EXPECT_EQ(running.Apache, 0);
    EXPECT_EQ(running.MySQL, 0);
    EXPECT_EQ(EndProcessesOf(Settings.ApacheImagePath), 0u);
    EXPECT_EQ(EndProcessesOf(Settings.MySQLImagePath), 0u);
}

// A stored path that takes in this very program (its own path, or its folder, as an executable
// setting of "%ZORBL%" would give) must never make it count as a running server, nor end it.
// (This program runs alone: nothing else runs from its folder meanwhile.)
TEST_F(ProcessScan, TheProgramsOwnProcessIsNeverSeenNorEnded) {
    wchar_t self[kTextCapacity] = {};
    ASSERT_GT(GetModuleFileNameW(nullptr, self, CountOf(self)), 0u);
    for (const std::wstring& stored : {std::wstring(self), fixture::BinDir()}) {
        SCOPED_TRACE(fixture::Narrow(stored));
        SetPaths(stored, stored);
        // The kill modes would end this test program if the walk took it.
        ExpectNoServerFound();
    }
}

// A process is the server's only when it runs the stored path's very file: one in a folder below
// named like that file is not, nor is any process below a stored folder.
TEST_F(ProcessScan, AProcessInAFolderNamedLikeTheServerFileIsNotTheServer) {
    fixture::TempDir dir(L"scanfolder");
    fixture::StandinGuard guard(dir.Path());
    const std::wstring stored = dir.Path() + L"srv\\httpd.exe";
    std::wstring inside = fixture::InstallStandin(stored + L"\\", L"other.exe");
    ASSERT_FALSE(inside.empty());
    DWORD other = guard.Start(inside);
    ASSERT_NE(other, 0u) << guard.Failures();

    SetPaths(stored, stored);
    ExpectNoServerFound();
    EXPECT_TRUE(fixture::IsRunning(other));

    SetPaths(stored + L"\\", L"");
    ExpectNoServerFound();
    EXPECT_TRUE(fixture::IsRunning(other));

    // A stored path cut before ".exe": the server file beside the folder matches, the process
    // inside the folder "httpd" does not.
    std::wstring cut = dir.Path() + L"b\\httpd";
    std::wstring below = fixture::InstallStandin(cut + L"\\", L"php-cgi.exe");
    std::wstring server = fixture::InstallStandin(dir.Path() + L"b\\", L"httpd.exe");
    DWORD belowPid = guard.Start(below);
    ASSERT_NE(belowPid, 0u) << guard.Failures();
    SetPaths(cut, L"");
    EXPECT_EQ(FindRunningProcesses(Settings.ApacheImagePath, nullptr).Apache, 0);
    DWORD serverPid = guard.Start(server);
    ASSERT_NE(serverPid, 0u) << guard.Failures();
    EXPECT_EQ(FindRunningProcesses(Settings.ApacheImagePath, nullptr).Apache, 1);
    EndProcessesOf(Settings.ApacheImagePath);
    EXPECT_TRUE(fixture::WaitForExit(serverPid, kWaitMs));
    EXPECT_TRUE(fixture::IsRunning(belowPid));
}

// The server's file written in every way a setting may write it is found running, taken over and
// ended (with exit code 1), and nothing else is: not mysqldump.exe beside it, which a stored path
// without ".exe" once took as a prefix, nor mysqld.exe.old.
TEST_F(ProcessScan, EverySpellingOfTheServersFileMatchesItAndNothingElse) {
    fixture::TempDir dir(L"spellings");
    fixture::StandinGuard guard(dir.Path());
    const std::wstring bin = dir.Path() + L"srv\\bin\\";
    const std::wstring mysqld = fixture::InstallStandin(bin, L"mysqld.exe");
    const std::wstring dump = fixture::InstallStandin(bin, L"mysqldump.exe");
    const std::wstring old = fixture::InstallStandin(bin, L"mysqld.exe.old");
    ASSERT_FALSE(mysqld.empty() || dump.empty() || old.empty());
    const DWORD dumpPid = guard.Start(dump);
    const DWORD oldPid = guard.Start(old);
    ASSERT_NE(dumpPid, 0u) << guard.Failures();
    ASSERT_NE(oldPid, 0u) << guard.Failures();

    wchar_t shortPath[kTextCapacity] = {};
    const DWORD shortLength = GetShortPathNameW(mysqld.c_str(), shortPath, CountOf(shortPath));
    ASSERT_GT(shortLength, 0u);
    ASSERT_LT(shortLength, CountOf(shortPath));
    // What makes the case: the temporary folder's long name has a short one of its own.
    ASSERT_NE(Folded(shortPath), Folded(mysqld));
    const std::wstring noExe = mysqld.substr(0, mysqld.size() - 4);
    std::wstring slashes = mysqld;
    for (wchar_t& c : slashes)
        if (c == L'\\') c = L'/';
    const std::wstring dots = dir.Path() + L"srv\\.\\bin\\..\\bin\\.\\mysqld.exe";
    const struct {
        const char* label;
        std::wstring stored;
    } spellings[] = {
        {"as it is", mysqld},
        {"without .exe", noExe},
        {"upper case", Upper(mysqld)},
        {"long-path prefix", L"\\\\?\\" + mysqld},
        {"long-path prefix, without .exe", L"\\\\?\\" + noExe},
        {"forward slashes", slashes},
        {"dot segments", dots},
        {"8.3 short names", shortPath},
    };

    // Only its neighbours run: no spelling takes them.
    for (const auto& c : spellings) {
        SCOPED_TRACE(c.label);
        SetPaths(L"", c.stored);
        EXPECT_FALSE(FindRunningProcesses(nullptr, Settings.MySQLImagePath).MySQL);
        EXPECT_FALSE(FindRunningProcesses(Settings.ApacheImagePath, Settings.MySQLImagePath).MySQL);
        EXPECT_EQ(FindServerRoot(Settings.MySQLImagePath), 0u);
        EndProcessesOf(Settings.MySQLImagePath);
    }
    EXPECT_TRUE(fixture::IsRunning(dumpPid));
    EXPECT_TRUE(fixture::IsRunning(oldPid));

    for (const auto& c : spellings) {
        SCOPED_TRACE(c.label);
        const DWORD pid = guard.Start(mysqld);
        ASSERT_NE(pid, 0u) << guard.Failures();
        SetPaths(L"", c.stored);
        EXPECT_TRUE(FindRunningProcesses(nullptr, Settings.MySQLImagePath).MySQL);
        EXPECT_TRUE(FindRunningProcesses(Settings.ApacheImagePath, Settings.MySQLImagePath).MySQL);
        EXPECT_EQ(FindServerRoot(Settings.MySQLImagePath), pid);
        EXPECT_EQ(EndProcessesOf(Settings.MySQLImagePath), 0u);
        DWORD code = 99;
        EXPECT_TRUE(fixture::WaitForExit(pid, kWaitMs, &code));
        EXPECT_EQ(code, 1u);
        EXPECT_TRUE(fixture::IsRunning(dumpPid));
        EXPECT_TRUE(fixture::IsRunning(oldPid));
    }

    // Started through its short name, it is the same file to a stored long path.
    const DWORD viaShort = guard.Start(shortPath, L"", CREATE_NO_WINDOW, fixture::StartWait::None);
    ASSERT_NE(viaShort, 0u) << guard.Failures();
    SetPaths(L"", mysqld);
    EXPECT_TRUE(fixture::WaitUntil([&] { return FindRunningProcesses(nullptr, Settings.MySQLImagePath).MySQL; }, kWaitMs))
        << fixture::Narrow(ImagePath(viaShort));
    EndProcessesOf(Settings.MySQLImagePath);
    EXPECT_TRUE(fixture::WaitForExit(viaShort, kWaitMs));
    EXPECT_TRUE(fixture::IsRunning(dumpPid));
}

// The processes the forced termination is shown: server-like names and others, in two folders.
struct NamedStandin {
    const wchar_t* folder;
    const wchar_t* name;
    bool taken;
};

const NamedStandin kNamed[] = {
    {L"x\\bin\\", L"httpd.exe", true},      {L"y\\", L"APACHE.EXE", true},
    {L"x\\bin\\", L"mysqld.exe", true},     {L"y\\", L"mysqldump.exe", true},
    {L"y\\", L"myhttpd.exe", true},         {L"x\\bin\\", L"apache2.exe", false},
    {L"y\\", L"mysql.exe", false},          {L"x\\bin\\", L"httpd.exe.old", false},
    {L"y\\", L"mysqld", false},             {L"x\\bin\\", L"php.exe", false},
    {L"x\\bin\\", L"mariadbd.exe", true},   {L"y\\", L"mariadb.exe", false},
};

std::vector<DWORD> StartNamed(const fixture::TempDir& dir, fixture::StandinGuard* guard) {
    std::vector<DWORD> pids;
    for (const NamedStandin& n : kNamed) {
        std::wstring exe = fixture::InstallStandin(dir.Path() + n.folder, n.name);
        EXPECT_FALSE(exe.empty()) << fixture::Narrow(n.name);
        DWORD pid = guard->Start(exe);
        EXPECT_NE(pid, 0u) << fixture::Narrow(n.name);
        pids.push_back(pid);
    }
    return pids;
}

TEST_F(ProcessScan, KillAllServersAnsweredNoEndsNothing) {
    fixture::TempDir dir(L"killno");
    fixture::StandinGuard guard(dir.Path());
    std::vector<DWORD> pids = StartNamed(dir, &guard);
    {
        fixture::UiWatcher no(IDNO);
        KillAllServers();
        std::vector<fixture::SeenBox> seen = no.Seen();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].caption, L"Confirm");
        EXPECT_FALSE(ConfirmText().empty());
        EXPECT_EQ(seen[0].text, ConfirmText());
    }
    for (size_t i = 0; i < pids.size(); i++) EXPECT_TRUE(fixture::IsRunning(pids[i])) << fixture::Narrow(kNamed[i].name);
}

TEST_F(ProcessScan, KillAllServersAnsweredYesEndsWhatTheFileNameRuleSelects) {
    fixture::TempDir dir(L"killyes");
    fixture::StandinGuard guard(dir.Path());
    std::vector<DWORD> pids = StartNamed(dir, &guard);
    // The stored paths have no part in it and are left as they were.
    SetPaths(dir.Path() + L"x\\bin\\php.exe", L"");
    SettingsRecord before = Settings;
    {
        fixture::UiWatcher yes(IDYES);
        KillAllServers();
        std::vector<fixture::SeenBox> seen = yes.Seen();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].caption, L"Confirm");
        EXPECT_EQ(seen[0].text, ConfirmText());
    }
    for (size_t i = 0; i < pids.size(); i++) {
        SCOPED_TRACE(fixture::Narrow(kNamed[i].name));
        if (kNamed[i].taken) {
            DWORD code = 99;
            EXPECT_TRUE(fixture::WaitForExit(pids[i], kWaitMs, &code));
            EXPECT_EQ(code, 1u) << "a forced end has a code of its own";
            // Ended by force: the stand-in logged no end of its own.
            const std::wstring exe = dir.Path() + kNamed[i].folder + kNamed[i].name;
            EXPECT_FALSE(fixture::StandinProcess(exe, pids[i]).Ended()) << "it ended by itself";
        }
    }
    // Checked after every taken one has gone, so a late termination would have shown.
    for (size_t i = 0; i < pids.size(); i++) {
        if (kNamed[i].taken) continue;
        EXPECT_TRUE(fixture::IsRunning(pids[i])) << fixture::Narrow(kNamed[i].name);
    }
    EXPECT_EQ(memcmp(&before, &Settings, sizeof(before)), 0);
}

// The walk of the forced termination alone asks nothing and ends what the file-name rule takes.
TEST_F(ProcessScan, KillServerLookalikesEndsWithoutAsking) {
    fixture::TempDir dir(L"lookalikes");
    fixture::StandinGuard guard(dir.Path());
    std::vector<DWORD> pids = StartNamed(dir, &guard);
    {
        fixture::UiWatcher any(IDYES);
        EXPECT_EQ(KillServerLookalikes(), 0u);
        EXPECT_TRUE(any.Seen().empty());
    }
    for (size_t i = 0; i < pids.size(); i++) {
        if (kNamed[i].taken) {
            EXPECT_TRUE(fixture::WaitForExit(pids[i], kWaitMs)) << fixture::Narrow(kNamed[i].name);
        }
    }
    for (size_t i = 0; i < pids.size(); i++) {
        if (!kNamed[i].taken) {
            EXPECT_TRUE(fixture::IsRunning(pids[i])) << fixture::Narrow(kNamed[i].name);
        }
    }
}

// A server that refuses to be ended (as another user's does: its security grants this program
// the query, not PROCESS_TERMINATE) is a failure that both walks give, after they have ended
// every other process they took; it runs on. A process that refuses too but is no server fails
// nothing.
TEST_F(ProcessScan, AServerThatRefusesItsEndIsReportedAndTheRestAreEnded) {
    fixture::TempDir dir(L"refusing");
    fixture::StandinGuard guard(dir.Path());
    const std::wstring mysqld = fixture::InstallStandin(dir.Path() + L"srv\\bin\\", L"mysqld.exe");
    const std::wstring elsewhere = fixture::InstallStandin(dir.Path() + L"other\\", L"mysqld.exe");
    const std::wstring php = fixture::InstallStandin(dir.Path() + L"srv\\php\\", L"php-cgi.exe");
    ASSERT_FALSE(mysqld.empty() || elsewhere.empty() || php.empty());
    const DWORD refusing = guard.StartRefusingEnd(mysqld);
    const DWORD refusingElsewhere = guard.StartRefusingEnd(elsewhere);
    const DWORD refusingPhp = guard.StartRefusingEnd(php);
    const DWORD obedient = guard.Start(mysqld);
    ASSERT_NE(refusing, 0u) << guard.Failures();
    ASSERT_NE(refusingElsewhere, 0u) << guard.Failures();
    ASSERT_NE(refusingPhp, 0u) << guard.Failures();
    ASSERT_NE(obedient, 0u) << guard.Failures();
    // What makes the case: the right to end it is refused, the query is not.
    ASSERT_EQ(OpenRefusal(refusing, PROCESS_TERMINATE), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    ASSERT_EQ(OpenRefusal(refusing, PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE), 0u);
    EXPECT_EQ(Folded(ImagePath(refusing)), Folded(mysqld));

    SetPaths(L"", mysqld);
    EXPECT_EQ(EndProcessesOf(Settings.MySQLImagePath), static_cast<unsigned long>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(fixture::WaitForExit(obedient, kWaitMs));
    EXPECT_TRUE(fixture::IsRunning(refusing));
    EXPECT_TRUE(fixture::IsRunning(refusingElsewhere));
    EXPECT_EQ(FindRunningProcesses(nullptr, Settings.MySQLImagePath).MySQL, 1);
    // Listed under the server's name but from other paths, the refusing ones are no failure of
    // a third path's.
    const std::wstring third = fixture::InstallStandin(dir.Path() + L"third\\", L"mysqld.exe");
    SetPaths(L"", third);
    EXPECT_EQ(EndProcessesOf(Settings.MySQLImagePath), 0u);
    EXPECT_TRUE(fixture::IsRunning(refusing));

    // The forced termination: the two refusing servers fail it, the others it takes are ended,
    // the refusing program that is no server is not even read.
    const std::wstring httpd = fixture::InstallStandin(dir.Path() + L"srv\\apache\\", L"httpd.exe");
    const DWORD apache = guard.Start(httpd);
    ASSERT_NE(apache, 0u) << guard.Failures();
    const std::vector<DWORD> apacheProcesses = fixture::ProcessesOf(httpd);
    ASSERT_EQ(apacheProcesses.size(), 2u);
    EXPECT_EQ(KillServerLookalikes(), static_cast<unsigned long>(ERROR_ACCESS_DENIED));
    for (DWORD pid : apacheProcesses) EXPECT_TRUE(fixture::WaitForExit(pid, kWaitMs)) << pid;
    EXPECT_TRUE(fixture::IsRunning(refusing));
    EXPECT_TRUE(fixture::IsRunning(refusingElsewhere));
    EXPECT_TRUE(fixture::IsRunning(refusingPhp));
}

// The read fails with the code of a process that is not there, and leaves every unit as it was.
void ExpectUntouched(DWORD id, const char* when) {
    SCOPED_TRACE(when);
    wchar_t path[kTextCapacity];
    for (size_t i = 0; i < CountOf(path); i++) path[i] = static_cast<wchar_t>(L'A' + i % 26);
    path[CountOf(path) - 1] = 0;
    std::wstring before(path, CountOf(path));
    EXPECT_EQ(GetProcessImagePath(id, path), static_cast<unsigned long>(ERROR_INVALID_PARAMETER)) << id;
    EXPECT_EQ(std::wstring(path, CountOf(path)), before) << id;
}

// The path of a running process is written whole; a process that has ended, or an id that
// names none, leaves every unit of the caller's buffer as it was.
TEST_F(ProcessScan, ImagePathOfRunningAndEndedProcesses) {
    fixture::TempDir dir(L"image");
    fixture::StandinGuard guard(dir.Path());
    std::wstring exe = fixture::InstallStandin(dir.Path() + L"srv\\bin\\", L"mysqld.exe");
    SetPaths(L"", exe);
    DWORD pid = 0;
    {
        fixture::Process process;
        ASSERT_TRUE(process.Start(L"\"" + exe + L"\"", nullptr, CREATE_NO_WINDOW));
        pid = process.Pid();
        ASSERT_NE(fixture::WaitForStandinReady(exe, pid).pid, 0u);
        EXPECT_EQ(Folded(ImagePath(pid)), Folded(exe));
        EXPECT_EQ(FindRunningProcesses(nullptr, Settings.MySQLImagePath).MySQL, 1);
        ASSERT_TRUE(process.Kill());
        ASSERT_TRUE(process.Wait(kWaitMs));
        // Ended, but its handle still open here, as a launch record keeps one: not running.
        ExpectUntouched(pid, "ended, a handle open");
        EXPECT_EQ(FindRunningProcesses(nullptr, Settings.MySQLImagePath).MySQL, 0);
    }
    ExpectUntouched(pid, "ended, no handle left");
    ExpectUntouched(0xFFFFFFF0, "an id that names no process");

    // Id 0 stands for the calling process in a module snapshot: its own executable.
    wchar_t self[kTextCapacity] = {};
    GetModuleFileNameW(nullptr, self, CountOf(self));
    EXPECT_EQ(Folded(ImagePath(0)), Folded(self));
}

}  // namespace
