#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "resource.h"
#include "support/driver.h"
#include "support/fixture.h"
#include "support/install.h"
#include "support/processes.h"
#include "support/tray.h"

// After <windows.h>, which it needs.
#include <shellapi.h>

using fixture::StandinGuard;
using fixture::TempDir;

namespace {

const DWORD kWait = 30000;

// A portable bundle: zorbel.exe with stand-ins as apache\bin\httpd.exe and mysql\bin\mysqld.exe,
// and an options.ini that names both through the install-folder token.
class MenuBundle : public ::testing::Test {
protected:
    void SetUp() override {
        guard_.Watch(install_.Dir());
        exe_ = install_.Exe();
        ASSERT_TRUE(install_.Copied());
        httpd_ = fixture::InstallStandin(install_.Dir() + L"apache\\bin\\", L"httpd.exe");
        mysqld_ = fixture::InstallStandin(install_.Dir() + L"mysql\\bin\\", L"mysqld.exe");
        ASSERT_FALSE(httpd_.empty());
        ASSERT_FALSE(mysqld_.empty());
        WriteOptions(L"ApacheFilename=%ZORBL%\\apache\\bin\\httpd.exe\r\nApacheArgs=-k run\r\n"
                     L"MySQLFilename=%ZORBL%\\mysql\\bin\\mysqld.exe\r\nMySQLArgs=\r\n");
    }

    void WriteOptions(const std::wstring& body) { ASSERT_TRUE(install_.WriteOptions(body)); }

    void StartProgram() {
        pid_ = guard_.Start(exe_, L"", 0);
        ASSERT_NE(pid_, 0u) << guard_.Failures();
        window_ = driver::WaitForMainWindow(pid_, kWait);
        ASSERT_NE(window_, nullptr);
        ASSERT_TRUE(fixture::WaitUntil([&] { return driver::HasTrayIcon(window_); }, kWait));
    }

    // Starts the program, then both servers through "start" (S).
    void StartProgramAndBothServers() {
        ASSERT_NO_FATAL_FAILURE(StartProgram());
        ASSERT_NO_FATAL_FAILURE(Choose(L's'));
        WaitIdle();
        ASSERT_TRUE(WaitRunning(httpd_, 1));
        ASSERT_TRUE(WaitRunning(mysqld_, 1));
    }

    // Opens the menu, chooses by mnemonic and waits until the command has finished (the menu is
    // closed and the program answers messages again).
    void Choose(wchar_t mnemonic) {
        HWND menu = driver::OpenTrayMenu(window_, kWait);
        ASSERT_NE(menu, nullptr) << "no menu for " << static_cast<char>(mnemonic);
        driver::ChooseByMnemonic(menu, mnemonic);
        ASSERT_TRUE(driver::WaitForMenuClosed(pid_, kWait));
    }
    void ChooseFromSubmenu(int index) {
        HWND menu = driver::OpenTrayMenu(window_, kWait);
        ASSERT_NE(menu, nullptr);
        driver::ChooseFromSubmenu(menu, index);
        ASSERT_TRUE(driver::WaitForMenuClosed(pid_, kWait));
    }
    // Opens the menu, chooses by mnemonic and waits for the box the command shows.
    void ChooseAndWaitForBox(wchar_t mnemonic, HWND* box) {
        HWND menu = driver::OpenTrayMenu(window_, kWait);
        ASSERT_NE(menu, nullptr) << "no menu for " << static_cast<char>(mnemonic);
        driver::ChooseByMnemonic(menu, mnemonic);
        *box = fixture::WaitForWindowOfProcess(pid_, L"#32770", kWait);
        ASSERT_NE(*box, nullptr);
    }
    // Waits until the program's command has finished: its worker runs it while the program
    // answers, and the icon shows the busy state until it is done.
    void WaitIdle() {
        DWORD_PTR result = 0;
        SendMessageTimeoutW(window_, WM_NULL, 0, 0, SMTO_NORMAL, kWait, &result);
        EXPECT_TRUE(tray::WaitUntilNotBusy(kWait)) << "the command did not end";
    }

    // The servers of that exe: Apache's parent (its child follows it), MySQL's one process.
    std::vector<DWORD> Running(const std::wstring& exe) { return fixture::RootsOf(exe); }

