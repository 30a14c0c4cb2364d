// The program's tray in-process: the real window procedure on a window of the test, the real
// icon in Wine's notification area, and the stand-ins as Apache and MySQL.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/win.h"
#include "shell/app/main_window.h"
#include "shell/commands/command_queue.h"
#include "support/fixture.h"
#include "support/processes.h"
#include "support/program_window.h"
#include "support/tray.h"

class TrayFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Configures a server (an empty path: not configured) with these arguments.
    void ConfigureApache(const std::wstring& path, const std::wstring& args = L"");
    void ConfigureMySQL(const std::wstring& path, const std::wstring& args = L"");

    // Runs one tray command through the real menu: a mnemonic of the popup, or an index (0-3) of
    // the "Apache/MySQL" submenu. Returns when the command has finished (its boxes, shown by this
    // thread, answered by whoever watches them).
    void ChooseFromMenu(wchar_t mnemonic);
    void ChooseFromSubmenu(int index);

    // Runs a command as the menu queues it, and returns when it has finished.
    void Run(Command command);

    // A click on the icon as the notification area reports it (version 4: NIN_SELECT at the
    // pointer), handed to the program's tray handler; returns when the menu has closed.
    int Click();

    // Dispatches the thread's messages (the watches' posts) for ms, or until pred holds.
    void Pump(DWORD ms);
    template <typename Pred>
    bool PumpUntil(Pred pred, DWORD timeoutMs) {
        DWORD start = GetTickCount();
        for (;;) {
            if (pred()) return true;
            if (GetTickCount() - start >= timeoutMs) return pred();
            Pump(20);
        }
    }

    // The icon and the tip as the notification area shows them, both checked.
    void ExpectShown(tray::Dot dot, const std::wstring& tip);

    fixture::TempDir dir_{L"tray"};
    fixture::StandinGuard guard_{dir_.Path()};
    std::wstring httpd_, mysqld_;
    std::unique_ptr<fixture::ProgramWindow> program_;
    HWND window_ = nullptr;
};
