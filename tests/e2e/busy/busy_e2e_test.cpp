// The real zorbel.exe answers while its worker runs a command: during a 20 s clean MySQL
// shutdown the menu opens at once and sent messages are answered; Exit then waits for the stop
// and leaves nothing running; a box that a command waits for (the start-up's, the exit's) does
// not stop the menu, stays until it is answered, and neither Exit nor the session's end leaves a
// server without its owner or starts one after it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/stops/stops_bundle.h"

using stops_e2e::Bundle;
using stops_e2e::kWait;

namespace {

const DWORD kCleanShutdownMs = 20000;
const DWORD kAnswerMs = 300;  // what a sent message may take while the worker waits

// Apache and a MySQL whose clean shutdown takes 20 s, both run at start-up.
void SetUpSlowMySQL(Bundle* bundle) {
    bundle->InstallApache(L"");
    bundle->InstallMySQL(L"mysqld.exe", L"mysql5 shutdown=" + std::to_wstring(kCleanShutdownMs));
    bundle->WriteOptions(L"ApacheFilename=%ZORBL%\\apache\\bin\\httpd.exe\r\n"
                         L"MySQLFilename=%ZORBL%\\mysql\\bin\\mysqld.exe\r\n"
                         L"AutoRunApache=true\r\nAutoRunMySQL=true\r\n");
}

// Apache's executable missing (its start fails with a box), MySQL there; both run at start-up.
void SetUpFailingApache(Bundle* bundle) {
    bundle->InstallApache(L"");
    bundle->InstallMySQL(L"mysqld.exe", L"mysql5");
    bundle->WriteOptions(L"ApacheFilename=%ZORBL%\\apache\\bin\\missing-httpd.exe\r\n"
                         L"MySQLFilename=%ZORBL%\\mysql\\bin\\mysqld.exe\r\n"
                         L"AutoRunApache=true\r\nAutoRunMySQL=true\r\n");
}

// How long the program takes to answer a sent message; kWait when it did not.
DWORD AnswerTime(HWND window) {
    const DWORD began = GetTickCount();
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, kAnswerMs * 10, &result)) return kWait;
    return GetTickCount() - began;
}

// The stop command has begun MySQL's clean shutdown: its event was set.
bool MySQLTold(const Bundle& bundle, DWORD mysql) {
    return fixture::WaitUntil([&] { return !fixture::StandinServer(bundle.Mysqld(), mysql).events.empty(); }, kWait);
}

// The program with both servers ready, and 停止ZRB chosen: Apache is stopped, and MySQL has been
// told and takes its 20 s.
struct SlowStop {
    DWORD apache = 0;
    DWORD mysql = 0;
    DWORD began = 0;  // GetTickCount() when the stop was chosen
};
void BeginSlowStop(Bundle* bundle, SlowStop* stop) {
    SetUpSlowMySQL(bundle);
    ASSERT_NO_FATAL_FAILURE(bundle->StartProgram());
    stop->apache = bundle->WaitReady(bundle->Httpd());
    stop->mysql = bundle->WaitReady(bundle->Mysqld());
    ASSERT_NE(stop->mysql, 0u);
    stop->began = GetTickCount();
    ASSERT_NO_FATAL_FAILURE(bundle->Choose(L't'));
    ASSERT_TRUE(MySQLTold(*bundle, stop->mysql));
}

