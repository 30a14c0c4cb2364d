#include <string>
#include <vector>

#include "app/runtime_state.h"
#include "config/settings.h"
#include "servers/launch.h"
#include "shell/main_window.h"
#include "shell/server_events.h"
#include "shell/tray_icon.h"
#include "shell/tray_menu.h"
#include "support/driver.h"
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
    EXPECT_EQ(ShownTrayNoticeCount(), 0u);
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
    OnTrayNotify(window_, WM_RBUTTONUP);
    ExpectShown(Dot::Some, L"Zorbel: Apache 已停止, MySQL 运行中");
}

TEST_F(TrayState, DuringAStopTheIconIsBusyAndTheTipSaysWhatIsBeingDone) {
    // Apache ignores its event, so its stop waits out its full time while the icon is read.
    ASSERT_TRUE(fixture::SetStandinMode(httpd_, L"ignore"));
    RunServerStep(StepStartApache);
    RunServerStep(StepStartMySQL);
    RefreshTrayState();
    ExpectShown(Dot::All, L"Zorbel: Apache 运行中, MySQL 运行中");

    Dot dotDuring = Dot::None;
    std::wstring tipDuring;
    bool stillStopping = false;
    {
        fixture::UiWatcher watcher([&](HWND menu) {
            driver::ChooseByMnemonic(menu, L't');
            // On this thread, while the program's thread waits inside the stop.
            dotDuring = tray::WaitForDot(Dot::Busy, kWait);
            tray::WaitForTip(L"Zorbel: 正在停止 Apache...", kWait, &tipDuring);
            stillStopping = MenuReady == 0;
        });
        OnTrayNotify(window_, WM_RBUTTONUP);
    }
    EXPECT_EQ(dotDuring, Dot::Busy) << tray::DotName(dotDuring);
    EXPECT_EQ(tipDuring, L"Zorbel: 正在停止 Apache...") << fixture::Narrow(tipDuring);
    EXPECT_TRUE(stillStopping) << "the icon was read after the stop had ended";
    ExpectShown(Dot::Stopped, L"Zorbel: Apache 已停止, MySQL 已停止");
    EXPECT_EQ(ShownTrayNoticeCount(), 0u);
}

TEST_F(TrayState, NoNoticeForAStopOrTheExit) {
    ChooseFromMenu(L's');
    ExpectShown(Dot::All, L"Zorbel: Apache 运行中, MySQL 运行中");
    ChooseFromMenu(L't');
    Pump(1500);  // every watch message that the stop could have caused has arrived
    EXPECT_EQ(ShownTrayNoticeCount(), 0u) << fixture::Narrow(ShownTrayNotice());
    EXPECT_TRUE(tray::BalloonTexts().empty());

    ChooseFromMenu(L's');
    ExpectShown(Dot::All, L"Zorbel: Apache 运行中, MySQL 运行中");
    {
        fixture::UiWatcher boxes(IDYES);
        ChooseFromMenu(L'k');  // forced termination, confirmed
    }
    Pump(1500);
    EXPECT_EQ(ShownTrayNoticeCount(), 0u) << fixture::Narrow(ShownTrayNotice());
    EXPECT_TRUE(fixture::ProcessesUnder(dir_.Path()).empty());

    ChooseFromMenu(L's');
    ExpectShown(Dot::All, L"Zorbel: Apache 运行中, MySQL 运行中");
    {
        fixture::UiWatcher boxes(IDYES);
        ChooseFromMenu(L'x');  // 退出: icon removed, both stopped
        EXPECT_TRUE(boxes.Seen().empty());
    }
    Pump(1500);
    EXPECT_EQ(ShownTrayNoticeCount(), 0u) << fixture::Narrow(ShownTrayNotice());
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
        int step;
        std::wstring apache, apacheArgs, mysql;
        std::wstring head;
    } cases[] = {
        {"missing executable", StepStartApache, dir_.Path() + L"missing-httpd.exe", L"", mysqld_,
         L"启动 Apache 失败。\n\nCODE: 2 - "},
        {"a file that is no program", StepStartMySQL, httpd_, L"", textFile, L"启动 MySQL 失败。\n\nCODE: 193 - "},
        {"command line too long", StepStartApache, httpd_, std::wstring(300, L'a'), mysqld_,
         L"启动 Apache 失败。\n\nCODE: 206 - "},
    };
    for (const auto& c : cases) {
        ConfigureApache(c.apache, c.apacheArgs);
        ConfigureMySQL(c.mysql);
        fixture::UiWatcher boxes(IDOK);
        RunServerStep(c.step);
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
    for (int step : {StepStopApache, StepStopMySQL}) {
        RunServerStep(step == StepStopApache ? StepStartApache : StepStartMySQL);
        const DWORD pid = (step == StepStopApache ? RuntimeState.ApacheProcess : RuntimeState.MySQLProcess).ProcessId;
        ASSERT_NE(pid, 0u);
        fixture::UiWatcher boxes(IDOK);
        RunServerStep(step);
        std::vector<fixture::SeenBox> seen = boxes.Seen();
        ASSERT_EQ(seen.size(), 1u) << step;
        EXPECT_EQ(seen[0].caption, L"Error");
        EXPECT_EQ(seen[0].text.rfind(L"一般性错误。\n\nCODE: 2 - ", 0), 0u) << fixture::Narrow(seen[0].text);
        // The wait and the kill scan come after the box.
        EXPECT_TRUE(fixture::WaitForExit(pid, kWait));
    }
}

}  // namespace
