#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "config/language_rules.h"
#include "config/settings.h"
#include "platform/texts.h"
#include "resource.h"
#include "shell/tray/open_menu.h"
#include "shell/tray/tray_menu.h"
#include "support/driver.h"
#include "support/fixture.h"
#include "support/processes.h"
#include "support/program_state.h"
#include "support/program_window.h"
#include "support/test_window.h"
#include "support/watcher.h"

namespace {

// Upper limit in milliseconds for a wait; a wait ends sooner once its condition holds.
const DWORD kWait = 20000;

// The results of the tray callbacks that reached the test window while a menu or a box was open.
std::vector<int> gNestedResults;

// Stands in for the program's window. A menu's own message loop still dispatches posted messages,
// so a click during an open menu arrives here and its result is recorded.
LRESULT CALLBACK TestWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == driver::kTrayNotify) {
        int result = OnTrayNotify(window, 0, lParam);
        gNestedResults.push_back(result);
        return result;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

using fixture::UiWatcher;

class TrayMenuTest : public ::testing::Test {
protected:
    // The window is a member and exists before this runs. The menu is loaded after the reset, and
    // MenuReady starts at 1, the value the tests expect to find again after every click.
    void SetUp() override {
        fixture::ResetProgramState();
        MenuReady = 1;
        gNestedResults.clear();
        LoadTrayMenu();
        ASSERT_NE(window_, nullptr);
    }
    // Destroying the loaded menu takes its submenus with it, so each test starts with a fresh one.
    void TearDown() override { DestroyMenu(TrayMenu()); }

    // The loaded menu is only a holder; what the user sees is its first submenu. Lookups by
    // position need this handle, while lookups by command also find items in nested submenus.
    HMENU Popup() const { return GetSubMenu(TrayMenu(), 0); }

    // "S T R C a A m M" letters of the enabled targets, as the menu holds them now.
    std::string EnabledTargets() const {
        const struct {
            UINT id;
            UINT by;
            char letter;
        } targets[] = {
            {ID_MENU_START, MF_BYCOMMAND, 'S'},        {ID_MENU_STOP, MF_BYCOMMAND, 'T'},
            {ID_MENU_RESTART, MF_BYCOMMAND, 'R'},      {3, MF_BYPOSITION, 'C'},
            {ID_MENU_START_APACHE, MF_BYCOMMAND, 'a'}, {ID_MENU_STOP_APACHE, MF_BYCOMMAND, 'A'},
            {ID_MENU_START_MYSQL, MF_BYCOMMAND, 'm'},  {ID_MENU_STOP_MYSQL, MF_BYCOMMAND, 'M'},
        };
        std::string s;
        for (const auto& t : targets) {
            // The control submenu has no command ID of its own and is asked for by position. A
            // missing item yields all bits set, so it counts as grey and its letter is left out.
            UINT state = GetMenuState(Popup(), t.id, t.by);
            if (!(state & (MF_GRAYED | MF_DISABLED))) s += t.letter;
        }
        return s;
    }

    fixture::TestWindow testWindow_{L"ZorbelMenuTest", TestWindowProc};
    HWND window_ = testWindow_.Get();
};

// The buffer starts zeroed, so a missing item gives an empty string and fails the comparison
// instead of returning garbage.
std::wstring ItemText(HMENU menu, UINT item, UINT by) {
    wchar_t text[256] = {};
    GetMenuStringW(menu, item, text, 256, by);
    return text;
}

TEST_F(TrayMenuTest, EveryItemHasItsTextAndTheSubmenuStaysASubmenu) {
    const struct {
        UINT id;
        const wchar_t* text;
    } items[] = {
        {ID_MENU_START, L"启动ZRB(&S)"},
        {ID_MENU_STOP, L"停止ZRB(&T)"},
        {ID_MENU_RESTART, L"重启ZRB(&R)"},
        {ID_MENU_START_APACHE, L"单独启动 Apache"},
        {ID_MENU_STOP_APACHE, L"单独停止 Apache"},
        {ID_MENU_START_MYSQL, L"单独启动 MySQL"},
        {ID_MENU_STOP_MYSQL, L"单独停止 MySQL"},
        {ID_MENU_KILL, L"强行终止 Apache/MySQL(&K)"},
        {ID_MENU_OPTIONS, L"设置选项(&O)..."},
        {ID_MENU_EXIT, L"退出(&X)"},
        {ID_OPEN_WEBSITE, L"网站"},
        {ID_OPEN_DOCUMENT_ROOT, L"网站根目录"},
        {ID_OPEN_INSTALL_FOLDER, L"安装文件夹"},
        {ID_OPEN_APACHE_CONFIG, L"Apache 配置文件"},
        {ID_OPEN_APACHE_LOG, L"Apache 错误日志"},
        {ID_OPEN_PHP_INI, L"PHP 配置文件"},
        {ID_OPEN_MYSQL_CONFIG, L"MySQL 配置文件"},
        {ID_OPEN_MYSQL_LOG, L"MySQL 错误日志"},
    };
    for (const auto& item : items) EXPECT_EQ(ItemText(TrayMenu(), item.id, MF_BYCOMMAND), item.text) << item.id;

    HMENU popup = Popup();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(GetMenuItemCount(popup), 10);
    EXPECT_EQ(ItemText(popup, 3, MF_BYPOSITION), L"Apache/MySQL 控制");
    HMENU submenu = GetSubMenu(popup, 3);
    ASSERT_NE(submenu, nullptr) << "the entry at position 3 no longer opens the submenu";
    ASSERT_EQ(GetMenuItemCount(submenu), 4);
    // Relies on the four command IDs being consecutive and in menu order; renumbering them in the
    // resources breaks this.
    for (int i = 0; i < 4; i++) EXPECT_EQ(GetMenuItemID(submenu, i), static_cast<UINT>(ID_MENU_START_APACHE + i));
    // The open submenu right after it: three items, a separator, five files.
    EXPECT_EQ(ItemText(popup, 4, MF_BYPOSITION), L"打开(&P)");
    HMENU open = GetSubMenu(popup, 4);
    ASSERT_NE(open, nullptr) << "the entry at position 4 does not open the open submenu";
    ASSERT_EQ(GetMenuItemCount(open), 9);
    EXPECT_TRUE(GetMenuState(open, 3, MF_BYPOSITION) & MF_SEPARATOR);
    for (int i = 0; i < 9; i++) {
        if (i == 3) continue;
        // The separator at position 3 has no ID in the sequence, so later positions shift back by
        // one: position 4 holds ID_OPEN_WEBSITE + 3, position 8 holds ID_OPEN_WEBSITE + 7.
        EXPECT_EQ(GetMenuItemID(open, i), static_cast<UINT>(ID_OPEN_WEBSITE + i - (i > 3 ? 1 : 0)));
    }
    EXPECT_TRUE(GetMenuState(popup, 5, MF_BYPOSITION) & MF_SEPARATOR);
    EXPECT_TRUE(GetMenuState(popup, 8, MF_BYPOSITION) & MF_SEPARATOR);
    EXPECT_EQ(GetMenuItemID(popup, 6), static_cast<UINT>(ID_MENU_KILL));
    EXPECT_EQ(GetMenuItemID(popup, 7), static_cast<UINT>(ID_MENU_OPTIONS));
    EXPECT_EQ(GetMenuItemID(popup, 9), static_cast<UINT>(ID_MENU_EXIT));
}

// The same template in English: every text from the English table, the submenus in place.
TEST_F(TrayMenuTest, InEnglishEveryItemHasItsEnglishText) {
    DestroyMenu(TrayMenu());
    SetTextLanguage(kEnglishTexts);
    LoadTrayMenu();
    SetTextLanguage(kChineseTexts);
    const struct {
        UINT id;
        const wchar_t* text;
    } items[] = {
        {ID_MENU_START, L"&Start all"},
        {ID_MENU_STOP, L"S&top all"},
        {ID_MENU_RESTART, L"&Restart all"},
        {ID_MENU_START_APACHE, L"Start Apache"},
        {ID_MENU_STOP_APACHE, L"Stop Apache"},
        {ID_MENU_START_MYSQL, L"Start MySQL"},
        {ID_MENU_STOP_MYSQL, L"Stop MySQL"},
        {ID_MENU_KILL, L"&Kill Apache/MySQL"},
        {ID_MENU_OPTIONS, L"&Options..."},
        {ID_MENU_EXIT, L"E&xit"},
        {ID_OPEN_WEBSITE, L"Website"},
        {ID_OPEN_DOCUMENT_ROOT, L"Web root"},
        {ID_OPEN_INSTALL_FOLDER, L"Install folder"},
        {ID_OPEN_APACHE_CONFIG, L"Apache configuration"},
        {ID_OPEN_APACHE_LOG, L"Apache error log"},
        {ID_OPEN_PHP_INI, L"PHP configuration"},
        {ID_OPEN_MYSQL_CONFIG, L"MySQL configuration"},
        {ID_OPEN_MYSQL_LOG, L"MySQL error log"},
    };
    for (const auto& item : items)
        EXPECT_EQ(ItemText(TrayMenu(), item.id, MF_BYCOMMAND), item.text) << item.id;
    HMENU popup = Popup();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(GetMenuItemCount(popup), 10);
    EXPECT_EQ(ItemText(popup, 3, MF_BYPOSITION), L"Apache/MySQL");
    EXPECT_NE(GetSubMenu(popup, 3), nullptr);
    EXPECT_EQ(ItemText(popup, 4, MF_BYPOSITION), L"O&pen");
    EXPECT_NE(GetSubMenu(popup, 4), nullptr);
}

TEST_F(TrayMenuTest, ItemStatesFollowTheRunningServersAndADismissedMenuRunsNothing) {
    fixture::TempDir dir(L"menu");
    fixture::StandinGuard guard(dir.Path());
    const std::wstring httpd = fixture::InstallStandin(dir.Path() + L"apache\\", L"httpd.exe");
    const std::wstring mysqld = fixture::InstallStandin(dir.Path() + L"mysql\\", L"mysqld.exe");
    lstrcpyW(Settings.ApacheImagePath, httpd.c_str());
    lstrcpyW(Settings.MySQLImagePath, mysqld.c_str());

    // Start needs a configured server and none running, and Restart and the control submenu need a
    // configured one. The stop items follow the running processes alone, so an unconfigured MySQL
    // that runs still gives T and M. With both configured and only Apache running, S is grey, A
    // can stop Apache and m can start MySQL.
    const struct {
        const char* name;
        int apacheEnabled, mysqlEnabled;
        bool apacheRuns, mysqlRuns;
        const char* enabled;
    } cases[] = {
        {"nothing configured, nothing running", 0, 0, false, false, ""},
        {"only Apache configured", 1, 0, false, false, "SRCa"},
        {"both configured, Apache running", 1, 1, true, false, "TRCAm"},
        {"MySQL running but not configured", 0, 0, false, true, "TM"},
        {"both running", 1, 1, true, true, "TRCAM"},
    };
    for (const auto& c : cases) {
        // Servers left from the previous case would count as running in this one.
        guard.EndAll();
        Settings.ApacheEnabled = c.apacheEnabled;
        Settings.MySQLEnabled = c.mysqlEnabled;
        DWORD apache = c.apacheRuns ? guard.Start(httpd) : 0;
        DWORD mysql = c.mysqlRuns ? guard.Start(mysqld) : 0;
        ASSERT_EQ(apache != 0, c.apacheRuns) << c.name << ": " << guard.Failures();
        ASSERT_EQ(mysql != 0, c.mysqlRuns) << c.name << ": " << guard.Failures();
        {
            // Must exist before the click: OnTrayNotify returns only once the menu is closed, and
            // nothing else would close it.
            fixture::UiWatcher watcher([](HWND menu) { driver::DismissMenu(menu); });
            EXPECT_EQ(OnTrayNotify(window_, 0, WM_RBUTTONUP), 0);
            EXPECT_EQ(watcher.MenusSeen(), 1) << c.name;
        }
        EXPECT_EQ(EnabledTargets(), c.enabled) << c.name;
        EXPECT_EQ(MenuReady, 1);
        // Dismissed: nothing was started or stopped.
        if (apache) {
            EXPECT_TRUE(fixture::IsRunning(apache)) << c.name;
        }
        if (mysql) {
            EXPECT_TRUE(fixture::IsRunning(mysql)) << c.name;
        }
        // Apache is a parent and its child.
        EXPECT_EQ(fixture::ProcessesUnder(dir.Path()).size(), (apache ? 2u : 0u) + (mysql ? 1u : 0u)) << c.name;
    }
}

TEST_F(TrayMenuTest, OpenItemsAreGreyWhileTheirTargetIsUnknownOrMissing) {
    fixture::TempDir dir(L"open");
    const std::wstring root = dir.Path();
    ASSERT_TRUE(fixture::MakeDirs(root + L"apache\\conf\\"));
    ASSERT_TRUE(fixture::MakeDirs(root + L"apache\\htdocs\\"));
    ASSERT_TRUE(fixture::MakeDirs(root + L"mysql\\data\\"));
    lstrcpyW(Settings.ApacheImagePath, (root + L"apache\\bin\\httpd.exe").c_str());
    lstrcpyW(Settings.MySQLImagePath, (root + L"mysql\\bin\\mysqld.exe").c_str());
    SetInstallDir(root.c_str());
    Settings.AutoOpen[0] = 0;

    // "W D I c a p m e": website, web root, install folder, then the files, once the reading
    // beside the window's thread has seen them.
    auto enabled = [&]() {
        RefreshOpenMenu(Settings);
        EXPECT_TRUE(WaitForOpenMenuRead(kWait));
        fixture::UiWatcher watcher([](HWND menu) { driver::DismissMenu(menu); });
        EXPECT_EQ(OnTrayNotify(window_, 0, WM_RBUTTONUP), 0);
        std::string s;
        const char letters[] = "WDIcapme";
        for (int i = 0; i < 8; i++)
            if (!(GetMenuState(Popup(), ID_OPEN_WEBSITE + i, MF_BYCOMMAND) & (MF_GRAYED | MF_DISABLED))) s += letters[i];
        return s;
    };
    const struct {
        const char* name;
        int apacheEnabled, mysqlEnabled;
        const char* conf;  // null: no httpd.conf
        bool logs;  // the error logs and php.ini exist
        const char* enabled;
    } cases[] = {
        {"nothing configured", 0, 0, "Listen 80\n", true, "I"},
        {"no configuration files", 1, 1, nullptr, false, "I"},
        {"a site without its files", 1, 1, "Listen 8080\nDocumentRoot htdocs\nPHPIniDir ../php\n", false, "WDIc"},
        {"everything there", 1, 1, "Listen 8080\nDocumentRoot htdocs\nPHPIniDir ../php\n", true, "WDIcapme"},
        {"a web root that is a file", 1, 0, "DocumentRoot logs/error.log\n", true, "Ica"},
        // Offered, and shown in Notepad: a program where a log was named, a folder where a file was.
        {"an error log that is a program", 1, 0, "ErrorLog logs/evil.exe.\nPHPIniDir ../phpdir\n", true, "Icap"},
    };
    for (const auto& c : cases) {
        Settings.ApacheEnabled = c.apacheEnabled;
        Settings.MySQLEnabled = c.mysqlEnabled;
        const std::wstring conf = root + L"apache\\conf\\httpd.conf";
        DeleteFileW(conf.c_str());
        if (c.conf) {
            ASSERT_TRUE(fixture::WriteBytes(conf, c.conf));
        }
        for (const wchar_t* file : {L"apache\\logs\\error.log", L"php\\php.ini", L"mysql\\my.ini",
                                    L"mysql\\data\\DEVBOX.err"})
            DeleteFileW((root + file).c_str());
        if (c.logs) {
            ASSERT_TRUE(fixture::MakeDirs(root + L"apache\\logs\\"));
            ASSERT_TRUE(fixture::MakeDirs(root + L"phpdir\\php.ini\\"));
            ASSERT_TRUE(fixture::WriteBytes(root + L"apache\\logs\\evil.exe", "MZ"));
            ASSERT_TRUE(fixture::MakeDirs(root + L"php\\"));
            ASSERT_TRUE(fixture::WriteBytes(root + L"apache\\logs\\error.log", "x"));
            ASSERT_TRUE(fixture::WriteBytes(root + L"php\\php.ini", "x"));
            ASSERT_TRUE(fixture::WriteBytes(root + L"mysql\\my.ini", "[mysqld]\nlog-error=mysql.err\n"));
            ASSERT_TRUE(fixture::WriteBytes(root + L"mysql\\data\\mysql.err", "x"));
        }
        EXPECT_EQ(enabled(), c.enabled) << c.name;
    }
}

// The menu shows what the last reading found; a chosen item's target is looked at again when it
// is opened, and one that has gone since opens nothing and is grey at the next showing.
TEST_F(TrayMenuTest, AnOpenItemWhoseFileHasGoneOpensNothingAndTurnsGrey) {
    fixture::TempDir dir(L"opengone");
    const std::wstring root = dir.Path();
    ASSERT_TRUE(fixture::MakeDirs(root + L"apache\\conf\\"));
    ASSERT_TRUE(fixture::MakeDirs(root + L"apache\\logs\\"));
    ASSERT_TRUE(fixture::WriteBytes(root + L"apache\\conf\\httpd.conf", "ErrorLog logs/gone.log\n"));
    const std::wstring log = root + L"apache\\logs\\gone.log";
    ASSERT_TRUE(fixture::WriteBytes(log, "x"));
    lstrcpyW(Settings.ApacheImagePath, (root + L"apache\\bin\\httpd.exe").c_str());
    Settings.ApacheEnabled = 1;
    SetInstallDir(root.c_str());
    auto logOffered = [&] {
        PrepareOpenMenu(Popup());
        return !(GetMenuState(Popup(), ID_OPEN_APACHE_LOG, MF_BYCOMMAND) & (MF_GRAYED | MF_DISABLED));
    };
    RefreshOpenMenu(Settings);
    ASSERT_TRUE(WaitForOpenMenuRead(kWait));
    ASSERT_TRUE(logOffered());

    // Gone after the reading: still offered until it is chosen, which finds it gone.
    ASSERT_TRUE(DeleteFileW(log.c_str()));
    EXPECT_TRUE(logOffered()) << "the showing looked at the disk";
    EXPECT_TRUE(RunOpenCommand(ID_OPEN_APACHE_LOG));
    EXPECT_TRUE(fixture::WaitUntil([&] { return !logOffered(); }, kWait)) << "the item stayed offered";
    // Nothing else changes until the next reading.
    EXPECT_FALSE(GetMenuState(Popup(), ID_OPEN_APACHE_CONFIG, MF_BYCOMMAND) & MF_GRAYED);

    // Back, and read again: offered again.
    ASSERT_TRUE(fixture::WriteBytes(log, "y"));
    RefreshOpenMenu(Settings);
    ASSERT_TRUE(WaitForOpenMenuRead(kWait));
    EXPECT_TRUE(logOffered());
}

TEST_F(TrayMenuTest, OnlyAButtonReleaseOpensTheMenu) {
    fixture::UiWatcher watcher([](HWND menu) { driver::DismissMenu(menu); });
    for (UINT message : {WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_LBUTTONDBLCLK, WM_RBUTTONDBLCLK,
                         WM_CONTEXTMENU}) {
        EXPECT_EQ(OnTrayNotify(window_, 0, message), 1) << message;
        EXPECT_EQ(MenuReady, 1);
    }
    // Gives a menu that opened by mistake time to be seen before the count is checked.
    Sleep(300);
    EXPECT_EQ(watcher.MenusSeen(), 0);
    EXPECT_EQ(OnTrayNotify(window_, 0, WM_LBUTTONUP), 0);
    EXPECT_EQ(watcher.MenusSeen(), 1);
}

TEST_F(TrayMenuTest, ASecondClickWhileTheMenuIsOpenOpensNoSecondMenu) {
    // Stays -1 if the handler never ran, which can't be mistaken for a count of menus.
    int menusWhileNested = -1;
    fixture::UiWatcher watcher([&](HWND menu) {
        // Posted, not sent: if a second menu did open, a sent message would not return until that
        // menu closed, and the handler could neither count nor dismiss. #32768 is the window class
        // of menus.
        PostMessageW(window_, driver::kTrayNotify, 0, WM_RBUTTONUP);
        fixture::WaitUntil([] { return !gNestedResults.empty(); }, kWait);
        Sleep(200);
        menusWhileNested = static_cast<int>(fixture::WindowsOfProcess(GetCurrentProcessId(), L"#32768").size());
        driver::DismissMenu(menu);
    });
    EXPECT_EQ(OnTrayNotify(window_, 0, WM_RBUTTONUP), 0);
    // The refused click also returns 0, so the result alone does not tell whether a menu opened;
    // the window count does.
    EXPECT_EQ(gNestedResults, std::vector<int>{0});
    EXPECT_EQ(menusWhileNested, 1);
    EXPECT_EQ(MenuReady, 1);
}

// A command runs on the worker; its box is shown by the window's thread, and the menu still
// opens during it: its first line (grey) says what is under way, the items that would collide
// with the command are grey, and Options and Exit stay. After the command the menu is whole again.
TEST_F(TrayMenuTest, AClickWhileACommandsBoxIsOpenOpensTheMenuWithTheCollidingItemsGrey) {
    fixture::TempDir dir(L"menubusy");
    fixture::StandinGuard guard(dir.Path());
    const std::wstring httpd = fixture::InstallStandin(dir.Path() + L"apache\\", L"httpd.exe");
    ASSERT_TRUE(fixture::SetStandinMode(httpd, L"noevent"));
    Settings.ApacheEnabled = 1;
    fixture::SetText(Settings.ApacheFilename, httpd);
    fixture::SetText(Settings.ApacheImagePath, httpd);
    // The folder a server starts in.
    SetInstallDir(dir.Path().c_str());
    fixture::ProgramWindow program;
    ASSERT_TRUE(program.Started());
    // Started outside the program: a stop waits its 5 s for the event of such a server (one that
    // the program launched would be waited for as long as it starts, up to a minute).
    const DWORD pid = guard.Start(httpd);
    ASSERT_NE(pid, 0u) << guard.Failures();
    ASSERT_NE(fixture::WaitForStandinReady(httpd, pid).pid, 0u);

    std::vector<fixture::SeenBox> boxes;
    std::wstring firstLine;
    UINT firstState = 0;
    std::string enabledDuringBox;
    fixture::UiWatcher::Handlers handlers;
    handlers.onDialog = [&](HWND box) {
        boxes.push_back({fixture::TextOf(box), fixture::BoxTextOf(box)});
        POINT at = {};
        GetCursorPos(&at);
        PostMessageW(program.Get(), driver::kTrayNotify, MAKEWPARAM(at.x, at.y), WM_LBUTTONUP);
        HWND menu = fixture::WaitForWindowOfProcess(GetCurrentProcessId(), L"#32768", kWait);
        if (menu) {
            HMENU popup = Popup();
            firstLine = ItemText(popup, 0, MF_BYPOSITION);
            firstState = GetMenuState(popup, 0, MF_BYPOSITION);
            const struct {
                UINT id;
                char letter;
            } items[] = {{ID_MENU_START, 'S'},        {ID_MENU_STOP, 'T'},        {ID_MENU_RESTART, 'R'},
                         {ID_MENU_START_APACHE, 'a'}, {ID_MENU_STOP_APACHE, 'A'}, {ID_MENU_KILL, 'K'},
                         {ID_MENU_OPTIONS, 'O'},      {ID_MENU_EXIT, 'X'}};
            for (const auto& item : items) {
                if (!(GetMenuState(popup, item.id, MF_BYCOMMAND) & (MF_GRAYED | MF_DISABLED)))
                    enabledDuringBox += item.letter;
            }
            driver::DismissMenu(menu);
            driver::WaitForMenuClosed(GetCurrentProcessId(), kWait);
        }
        fixture::ClickButton(box, IDOK);
        return true;
    };
    {
        fixture::UiWatcher watcher(handlers);
        RunMenuCommand(program.Get(), ID_MENU_STOP_APACHE);
        EXPECT_TRUE(fixture::PumpUntilCommandsDone(60000));
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.rfind(L"一般性错误。", 0), 0u) << fixture::Narrow(boxes[0].text);
    EXPECT_EQ(firstLine, L"正在停止 Apache...");
    EXPECT_TRUE(firstState & MF_GRAYED);
    EXPECT_EQ(enabledDuringBox, "OX");
    EXPECT_TRUE(fixture::WaitForExit(pid, kWait)) << "the stop did not go on after its box";
    EXPECT_EQ(GetMenuItemCount(Popup()), 10) << "the busy line stayed";
    EXPECT_EQ(MenuReady, 1);
}

}  // namespace