TEST(Busy, DuringA20SecondMySQLStopTheMenuOpensAndMessagesAreAnsweredAndNothingComesUnasked) {
    Bundle bundle;
    SlowStop stop;
    ASSERT_NO_FATAL_FAILURE(BeginSlowStop(&bundle, &stop));
    const DWORD apache = stop.apache, mysql = stop.mysql, began = stop.began;
    ASSERT_TRUE(fixture::IsRunning(mysql));

    std::vector<DWORD> answers;
    for (int i = 0; i < 5; i++) {
        answers.push_back(AnswerTime(bundle.Window()));
        Sleep(200);
    }
    for (DWORD ms : answers) EXPECT_LT(ms, kAnswerMs) << "a sent message waited for the stop";
    // A click during the stop opens the menu at once; it is dismissed.
    const DWORD clicked = GetTickCount();
    HWND menu = driver::OpenTrayMenu(bundle.Window(), kWait);
    ASSERT_NE(menu, nullptr) << "no menu during the stop";
    EXPECT_LT(GetTickCount() - clicked, 3000u);
    EXPECT_TRUE(fixture::IsRunning(mysql)) << "the menu came only after the stop";
    driver::DismissMenu(menu);
    ASSERT_TRUE(driver::WaitForMenuClosed(bundle.Pid(), kWait));

    EXPECT_TRUE(bundle.WaitStopped());
    EXPECT_GE(GetTickCount() - began, kCleanShutdownMs - 500);
    bundle.ExpectCleanFinish(bundle.Httpd(), apache);
    bundle.ExpectCleanFinish(bundle.Mysqld(), mysql);
    // Nothing that was asked for during the stop comes back after it.
    Sleep(1500);
    EXPECT_EQ(driver::MenuWindowOf(bundle.Pid()), nullptr) << "a menu opened by itself";
    EXPECT_TRUE(bundle.Boxes().empty()) << "a box came by itself";
    EXPECT_EQ(bundle.Exit(), 0u);
}

TEST(Busy, ExitDuringA20SecondMySQLStopWaitsForItAndLeavesNothingRunning) {
    Bundle bundle;
    SlowStop stop;
    ASSERT_NO_FATAL_FAILURE(BeginSlowStop(&bundle, &stop));
    const DWORD apache = stop.apache, mysql = stop.mysql, began = stop.began;
    // Exit is there while the stop runs, and the program stays until the stop is done.
    ASSERT_NO_FATAL_FAILURE(bundle.Choose(L'x'));
    EXPECT_LT(AnswerTime(bundle.Window()), kAnswerMs);
    EXPECT_TRUE(fixture::IsRunning(bundle.Pid())) << "the program went before its stop";
    DWORD code = 99;
    ASSERT_TRUE(fixture::WaitForExit(bundle.Pid(), kWait, &code));
    EXPECT_EQ(code, 0u);
    EXPECT_GE(GetTickCount() - began, kCleanShutdownMs - 500) << "the stop was cut short";

    EXPECT_TRUE(fixture::ProcessesOf(bundle.Httpd()).empty());
    EXPECT_TRUE(fixture::ProcessesOf(bundle.Mysqld()).empty());
    bundle.ExpectCleanFinish(bundle.Httpd(), apache);
    bundle.ExpectCleanFinish(bundle.Mysqld(), mysql);
    EXPECT_EQ(fixture::StandinStarts(bundle.Mysqld()).size(), 1u);
}

// The auto-run's start of Apache fails: its box waits while the menu works. A start chosen then
// does nothing (启动ZRB is grey: the auto-run is still to start MySQL), and Exit chosen there
// waits for the box; after it nothing is started, and nothing is left running.
TEST(Busy, ExitAndAStartChosenDuringTheStartUpBoxLeaveNoServerWithoutItsOwner) {
    Bundle bundle;
    SetUpFailingApache(&bundle);
    ASSERT_NO_FATAL_FAILURE(bundle.StartProgram());
    HWND box = fixture::WaitForWindowOfProcess(bundle.Pid(), L"#32770", kWait);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(fixture::BoxTextOf(box).rfind(L"启动 Apache 失败。", 0), 0u) << fixture::Narrow(fixture::BoxTextOf(box));

    HWND menu = driver::OpenTrayMenu(bundle.Window(), kWait);
    ASSERT_NE(menu, nullptr) << "no menu during the start-up's box";
    driver::ChooseByMnemonic(menu, L's');  // grey: a disabled item's mnemonic does nothing
    Sleep(300);
    if (driver::MenuWindowOf(bundle.Pid())) driver::DismissMenu(menu);
    ASSERT_TRUE(driver::WaitForMenuClosed(bundle.Pid(), kWait));
    ASSERT_NO_FATAL_FAILURE(bundle.Choose(L'x'));
    Sleep(1000);
    EXPECT_TRUE(IsWindow(box)) << "the box went without an answer";
    EXPECT_TRUE(fixture::IsRunning(bundle.Pid())) << "the program went with its box open";
    EXPECT_TRUE(fixture::StandinStarts(bundle.Mysqld()).empty()) << "MySQL was started during the box";

    fixture::ClickButton(box, IDOK);
    DWORD code = 99;
    ASSERT_TRUE(fixture::WaitForExit(bundle.Pid(), kWait, &code));
    EXPECT_EQ(code, 0u);
    EXPECT_LE(fixture::StandinStarts(bundle.Mysqld()).size(), 1u) << "two mysqld were started";
    EXPECT_TRUE(fixture::ProcessesOf(bundle.Mysqld()).empty()) << "a MySQL was left without its owner";
}