    // The starts a stand-in has logged, once there are `count` of them.
    std::vector<fixture::StandinStart> Starts(const std::wstring& exe, size_t count) {
        std::vector<fixture::StandinStart> starts;
        fixture::WaitUntil([&] { return (starts = fixture::StandinStarts(exe)).size() >= count; }, kWait);
        return starts;
    }

    // Waits until that many servers of the exe run, each of them ready (its event created): a
    // console server's launch returns before that.
    bool WaitRunning(const std::wstring& exe, size_t count) {
        if (!fixture::WaitUntil([&] { return Running(exe).size() == count; }, kWait)) return false;
        for (DWORD pid : Running(exe))
            if (fixture::WaitForStandinReady(exe, pid, kWait).pid == 0) return false;
        return true;
    }

    fixture::InstallFolder install_{L"menu"};
    StandinGuard guard_;
    std::wstring exe_, httpd_, mysqld_;
    DWORD pid_ = 0;
    HWND window_ = nullptr;
};

FILETIME Times(DWORD pid, bool exit) {
    FILETIME created = {}, ended = {}, kernel = {}, user = {};
    HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, pid);
    if (h) {
        GetProcessTimes(h, &created, &ended, &kernel, &user);
        CloseHandle(h);
    }
    return exit ? ended : created;
}

ULONGLONG Ticks(const FILETIME& t) { return (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime; }

TEST_F(MenuBundle, StartStopAndRestartBothServers) {
    ASSERT_NO_FATAL_FAILURE(StartProgramAndBothServers());
    std::vector<fixture::StandinStart> apacheStarts = Starts(httpd_, 1);
    ASSERT_EQ(apacheStarts.size(), 1u);
    EXPECT_EQ(apacheStarts[0].commandLine, httpd_ + L" -k run");
    std::vector<fixture::StandinStart> mysqlStarts = Starts(mysqld_, 1);
    ASSERT_EQ(mysqlStarts.size(), 1u);
    EXPECT_EQ(mysqlStarts[0].commandLine, mysqld_ + L" ");

    // Restart: both stop (through their events), then both start again, in that order.
    DWORD oldApache = Running(httpd_)[0], oldMySQL = Running(mysqld_)[0];
    HANDLE keepApache = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, oldApache);
    HANDLE keepMySQL = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, oldMySQL);
    Choose(L'r');
    // The program answers sent messages while it changes its icon in the command, so WaitIdle
    // alone may return before the stops: the old servers' ends say the restart got that far.
    EXPECT_EQ(WaitForSingleObject(keepApache, kWait), WAIT_OBJECT_0) << "the restart did not stop Apache";
    EXPECT_EQ(WaitForSingleObject(keepMySQL, kWait), WAIT_OBJECT_0) << "the restart did not stop MySQL";
    WaitIdle();
    ASSERT_TRUE(WaitRunning(httpd_, 1));
    ASSERT_TRUE(WaitRunning(mysqld_, 1));
    DWORD newApache = Running(httpd_)[0], newMySQL = Running(mysqld_)[0];
    EXPECT_NE(newApache, oldApache);
    EXPECT_NE(newMySQL, oldMySQL);
    FILETIME c, e, k, u, apacheEnd, mysqlEnd;
    GetProcessTimes(keepApache, &c, &apacheEnd, &k, &u);
    GetProcessTimes(keepMySQL, &c, &mysqlEnd, &k, &u);
    EXPECT_TRUE(fixture::StandinProcess(httpd_, oldApache).clean) << "Apache did not leave through its event";
    EXPECT_TRUE(fixture::StandinProcess(mysqld_, oldMySQL).clean) << "MySQL did not leave through its event";
    CloseHandle(keepApache);
    CloseHandle(keepMySQL);
    EXPECT_LE(Ticks(apacheEnd), Ticks(mysqlEnd));
    EXPECT_LE(Ticks(mysqlEnd), Ticks(Times(newApache, false)));
    EXPECT_LE(Ticks(Times(newApache, false)), Ticks(Times(newMySQL, false)));

    Choose(L't');
    WaitIdle();
    EXPECT_TRUE(WaitRunning(httpd_, 0));
    EXPECT_TRUE(WaitRunning(mysqld_, 0));
    EXPECT_TRUE(fixture::WindowsOfProcess(pid_, L"#32770").empty()) << "a command showed a box";
}

