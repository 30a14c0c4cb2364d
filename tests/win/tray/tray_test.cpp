#include <string>

#include "platform/win.h"

#include <shellapi.h>
#include <vector>

#include "config/settings.h"
#include "servers/server.h"
#include "shell/app/main_window.h"
#include "shell/notices/server_notices.h"
#include "shell/tray/tray_icon.h"
#include "shell/tray/tray_menu.h"
#include "shell/tray/tray_rules.h"
#include "support/driver.h"
#include "support/program_state.h"
#include "support/watcher.h"
#include "tray_fixture.h"

namespace {

using tray::Dot;

const DWORD kWait = 10000;

class TrayState : public TrayFixture {};

TEST_F(TrayState, IconAndTipFollowStartsAndStopsOfBothAndOfEachAlone) {
    ExpectShown(Dot::Stopped, L"Zorbel: Apache 已停止, MySQL 已停止");

    ChooseFromMenu(L's');  // 启动ZRB
    ASSERT_EQ(fixture::ProcessesUnder(dir_.Path()).size(), 2u);
    ExpectShown(Dot::All, L"Zorbel: Apache 运行中, MySQL 运行中");

    ChooseFromSubmenu(3);  // 单独停止 MySQL
    ExpectShown(Dot::Some, L"Zorbel: Apache 运行中, MySQL 已停止");

    ChooseFromSubmenu(1);  // 单独停止 Apache
    ExpectShown(Dot::Stopped, L"Zorbel: Apache 已停止, MySQL 已停止");

    ChooseFromSubmenu(2);  // 单独启动 MySQL
    ExpectShown(Dot::Some, L"Zorbel: Apache 已停止, MySQL 运行中");

    ChooseFromMenu(L't');  // 停止ZRB
    ExpectShown(Dot::Stopped, L"Zorbel: Apache 已停止, MySQL 已停止");
    EXPECT_EQ(AppTrayIcon().ShownNoticeCount(), 0u);
}

TEST_F(TrayState, OneServerConfiguredAloneIsAllThatRuns) {
    ConfigureMySQL(L"");
    ChooseFromSubmenu(0);  // 单独启动 Apache
    ExpectShown(Dot::All, L"Zorbel: Apache 运行中, MySQL 未设置");
    ChooseFromMenu(L't');
    ExpectShown(Dot::Stopped, L"Zorbel: Apache 已停止, MySQL 未设置");
}

TEST_F(TrayState, AServerStartedOutsideTheProgramShowsAtTheNextMenuOpening) {
    ExpectShown(Dot::Stopped, L"Zorbel: Apache 已停止, MySQL 已停止");
    ASSERT_NE(guard_.Start(mysqld_), 0u) << guard_.Failures();
    fixture::UiWatcher watcher([](HWND menu) { driver::DismissMenu(menu); });
    Click();
    ExpectShown(Dot::Some, L"Zorbel: Apache 已停止, MySQL 运行中");
}

TEST_F(TrayState, DuringAStopTheIconIsBusyAndTheTipSaysWhatIsBeingDone) {
    // Apache ignores its event, so its stop waits out its full time while the icon is read.
    ASSERT_TRUE(fixture::SetStandinMode(httpd_, L"ignore"));
    Run(Command::StartApache);
    Run(Command::StartMySQL);
    ExpectShown(Dot::All, L"Zorbel: Apache 运行中, MySQL 运行中");

    {
        fixture::UiWatcher watcher([&](HWND menu) { driver::ChooseByMnemonic(menu, L't'); });
        Click();
    }
    // The menu has returned at once; the worker stops Apache while this thread shows.
    ASSERT_TRUE(fixture::PumpUntil([] { return AppTrayIcon().ShownState() == TrayBusy; }, kWait));
    const Dot dotDuring = tray::WaitForDot(Dot::Busy, kWait);
    std::wstring tipDuring;
    tray::WaitForTip(L"Zorbel: 正在停止 Apache...", kWait, &tipDuring);
    const bool stillStopping = CurrentActivity().Busy;
    EXPECT_EQ(dotDuring, Dot::Busy) << tray::DotName(dotDuring);
    EXPECT_EQ(tipDuring, L"Zorbel: 正在停止 Apache...") << fixture::Narrow(tipDuring);
    EXPECT_TRUE(stillStopping) << "the icon was read after the stop had ended";
    ASSERT_TRUE(fixture::PumpUntilCommandsDone(120000));
    ExpectShown(Dot::Stopped, L"Zorbel: Apache 已停止, MySQL 已停止");
    EXPECT_EQ(AppTrayIcon().ShownNoticeCount(), 0u);
}

TEST_F(TrayState, NoNoticeForAStopOrTheExit) {
    ChooseFromMenu(L's');
    ExpectShown(Dot::All, L"Zorbel: Apache 运行中, MySQL 运行中");
    ChooseFromMenu(L't');
    Pump(1500);  // every watch message that the stop could have caused has arrived
    EXPECT_EQ(AppTrayIcon().ShownNoticeCount(), 0u) << fixture::Narrow(AppTrayIcon().ShownNotice());
    EXPECT_TRUE(tray::BalloonTexts().empty());

    ChooseFromMenu(L's');
    ExpectShown(Dot::All, L"Zorbel: Apache 运行中, MySQL 运行中");
    {
        fixture::UiWatcher boxes(IDYES);
        ChooseFromMenu(L'k');  // forced termination, confirmed
    }
    Pump(1500);
    EXPECT_EQ(AppTrayIcon().ShownNoticeCount(), 0u) << fixture::Narrow(AppTrayIcon().ShownNotice());
    EXPECT_TRUE(fixture::ProcessesUnder(dir_.Path()).empty());

    ChooseFromMenu(L's');
    ExpectShown(Dot::All, L"Zorbel: Apache 运行中, MySQL 运行中");
    {
        fixture::UiWatcher boxes(IDYES);
        ChooseFromMenu(L'x');  // 退出: icon removed, both stopped
        EXPECT_TRUE(boxes.Seen().empty());
    }
    Pump(1500);
    EXPECT_EQ(AppTrayIcon().ShownNoticeCount(), 0u) << fixture::Narrow(AppTrayIcon().ShownNotice());
    EXPECT_TRUE(fixture::ProcessesUnder(dir_.Path()).empty());
    EXPECT_TRUE(fixture::WaitUntil([] { return tray::IconWindows().empty(); }, kWait));
    EXPECT_TRUE(tray::BalloonTexts().empty());
}

// The error boxes of the servers' steps are the shell's: shown right after the launch or the
// signal that failed, with the failure's code and the system's text for it.
TEST_F(TrayState, AFailedStartShowsTheServersErrorBoxWithTheCode) {
    const std::wstring textFile = dir_.Path() + L"text\\mysqld.exe";
    ASSERT_TRUE(fixture::MakeDirs(dir_.Path() + L"text\\"));
    ASSERT_TRUE(fixture::WriteBytes(textFile, "This is a text file, not a program.\r\n"));
    const struct {
        const char* name;
        Command step;
        std::wstring apache, apacheArgs, mysql;
        std::wstring head;
    } cases[] = {
        {"missing executable", Command::StartApache, dir_.Path() + L"missing-httpd.exe", L"", mysqld_,
         L"启动 Apache 失败。\n\nCODE: 2 - "},
        {"a file that is no program", Command::StartMySQL, httpd_, L"", textFile, L"启动 MySQL 失败。\n\nCODE: 193 - "},
        {"command line too long", Command::StartApache, httpd_, std::wstring(300, L'a'), mysqld_,
         L"启动 Apache 失败。\n\nCODE: 206 - "},
    };
    for (const auto& c : cases) {
        ConfigureApache(c.apache, c.apacheArgs);
        ConfigureMySQL(c.mysql);
        fixture::UiWatcher boxes(IDOK);
        Run(c.step);
        std::vector<fixture::SeenBox> seen = boxes.Seen();
        ASSERT_EQ(seen.size(), 1u) << c.name;
        EXPECT_EQ(seen[0].caption, L"Error") << c.name;
        EXPECT_EQ(seen[0].text.rfind(c.head, 0), 0u) << c.name << ": " << fixture::Narrow(seen[0].text);
        EXPECT_GT(seen[0].text.size(), c.head.size()) << c.name << ": the system's text is missing";
        EXPECT_TRUE(fixture::ProcessesUnder(dir_.Path()).empty()) << c.name;
    }
}

TEST_F(TrayState, AStopOfAServerWithoutItsEventShowsTheGeneralErrorAndStillEndsIt) {
    ASSERT_TRUE(fixture::SetStandinMode(httpd_, L"noevent"));
    ASSERT_TRUE(fixture::SetStandinMode(mysqld_, L"noevent"));
    for (Command step : {Command::StopApache, Command::StopMySQL}) {
        const bool apache = step == Command::StopApache;
        // Started outside the program, as after a restart of it: a server that it launched would
        // be waited for as long as it starts, up to a minute after its launch.
        const DWORD pid = guard_.Start(apache ? httpd_ : mysqld_);
        ASSERT_NE(pid, 0u) << guard_.Failures();
        fixture::UiWatcher boxes(IDOK);
        Run(step);
        std::vector<fixture::SeenBox> seen = boxes.Seen();
        ASSERT_EQ(seen.size(), 1u) << apache;
        EXPECT_EQ(seen[0].caption, L"Error");
        EXPECT_EQ(seen[0].text.rfind(L"一般性错误。\n\nCODE: 2 - ", 0), 0u) << fixture::Narrow(seen[0].text);
        // The wait and the kill scan come after the box.
        EXPECT_TRUE(fixture::WaitForExit(pid, kWait));
    }
}

// The options change the executable while Apache runs from the old one: the server keeps the
// path it runs from, so the menu shows it running, Stop tells it through its event and nothing of
// it is left; the next start uses the new path.
TEST_F(TrayState, AnOptionsChangeWhileApacheRunsLeavesItsStopIntact) {
    ConfigureMySQL(L"");
    Run(Command::StartApache);
    const DWORD pid = ServerOf(ServerId::Apache).ProcessId();
    ASSERT_NE(fixture::WaitForStandinReady(httpd_, pid).pid, 0u);
    const std::wstring moved = fixture::InstallStandin(dir_.Path() + L"apache2\\", L"httpd.exe");
    ASSERT_FALSE(moved.empty());
    ConfigureApache(moved);  // as the options dialog's OK leaves Settings after the reload

    fixture::UiWatcher dismiss([](HWND menu) { driver::DismissMenu(menu); });
    Click();
    ExpectShown(Dot::All, L"Zorbel: Apache 运行中, MySQL 未设置");
    {
        fixture::UiWatcher boxes(IDOK);
        Run(Command::StopApache);
        EXPECT_TRUE(boxes.Seen().empty());
    }
    const fixture::StandinStart server = fixture::StandinServer(httpd_, pid);
    EXPECT_EQ(server.events.size(), 1u) << "the running Apache was not told";
    EXPECT_TRUE(server.clean) << "the running Apache was ended by force";
    EXPECT_TRUE(fixture::ProcessesOf(httpd_).empty()) << "the old Apache was left without its owner";
    ExpectShown(Dot::Stopped, L"Zorbel: Apache 已停止, MySQL 未设置");

    Run(Command::StartApache);
    EXPECT_TRUE(fixture::WaitUntil([&] { return fixture::StandinStarts(moved).size() == 1; }, kWait))
        << "the next start did not use the new path";
    EXPECT_EQ(fixture::StandinStarts(httpd_).size(), 1u);
    Run(Command::StopApache);
}

// Started before the notification area exists (from the Startup folder at logon), the icon cannot
// be added; the program keeps running, and adds it when the notification area announces itself.
// Here the first add fails because an icon of the same window and id is there already.
TEST_F(TrayState, AnIconRefusedAtFirstComesWithTaskbarCreated) {
    AppTrayIcon().Remove(window_);
    ASSERT_TRUE(fixture::WaitUntil([] { return tray::IconWindows().empty(); }, kWait));
    NOTIFYICONDATAW squatter = {};
    squatter.cbSize = NOTIFYICONDATAW_V3_SIZE;
    squatter.hWnd = window_;
    squatter.uID = 0;
    squatter.uFlags = NIF_TIP;
    lstrcpyW(squatter.szTip, L"taken");
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &squatter));

    ShowTrayIconOrWait(window_);
    EXPECT_FALSE(AppTrayIcon().Shown()) << "the icon was added over another";
    fixture::PumpUntil([] { return false; }, 300);
    EXPECT_TRUE(IsWindow(window_));

    ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &squatter));
    SendMessageW(window_, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    EXPECT_TRUE(AppTrayIcon().Shown());
    ExpectShown(Dot::Stopped, L"Zorbel: Apache 已停止, MySQL 已停止");
    EXPECT_EQ(tray::IconWindows().size(), 1u);
}