// The session ends while the auto-run's start of Apache shows its box: the program ends within
// the message, and MySQL, still to be started, is never started.
TEST(Busy, SessionEndDuringAStartsBoxStartsNothingAfterIt) {
    Bundle bundle;
    SetUpFailingApache(&bundle);
    ASSERT_NO_FATAL_FAILURE(bundle.StartProgram());
    HWND box = fixture::WaitForWindowOfProcess(bundle.Pid(), L"#32770", kWait);
    ASSERT_NE(box, nullptr);

    DWORD_PTR result = 0;
    ASSERT_NE(SendMessageTimeoutW(bundle.Window(), WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL, kAnswerMs * 10,
                                  &result),
              0);
    EXPECT_EQ(result, static_cast<DWORD_PTR>(TRUE));
    ASSERT_NE(SendMessageTimeoutW(bundle.Window(), WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL, kWait,
                                  &result),
              0);
    DWORD code = 99;
    EXPECT_TRUE(fixture::WaitForExit(bundle.Pid(), kWait, &code));
    EXPECT_EQ(code, 0u);
    Sleep(1000);
    EXPECT_TRUE(fixture::StandinStarts(bundle.Mysqld()).empty()) << "MySQL was started after the session's end";
    EXPECT_TRUE(fixture::ProcessesOf(bundle.Mysqld()).empty());
}

// A box that a stop at exit needs (MySQL's event never appeared) stays until it is answered;
// the program ends after it, with both servers gone.
TEST(Busy, ABoxDuringTheExitStaysUntilAnswered) {
    Bundle bundle;
    bundle.InstallApache(L"");
    bundle.InstallMySQL(L"mysqld.exe", L"mysql5 noevent");
    bundle.WriteOptions(L"ApacheFilename=%ZORBL%\\apache\\bin\\httpd.exe\r\n"
                        L"MySQLFilename=%ZORBL%\\mysql\\bin\\mysqld.exe\r\n"
                        L"AutoRunApache=true\r\nAutoRunMySQL=true\r\n");
    ASSERT_NO_FATAL_FAILURE(bundle.StartProgram());
    const DWORD apache = bundle.WaitReady(bundle.Httpd());
    const DWORD mysql = bundle.WaitReady(bundle.Mysqld());
    ASSERT_NE(mysql, 0u);

    ASSERT_NO_FATAL_FAILURE(bundle.Choose(L'x'));
    HWND box = fixture::WaitForWindowOfProcess(bundle.Pid(), L"#32770", kWait);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(fixture::BoxTextOf(box).rfind(L"一般性错误。\n\nCODE: 2 - ", 0), 0u) << fixture::Narrow(fixture::BoxTextOf(box));
    Sleep(3000);
    EXPECT_TRUE(IsWindow(box)) << "the box closed by itself";
    EXPECT_TRUE(fixture::IsRunning(mysql)) << "the rest of the stop came before the answer";

    fixture::ClickButton(box, IDOK);
    DWORD code = 99;
    ASSERT_TRUE(fixture::WaitForExit(bundle.Pid(), kWait, &code));
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(fixture::WaitUntil([&] { return fixture::ProcessesOf(bundle.Mysqld()).empty(); }, kWait));
    bundle.ExpectCleanFinish(bundle.Httpd(), apache);
}

}  // namespace