TEST_F(MenuBundle, EachServerAloneFromTheSubmenu) {
    StartProgram();
    ChooseFromSubmenu(0);  // start Apache alone
    WaitIdle();
    ASSERT_TRUE(WaitRunning(httpd_, 1));
    EXPECT_TRUE(Running(mysqld_).empty());

    ChooseFromSubmenu(2);  // start MySQL alone
    WaitIdle();
    ASSERT_TRUE(WaitRunning(mysqld_, 1));
    EXPECT_EQ(Running(httpd_).size(), 1u);

    ChooseFromSubmenu(1);  // stop Apache alone
    WaitIdle();
    EXPECT_TRUE(WaitRunning(httpd_, 0));
    EXPECT_EQ(Running(mysqld_).size(), 1u);

    ChooseFromSubmenu(3);  // stop MySQL alone
    WaitIdle();
    EXPECT_TRUE(WaitRunning(mysqld_, 0));
}

TEST_F(MenuBundle, ForcedTerminationEndsWhatLooksLikeAServerWhereverItLies) {
    TempDir elsewhere(L"elsewhere");
    StandinGuard guardElsewhere(elsewhere.Path());
    const std::wstring foreignApache = fixture::InstallStandin(elsewhere.Path(), L"apache.exe");
    const std::wstring unrelated = fixture::InstallStandin(elsewhere.Path(), L"apache2.exe");
    DWORD foreign = guardElsewhere.Start(foreignApache);
    DWORD other = guardElsewhere.Start(unrelated);
    ASSERT_NE(foreign, 0u) << guardElsewhere.Failures();
    ASSERT_NE(other, 0u) << guardElsewhere.Failures();

    ASSERT_NO_FATAL_FAILURE(StartProgramAndBothServers());

    HWND box = nullptr;
    ASSERT_NO_FATAL_FAILURE(ChooseAndWaitForBox(L'k', &box));
    EXPECT_EQ(fixture::TextOf(box), L"Confirm");
    EXPECT_EQ(fixture::BoxTextOf(box), L"该操作有可能误关闭非 Apache/MySQL 进程，确定要执行吗？");
    fixture::ClickButton(box, IDYES);
    WaitIdle();

    EXPECT_TRUE(WaitRunning(httpd_, 0));
    EXPECT_TRUE(WaitRunning(mysqld_, 0));
    EXPECT_TRUE(fixture::WaitForExit(foreign, kWait));
    EXPECT_TRUE(fixture::IsRunning(other)) << "apache2.exe is not a server name";
    EXPECT_TRUE(fixture::IsRunning(pid_));
}

TEST_F(MenuBundle, ExitStopsBothServersThenRemovesTheIcon) {
    fixture::SetStandinMode(httpd_, L"shutdown=3000");  // its stop takes a while
    ASSERT_NO_FATAL_FAILURE(StartProgramAndBothServers());

    HWND menu = driver::OpenTrayMenu(window_, kWait);
    ASSERT_NE(menu, nullptr);
    driver::ChooseByMnemonic(menu, L'x');
    // While Apache's stop waits for it, the icon is still there (busy): the window goes last.
    Sleep(1000);
    EXPECT_EQ(Running(httpd_).size(), 1u);
    EXPECT_TRUE(driver::HasTrayIcon(window_)) << "the icon went before the servers were stopped";

    DWORD code = 99;
    ASSERT_TRUE(fixture::WaitForExit(pid_, kWait, &code));
    EXPECT_EQ(code, 0u);
    EXPECT_FALSE(driver::HasTrayIcon(window_));
    EXPECT_TRUE(Running(httpd_).empty());
    EXPECT_TRUE(Running(mysqld_).empty());
}

