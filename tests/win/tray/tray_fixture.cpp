#include "tray_fixture.h"

#include <shellapi.h>

#include "config/settings.h"
#include "servers/server.h"
#include "servers/watch.h"
#include "shell/app/main_window.h"
#include "shell/tray/tray_icon.h"
#include "shell/tray/tray_menu.h"
#include "support/driver.h"
#include "support/program_state.h"
#include "support/program_state.h"
#include "support/watcher.h"

namespace {
const DWORD kShowWait = 10000;
const DWORD kCommandWait = 120000;  // a bound for a command to finish, never a measurement
}  // namespace

// A failed ASSERT leaves SetUp at that point and skips the test body, but TearDown still runs, so
// it can meet a null window_.
void TrayFixture::SetUp() {
    fixture::ResetProgramState(dir_.Path());
    fixture::ForgetServers();
    MenuReady = 1;
    httpd_ = fixture::InstallStandin(dir_.Path() + L"apache\\", L"httpd.exe");
    mysqld_ = fixture::InstallStandin(dir_.Path() + L"mysql\\", L"mysqld.exe");
    ASSERT_FALSE(httpd_.empty());
    ASSERT_FALSE(mysqld_.empty());
    ConfigureApache(httpd_);
    ConfigureMySQL(mysqld_);
    LoadTrayMenu();
    // The program's own window and window procedure (tray callbacks, watch and worker messages,
    // exit) with its command worker.
    program_.reset(new fixture::ProgramWindow());
    window_ = program_->Get();
    ASSERT_NE(window_, nullptr);
    ASSERT_TRUE(program_->Started());
    ASSERT_TRUE(AppTrayIcon().Add(window_));
    ASSERT_TRUE(fixture::WaitUntil([] { return tray::TheIconWindow() != nullptr; }, kShowWait))
        << "the notification area shows " << tray::IconWindows().size() << " icons, not one";
}

// Commands finish first, while the window and the servers they work on still exist. The icon goes
// before program_ is reset, since its removal needs the window handle.
void TrayFixture::TearDown() {
    fixture::PumpUntilCommandsDone(kCommandWait);
    fixture::ForgetServers();
    if (window_) AppTrayIcon().Remove(window_);
    program_.reset();
    window_ = nullptr;
    DestroyMenu(TrayMenu());
    guard_.EndAll();
    MSG msg;
    // Empties the thread's queue, so that no leftover message, WM_QUIT included, reaches the next
    // test on this thread.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
}

void TrayFixture::ConfigureApache(const std::wstring& path, const std::wstring& args) {
    fixture::SetText(Settings.ApacheFilename, path);
    fixture::SetText(Settings.ApacheArgs, args);
    fixture::SetText(Settings.ApacheImagePath, path);
    Settings.ApacheEnabled = path.empty() ? 0 : 1;
}

void TrayFixture::ConfigureMySQL(const std::wstring& path, const std::wstring& args) {
    fixture::SetText(Settings.MySQLFilename, path);
    fixture::SetText(Settings.MySQLArgs, args);
    fixture::SetText(Settings.MySQLImagePath, path);
    Settings.MySQLEnabled = path.empty() ? 0 : 1;
}

void TrayFixture::ChooseFromMenu(wchar_t mnemonic) {
    // The watcher must exist before Click, which returns only once the menu has closed: nobody
    // else would choose an item.
    fixture::UiWatcher watcher([&](HWND menu) { driver::ChooseByMnemonic(menu, mnemonic); });
    Click();
    EXPECT_TRUE(fixture::PumpUntilCommandsDone(kCommandWait));
    EXPECT_EQ(watcher.MenusSeen(), 1);
}

void TrayFixture::ChooseFromSubmenu(int index) {
    fixture::UiWatcher watcher([&](HWND menu) { driver::ChooseFromSubmenu(menu, index); });
    Click();
    EXPECT_TRUE(fixture::PumpUntilCommandsDone(kCommandWait));
    EXPECT_EQ(watcher.MenusSeen(), 1);
}

int TrayFixture::Click() {
    POINT at = {};
    GetCursorPos(&at);
    const WPARAM anchor = MAKEWPARAM(at.x, at.y);
    // Version 4 carries the event in the low word of lParam and the anchor in wParam; the older
    // form carries the bare mouse message.
    return OnTrayNotify(window_, anchor, AppTrayIcon().UsesVersion4() ? MAKELPARAM(NIN_SELECT, 0) : WM_RBUTTONUP);
}

void TrayFixture::Run(Command command) {
    // A failed ASSERT returns from Run only; the calling test goes on.
    ASSERT_TRUE(QueueCommand(command, Settings));
    EXPECT_TRUE(fixture::PumpUntilCommandsDone(kCommandWait));
}

void TrayFixture::Pump(DWORD ms) {
    DWORD start = GetTickCount();
    // Runs at least one pass, even for 0 ms. The unsigned difference below stays right when the
    // tick count wraps: from 0xFFFFFFF0 to 0x10 gives 32.
    do {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) continue;  // posted by the exit branch; the test goes on
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    } while (GetTickCount() - start < ms);
}

void TrayFixture::ExpectShown(tray::Dot dot, const std::wstring& tip) {
    // A server shows as running once the look's message about it is handled: this thread is the
    // program's window's, so it handles its messages meanwhile (the dots are in TrayState's order).
    fixture::PumpUntil([&] { return AppTrayIcon().ShownState() == static_cast<int>(dot); }, kShowWait);
    tray::Dot seen = tray::WaitForDot(dot, kShowWait);
    EXPECT_EQ(seen, dot) << "icon shows " << tray::DotName(seen) << ", not " << tray::DotName(dot);
    std::wstring last;
    EXPECT_TRUE(tray::WaitForTip(tip, kShowWait, &last))
        << "tip reads \"" << fixture::Narrow(last) << "\", not \"" << fixture::Narrow(tip) << "\"";
    EXPECT_EQ(AppTrayIcon().ShownTip(), tip);
}
