// The real zorbel.exe with a command's box and the options dialog open at the same time: the box
// of a stop whose MySQL has no shutdown event shows while the dialog is open, whichever came
// first, and its answer lets the stop go on at once, with the dialog still open. And the exit
// message that other programs send (WM_QUIT to the hidden window) ends Zorbel as its menu's Exit
// does: the servers stopped cleanly, the icon gone, exit code 0.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "e2e/stops/stops_bundle.h"
#include "resource.h"

using stops_e2e::Bundle;
using stops_e2e::kWait;

namespace {

const wchar_t kDialogCaption[] = L"Zorbel 选项";
const wchar_t kBoxCaption[] = L"Error";
const wchar_t kNoEventBoxText[] = L"一般性错误。\n\nCODE: 2 - ";  // MySQL's event never appeared
const DWORD kStopWaitMs = 5000;  // what a stop gives a server's event before its box

// The process's box or dialog with this caption, or null.
HWND WindowCaptioned(DWORD pid, const wchar_t* caption) {
    for (HWND w : fixture::WindowsOfProcess(pid, L"#32770"))
        if (fixture::TextOf(w) == caption) return w;
    return nullptr;
}
HWND WaitForCaptioned(DWORD pid, const wchar_t* caption, DWORD timeoutMs) {
    HWND found = nullptr;
    fixture::WaitUntil([&] { return (found = WindowCaptioned(pid, caption)) != nullptr; }, timeoutMs);
    return found;
}

// Apache and a MySQL 5.7 that never creates its shutdown event, both run at start-up and ready.
struct NoEventBundle {
    Bundle bundle;
    DWORD apache = 0;
    DWORD mysql = 0;
};
void StartNoEventBundle(NoEventBundle* b) {
    b->bundle.InstallApache(L"");
    b->bundle.InstallMySQL(L"mysqld.exe", L"mysql5 noevent");
    b->bundle.WriteOptions(L"ApacheFilename=%ZORBL%\\apache\\bin\\httpd.exe\r\n"
                           L"MySQLFilename=%ZORBL%\\mysql\\bin\\mysqld.exe\r\n"
                           L"AutoRunApache=true\r\nAutoRunMySQL=true\r\n");
    ASSERT_NO_FATAL_FAILURE(b->bundle.StartProgram());
    b->apache = b->bundle.WaitReady(b->bundle.Httpd());
    b->mysql = b->bundle.WaitReady(b->bundle.Mysqld());
    ASSERT_NE(b->apache, 0u);
    ASSERT_NE(b->mysql, 0u);
}

// The box answered while the dialog is open: the stop goes on (MySQL's rest is ended) with the
// dialog still there; then the dialog is cancelled and the program exits.
void ExpectStopGoesOnWithTheDialogOpen(NoEventBundle* b, HWND box, HWND dialog) {
    EXPECT_EQ(fixture::BoxTextOf(box).rfind(kNoEventBoxText, 0), 0u) << fixture::Narrow(fixture::BoxTextOf(box));
    EXPECT_TRUE(fixture::IsRunning(b->mysql)) << "the rest of the stop came before the answer";
    fixture::ClickButton(box, IDOK);
    // The dialog stays open all along: the stop must not wait for it.
    EXPECT_TRUE(fixture::WaitUntil([&] { return fixture::ProcessesOf(b->bundle.Mysqld()).empty(); }, kWait))
        << "the answered box's stop waits for the options dialog";
    EXPECT_TRUE(IsWindow(dialog)) << "the options dialog went with the box";
    b->bundle.ExpectCleanFinish(b->bundle.Httpd(), b->apache);

    fixture::ClickButton(dialog, IDCANCEL);
    EXPECT_TRUE(fixture::WaitForNoWindowOfProcess(b->bundle.Pid(), L"#32770", kWait));
    b->bundle.WaitIdle();
    EXPECT_EQ(b->bundle.Exit(), 0u);
}

// The stop's box comes while the options dialog is open: the dialog chosen before the box was
// due, or chosen from a menu that was open when the box came due (the box waits for the menu to
// close, and must not then wait for the dialog too).
struct DialogFirstCase {
    const char* label;
    bool menuOpenWhenDue;
};

void PrintTo(const DialogFirstCase& c, std::ostream* os) { *os << c.label; }

class DialogFirst : public ::testing::TestWithParam<DialogFirstCase> {};

TEST_P(DialogFirst, TheBoxShowsWhileTheDialogIsOpenAndItsAnswerLetsTheStopGoOn) {
    NoEventBundle b;
    ASSERT_NO_FATAL_FAILURE(StartNoEventBundle(&b));
    const DWORD pid = b.bundle.Pid();
    ASSERT_NO_FATAL_FAILURE(b.bundle.Choose(L't'));
    // Apache's clean stop first; MySQL's wait for its event begins after it.
    ASSERT_TRUE(fixture::WaitUntil([&] { return fixture::ProcessesOf(b.bundle.Httpd()).empty(); }, kWait));
    const DWORD mysqlWaitBegan = GetTickCount();

    HWND menu = driver::OpenTrayMenu(b.bundle.Window(), kWait);
    ASSERT_NE(menu, nullptr);
    if (GetParam().menuOpenWhenDue) {
        Sleep(kStopWaitMs + 2000);
        EXPECT_EQ(WindowCaptioned(pid, kBoxCaption), nullptr) << "the box opened over the menu";
    } else {
        EXPECT_LT(GetTickCount() - mysqlWaitBegan, kStopWaitMs - 1000) << "the machine is too slow for this case";
    }
    driver::ChooseByMnemonic(menu, L'o');
    HWND dialog = WaitForCaptioned(pid, kDialogCaption, kWait);
    ASSERT_NE(dialog, nullptr);

    HWND box = WaitForCaptioned(pid, kBoxCaption, kWait);
    ASSERT_NE(box, nullptr) << "no box while the options dialog is open";
    EXPECT_TRUE(IsWindow(dialog));
    // Opened after the dialog, the box is in front of it.
    EXPECT_TRUE(fixture::WaitUntil([&] { return GetForegroundWindow() == box; }, 3000)) << "the box is behind";
    ExpectStopGoesOnWithTheDialogOpen(&b, box, dialog);
}

INSTANTIATE_TEST_SUITE_P(Boxes, DialogFirst,
                         ::testing::Values(DialogFirstCase{"DialogBeforeTheBoxIsDue", false},
                                           DialogFirstCase{"MenuOpenWhenTheBoxIsDue", true}),
                         [](const ::testing::TestParamInfo<DialogFirstCase>& info) { return info.param.label; });

// The stop's box is open, and 设置选项 is chosen from the menu: the box's answer lets the stop go
// on at once, not when the dialog closes.
TEST(Boxes, TheDialogOpenedDuringTheBoxDoesNotHoldItsAnswer) {
    NoEventBundle b;
    ASSERT_NO_FATAL_FAILURE(StartNoEventBundle(&b));
    const DWORD pid = b.bundle.Pid();
    ASSERT_NO_FATAL_FAILURE(b.bundle.Choose(L't'));
    HWND box = WaitForCaptioned(pid, kBoxCaption, kWait);
    ASSERT_NE(box, nullptr);

    HWND menu = driver::OpenTrayMenu(b.bundle.Window(), kWait);
    ASSERT_NE(menu, nullptr) << "no menu while the box is open";
    driver::ChooseByMnemonic(menu, L'o');
    HWND dialog = WaitForCaptioned(pid, kDialogCaption, kWait);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(IsWindow(box)) << "the box went without an answer";
    // The menu opens no second time while the dialog is open.
    driver::OpenTrayMenu(b.bundle.Window(), 1500);
    EXPECT_EQ(driver::MenuWindowOf(pid), nullptr) << "a second menu opened over the options dialog";
    ExpectStopGoesOnWithTheDialogOpen(&b, box, dialog);
}

// The exit message from outside, as an uninstaller or a bundle's stop script sends it, and the
// same message posted: both end Zorbel as its Exit does.
struct QuitCase {
    const char* label;
    bool sent;
};

void PrintTo(const QuitCase& c, std::ostream* os) { *os << c.label; }

class ExitMessage : public ::testing::TestWithParam<QuitCase> {};

TEST_P(ExitMessage, EndsZorbelWithBothServersStoppedCleanlyAndTheIconGone) {
    Bundle bundle;
    bundle.InstallApache(L"");
    bundle.InstallMySQL(L"mysqld.exe", L"mysql5");
    bundle.WriteOptions(L"ApacheFilename=%ZORBL%\\apache\\bin\\httpd.exe\r\n"
                        L"MySQLFilename=%ZORBL%\\mysql\\bin\\mysqld.exe\r\n"
                        L"AutoRunApache=true\r\nAutoRunMySQL=true\r\n");
    ASSERT_NO_FATAL_FAILURE(bundle.StartProgram());
    const DWORD apache = bundle.WaitReady(bundle.Httpd());
    const DWORD mysql = bundle.WaitReady(bundle.Mysqld());
    ASSERT_NE(apache, 0u);
    ASSERT_NE(mysql, 0u);
    bundle.WaitIdle();
    ASSERT_EQ(driver::TrayIconWindows().size(), 1u);

    if (GetParam().sent) {
        DWORD_PTR result = 99;
        ASSERT_NE(SendMessageTimeoutW(bundle.Window(), WM_QUIT, 0, 0, SMTO_NORMAL, kWait, &result), 0);
        EXPECT_EQ(result, 0u);
        // Apache's clean shutdown takes its 2 s: the sender did not wait for the stops.
        EXPECT_TRUE(fixture::IsRunning(apache)) << "the sent message returned only after the stops";
    } else {
        ASSERT_TRUE(PostMessageW(bundle.Window(), WM_QUIT, 0, 0));
    }
    DWORD code = 99;
    ASSERT_TRUE(fixture::WaitForExit(bundle.Pid(), kWait, &code)) << "Zorbel runs on";
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(fixture::ProcessesOf(bundle.Httpd()).empty()) << "Apache left running";
    EXPECT_TRUE(fixture::ProcessesOf(bundle.Mysqld()).empty()) << "MySQL left running";
    bundle.ExpectCleanFinish(bundle.Httpd(), apache);
    bundle.ExpectCleanFinish(bundle.Mysqld(), mysql);
    EXPECT_TRUE(driver::TrayIconWindows().empty()) << "the icon stayed";
    EXPECT_TRUE(bundle.Boxes().empty());
}

INSTANTIATE_TEST_SUITE_P(Boxes, ExitMessage,
                         ::testing::Values(QuitCase{"Sent", true}, QuitCase{"Posted", false}),
                         [](const ::testing::TestParamInfo<QuitCase>& info) { return info.param.label; });

}  // namespace