// "%ZORBL%" as Apache's executable names the install folder, which holds zorbel.exe itself.
// Nothing may take Zorbel for Apache: Stop stops MySQL (here in a folder of its own, so that
// only its own stop can end it) through its event, Zorbel runs on, and Exit stops MySQL again
// before Zorbel leaves through its own exit.
TEST_F(MenuBundle, ApacheSetToTheInstallFolderNeverTakesZorbelForApache) {
    TempDir elsewhere(L"mysqlhome");
    StandinGuard guardElsewhere(elsewhere.Path());
    const std::wstring mysqld = fixture::InstallStandin(elsewhere.Path() + L"bin\\", L"mysqld.exe");
    ASSERT_FALSE(mysqld.empty());
    WriteOptions(L"ApacheFilename=%ZORBL%\r\nMySQLFilename=" + mysqld + L"\r\nAutoRunMySQL=true\r\n");
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_TRUE(WaitRunning(mysqld, 1));
    DWORD mysql = Running(mysqld)[0];

    Choose(L't');
    WaitIdle();
    EXPECT_TRUE(fixture::WaitForExit(mysql, kWait)) << "Stop did not stop MySQL";
    EXPECT_TRUE(fixture::StandinProcess(mysqld, mysql).clean) << "Stop ended MySQL by force";
    ASSERT_TRUE(fixture::IsRunning(pid_)) << "Stop ended Zorbel itself";
    EXPECT_TRUE(fixture::WindowsOfProcess(pid_, L"#32770").empty()) << "a stop showed a box";

    ChooseFromSubmenu(2);  // start MySQL alone
    WaitIdle();
    ASSERT_TRUE(WaitRunning(mysqld, 1));
    mysql = Running(mysqld)[0];
    HANDLE keepMySQL = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, mysql);
    ASSERT_NE(keepMySQL, nullptr);

    HWND menu = driver::OpenTrayMenu(window_, kWait);
    ASSERT_NE(menu, nullptr);
    driver::ChooseByMnemonic(menu, L'x');
    DWORD code = 99;
    ASSERT_TRUE(fixture::WaitForExit(pid_, kWait, &code));
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(WaitForSingleObject(keepMySQL, 0), WAIT_OBJECT_0) << "Exit left MySQL running";
    CloseHandle(keepMySQL);
    EXPECT_TRUE(fixture::StandinProcess(mysqld, mysql).clean) << "Exit ended MySQL by force";
}

// The forced termination takes every server-looking file name; Zorbel renamed to one must not
// end itself, and the servers still go.
TEST_F(MenuBundle, ForcedTerminationPassesOverZorbelUnderAServerLookingName) {
    exe_ = install_.Dir() + L"mysqld-tray.exe";
    ASSERT_TRUE(CopyFileW((fixture::BinDir() + L"zorbel.exe").c_str(), exe_.c_str(), FALSE));
    ASSERT_NO_FATAL_FAILURE(StartProgramAndBothServers());

    HWND box = nullptr;
    ASSERT_NO_FATAL_FAILURE(ChooseAndWaitForBox(L'k', &box));
    fixture::ClickButton(box, IDYES);
    WaitIdle();

    EXPECT_TRUE(WaitRunning(httpd_, 0));
    EXPECT_TRUE(WaitRunning(mysqld_, 0));
    ASSERT_TRUE(fixture::IsRunning(pid_)) << "the forced termination ended Zorbel itself";
    driver::SendExit(window_, kWait);
    DWORD code = 99;
    EXPECT_TRUE(fixture::WaitForExit(pid_, kWait, &code));
    EXPECT_EQ(code, 0u);
}

// Explorer restarted: the new notification area has none of the old icons and announces itself
// with the registered message "TaskbarCreated". The icon must come back, and a click on it (the
// notification area's own window for it) must reach the program again. It comes back showing
// the servers' state, as it was before.
TEST_F(MenuBundle, IconIsAddedAgainWhenTheNotificationAreaIsRebuilt) {
    ASSERT_NO_FATAL_FAILURE(StartProgramAndBothServers());
    NOTIFYICONDATAW nid = {};
    nid.cbSize = NOTIFYICONDATAW_V3_SIZE;
    nid.hWnd = window_;
    nid.uID = 0;
    ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &nid));
    ASSERT_TRUE(fixture::WaitUntil([&] { return !driver::HasTrayIcon(window_); }, kWait));
    const std::vector<HWND> others = driver::TrayIconWindows();

    const UINT taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
    ASSERT_NE(taskbarCreated, 0u);
    DWORD_PTR result = 0;
    ASSERT_TRUE(SendMessageTimeoutW(window_, taskbarCreated, 0, 0, SMTO_NORMAL, kWait, &result));

    EXPECT_TRUE(fixture::WaitUntil([&] { return driver::HasTrayIcon(window_); }, kWait))
        << "the icon stayed away";
    std::vector<HWND> added;
    fixture::WaitUntil(
        [&] {
            added.clear();
            for (HWND icon : driver::TrayIconWindows())
                if (std::find(others.begin(), others.end(), icon) == others.end()) added.push_back(icon);
            return added.size() == 1;
        },
        kWait);
    ASSERT_EQ(added.size(), 1u) << "no new icon in the notification area";
    tray::Dot dot = tray::Dot::None;
    fixture::WaitUntil([&] { return (dot = tray::DotShown(added[0])) == tray::Dot::All; }, kWait);
    EXPECT_EQ(dot, tray::Dot::All) << tray::DotName(dot);
    EXPECT_EQ(tray::TipShown(added[0], kWait), L"Zorbel: Apache 运行中, MySQL 运行中");
    driver::ClickTrayIconWindow(added[0], WM_RBUTTONUP);
    HWND menu = nullptr;
    EXPECT_TRUE(fixture::WaitUntil([&] { return (menu = driver::MenuWindowOf(pid_)) != nullptr; }, kWait))
        << "a click on the icon opened no menu";
    if (menu) driver::DismissMenu(menu);
    EXPECT_TRUE(driver::WaitForMenuClosed(pid_, kWait));
    EXPECT_TRUE(fixture::IsRunning(pid_));
}

