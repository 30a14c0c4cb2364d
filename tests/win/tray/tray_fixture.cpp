#include "tray_fixture.h"

#include "app/runtime_state.h"
#include "config/settings.h"
#include "servers/launch.h"
#include "servers/watch.h"
#include "shell/main_window.h"
#include "shell/tray_icon.h"
#include "shell/tray_menu.h"
#include "support/driver.h"
#include "support/program_state.h"
#include "support/test_window.h"
#include "support/watcher.h"

namespace {
const wchar_t kClass[] = L"ZorbelTrayTest";
const DWORD kShowWait = 10000;
}  // namespace

void TrayFixture::SetUp() {
    fixture::ResetProgramState(dir_.Path());
    MenuReady = 1;
    httpd_ = fixture::InstallStandin(dir_.Path() + L"apache\\", L"httpd.exe");
    mysqld_ = fixture::InstallStandin(dir_.Path() + L"mysql\\", L"mysqld.exe");
    ASSERT_FALSE(httpd_.empty());
    ASSERT_FALSE(mysqld_.empty());
    ConfigureApache(httpd_);
    ConfigureMySQL(mysqld_);
    LoadTrayMenu();
    // The program's own window procedure: tray callbacks, watch messages, exit.
    testWindow_.reset(new fixture::TestWindow(kClass, MainWndProc));
    window_ = testWindow_->Get();
    ASSERT_NE(window_, nullptr);
    SetServerEventWindow(window_, WM_SERVEREVENT);
    ASSERT_TRUE(AddTrayIcon(window_));
    ASSERT_TRUE(fixture::WaitUntil([] { return tray::TheIconWindow() != nullptr; }, kShowWait))
        << "the notification area shows " << tray::IconWindows().size() << " icons, not one";
}

void TrayFixture::TearDown() {
    UnwatchServers();
    if (window_) RemoveTrayIcon(window_);
    testWindow_.reset();
    window_ = nullptr;
    SetServerEventWindow(nullptr, 0);
    DestroyMenu(RuntimeState.Menu);
    guard_.EndAll();
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
}

void TrayFixture::ConfigureApache(const std::wstring& path, const std::wstring& args) {
    fixture::SetText(Settings.ApacheFilename, path);
    fixture::SetText(Settings.ApacheArgs, args);
    fixture::SetText(RuntimeState.ApacheImagePath, path);
    Settings.ApacheEnabled = path.empty() ? 0 : 1;
}

void TrayFixture::ConfigureMySQL(const std::wstring& path, const std::wstring& args) {
    fixture::SetText(Settings.MySQLFilename, path);
    fixture::SetText(Settings.MySQLArgs, args);
    fixture::SetText(RuntimeState.MySQLImagePath, path);
    Settings.MySQLEnabled = path.empty() ? 0 : 1;
}

void TrayFixture::ChooseFromMenu(wchar_t mnemonic) {
    fixture::UiWatcher watcher([&](HWND menu) { driver::ChooseByMnemonic(menu, mnemonic); });
    OnTrayNotify(window_, WM_RBUTTONUP);
    EXPECT_EQ(watcher.MenusSeen(), 1);
}

void TrayFixture::ChooseFromSubmenu(int index) {
    fixture::UiWatcher watcher([&](HWND menu) { driver::ChooseFromSubmenu(menu, index); });
    OnTrayNotify(window_, WM_RBUTTONUP);
    EXPECT_EQ(watcher.MenusSeen(), 1);
}

void TrayFixture::Pump(DWORD ms) {
    DWORD start = GetTickCount();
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
    tray::Dot seen = tray::WaitForDot(dot, kShowWait);
    EXPECT_EQ(seen, dot) << "icon shows " << tray::DotName(seen) << ", not " << tray::DotName(dot);
    std::wstring last;
    EXPECT_TRUE(tray::WaitForTip(tip, kShowWait, &last))
        << "tip reads \"" << fixture::Narrow(last) << "\", not \"" << fixture::Narrow(tip) << "\"";
    EXPECT_EQ(ShownTrayTip(), tip);
}