// With the version 4 callbacks the keyboard opens the menu at the icon (the anchor the
// notification area gives), on its drop side; the mouse messages that come with a click open
// nothing by themselves (the click's own event does).
TEST_F(TrayState, TheKeyboardOpensTheMenuAtTheIconsAnchor) {
    ASSERT_TRUE(AppTrayIcon().UsesVersion4()) << "the notification area refused version 4";
    const POINT anchor = {300, 400};
    for (UINT event : {static_cast<UINT>(NIN_KEYSELECT), static_cast<UINT>(WM_CONTEXTMENU)}) {
        RECT shown = {};
        fixture::UiWatcher watcher([&](HWND menu) {
            GetWindowRect(menu, &shown);
            driver::DismissMenu(menu);
        });
        EXPECT_EQ(OnTrayNotify(window_, MAKEWPARAM(anchor.x, anchor.y), MAKELPARAM(event, 0)), 0);
        EXPECT_TRUE(fixture::WaitUntil([&] { return watcher.MenusSeen() == 1; }, kWait)) << event;
        EXPECT_EQ(shown.bottom, anchor.y) << event;
        const LONG side = GetSystemMetrics(SM_MENUDROPALIGNMENT) ? shown.right : shown.left;
        EXPECT_EQ(side, anchor.x) << event;
    }
    fixture::UiWatcher none([](HWND menu) { driver::DismissMenu(menu); });
    for (UINT message : {static_cast<UINT>(WM_LBUTTONUP), static_cast<UINT>(WM_RBUTTONUP)}) {
        EXPECT_EQ(OnTrayNotify(window_, 0, MAKELPARAM(message, 0)), 1) << message;
    }
    Sleep(300);
    EXPECT_EQ(none.MenusSeen(), 0);
}

}  // namespace