TEST_F(MenuBundle, OptionsDialogSavesAndTheReloadTakesEffect) {
    // AutoOpen and PrepareConfigFile have no control: the save writes them back as loaded.
    const std::wstring opener = install_.Dir() + L"open-me.exe";
    ASSERT_TRUE(CopyFileW((fixture::BinDir() + L"zorbel_open_marker.exe").c_str(), opener.c_str(), FALSE));
    WriteOptions(L"ApacheFilename=%ZORBL%\\apache\\bin\\httpd.exe\r\nMySQLFilename=%ZORBL%\\mysql\\bin\\mysqld.exe\r\n"
                 L"AutoOpen=" + opener + L"\r\nPrepareConfigFile=TRUE\r\nAutoRun=false\r\n");
    StartProgram();
    HWND menu = driver::OpenTrayMenu(window_, kWait);
    ASSERT_NE(menu, nullptr);
    driver::ChooseByMnemonic(menu, L'o');
    HWND dialog = fixture::WaitForWindowOfProcess(pid_, L"#32770", kWait);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(fixture::TextOf(dialog), L"Zorbel 选项");
    // Empty Apache's executable, tick auto-run for MySQL, then OK.
    ASSERT_TRUE(driver::SetControlText(dialog, IDC_APACHE_BIN, L""));
    ASSERT_TRUE(driver::SetControlText(dialog, IDC_MYSQL_ARGS, L"--console 中文"));
    ASSERT_TRUE(driver::ClickControl(dialog, IDC_AUTORUN_MYSQL));
    fixture::ClickButton(dialog, IDOK);
    ASSERT_TRUE(fixture::WaitForNoWindowOfProcess(pid_, L"#32770", kWait));
    WaitIdle();

    auto stored = [&](const wchar_t* key) { return install_.Option(key); };
    EXPECT_EQ(stored(L"ApacheFilename"), L"");
    EXPECT_EQ(stored(L"MySQLFilename"), L"%ZORBL%\\mysql\\bin\\mysqld.exe");
    EXPECT_EQ(stored(L"MySQLArgs"), L"--console 中文");
    EXPECT_EQ(stored(L"AutoRunMySQL"), L"true");
    EXPECT_EQ(stored(L"AutoRunApache"), L"false");
    EXPECT_EQ(stored(L"AutoRun"), L"false");
    EXPECT_EQ(stored(L"AutoOpen"), opener);
    EXPECT_EQ(stored(L"PrepareConfigFile"), L"true");

    // Reloaded: Apache is no longer configured, so "start" starts MySQL alone.
    Choose(L's');
    WaitIdle();
    ASSERT_TRUE(WaitRunning(mysqld_, 1));
    EXPECT_TRUE(Running(httpd_).empty());
    std::vector<fixture::StandinStart> starts = Starts(mysqld_, 1);
    ASSERT_FALSE(starts.empty());
    EXPECT_EQ(starts.back().commandLine, mysqld_ + L" --console 中文");
}

// A folder as the stand-in logs it and as a test writes it: without its trailing backslash, the
// letters folded.
std::wstring FolderKey(std::wstring folder) {
    while (folder.size() > 3 && folder.back() == L'\\') folder.pop_back();
    for (wchar_t& c : folder) c = static_cast<wchar_t>(towlower(c));
    return folder;
}

constexpr int kFileNameField = 0x047C;  // cmb13 of the open-file dialog
constexpr LRESULT kFieldLimit = 259;  // what options.ini keeps of a text

// A server starts in the install folder, although Zorbel was started from another folder and
// the options dialog's Browse walked into a third one; the dialog's four text fields take no more
// than options.ini keeps (read from this process, as any other program sees them).
TEST_F(MenuBundle, ServersStartInTheInstallFolderBeforeAndAfterBrowseAndTheFieldsTake259Characters) {
    WriteOptions(L"ApacheFilename=%ZORBL%\\apache\\bin\\httpd.exe\r\nApacheArgs=-k run\r\nAutoRunApache=true\r\n");
    const std::wstring elsewhere = install_.WorkDir() + L"tools\\";
    ASSERT_TRUE(fixture::MakeDirs(elsewhere));
    ASSERT_TRUE(fixture::WriteBytes(elsewhere + L"tool.exe", "MZ"));
    // Started from the working folder, not from the install folder.
    wchar_t testFolder[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, testFolder);
    ASSERT_TRUE(SetCurrentDirectoryW(install_.WorkDir().c_str()));
    pid_ = guard_.Start(exe_, L"", 0);
    SetCurrentDirectoryW(testFolder);
    ASSERT_NE(pid_, 0u) << guard_.Failures();
    window_ = driver::WaitForMainWindow(pid_, kWait);
    ASSERT_NE(window_, nullptr);
    ASSERT_TRUE(WaitRunning(httpd_, 1));
    std::vector<fixture::StandinStart> starts = Starts(httpd_, 1);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(FolderKey(starts[0].currentFolder), FolderKey(install_.Dir())) << "before Browse";

    HWND menu = driver::OpenTrayMenu(window_, kWait);
    ASSERT_NE(menu, nullptr);
    driver::ChooseByMnemonic(menu, L'o');
    HWND dialog = fixture::WaitForWindowOfProcess(pid_, L"#32770", kWait);
    ASSERT_NE(dialog, nullptr);
    for (int field : {IDC_APACHE_BIN, IDC_APACHE_ARGS, IDC_MYSQL_BIN, IDC_MYSQL_ARGS}) {
        DWORD_PTR limit = 0;
        ASSERT_TRUE(SendMessageTimeoutW(GetDlgItem(dialog, field), EM_GETLIMITTEXT, 0, 0, SMTO_NORMAL, kWait, &limit));
        EXPECT_EQ(static_cast<LRESULT>(limit), kFieldLimit) << "field " << field;
    }
    // Browse into the other folder, then take the file there by its name.
    PostMessageW(GetDlgItem(dialog, IDC_MYSQL_BROWSE), BM_CLICK, 0, 0);
    HWND files = nullptr;
    ASSERT_TRUE(fixture::WaitUntil(
        [&] {
            for (HWND w : fixture::WindowsOfProcess(pid_, L"#32770"))
                if (GetWindow(w, GW_OWNER) == dialog && GetDlgItem(w, kFileNameField)) files = w;
            return files != nullptr;
        },
        kWait));
    DWORD_PTR ignored = 0;
    ASSERT_TRUE(driver::SetControlText(files, kFileNameField, elsewhere.c_str()));
    SendMessageTimeoutW(files, WM_COMMAND, IDOK, 0, SMTO_NORMAL, kWait, &ignored);
    ASSERT_TRUE(driver::SetControlText(files, kFileNameField, L"tool.exe"));
    PostMessageW(files, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(fixture::WaitUntil([&] { return !IsWindow(files); }, kWait));
    wchar_t chosen[MAX_PATH] = {};
    GetDlgItemTextW(dialog, IDC_MYSQL_BIN, chosen, MAX_PATH);
    EXPECT_EQ(FolderKey(chosen), FolderKey(elsewhere + L"tool.exe"));
    fixture::ClickButton(dialog, IDCANCEL);
    ASSERT_TRUE(fixture::WaitForNoWindowOfProcess(pid_, L"#32770", kWait));
    WaitIdle();

    ASSERT_NO_FATAL_FAILURE(Choose(L'r'));  // 重启ZRB: Apache again
    WaitIdle();
    starts = Starts(httpd_, 2);
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(FolderKey(starts[1].currentFolder), FolderKey(install_.Dir())) << "after Browse";
}

}  // namespace
