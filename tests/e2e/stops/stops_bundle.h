// For the end-to-end stop tests: an install folder with zorbel.exe and stand-ins as
// apache\bin\httpd.exe and mysql\bin\<name>, the program started and driven from outside, and
// what the stand-ins' logs say about how they were stopped.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/driver.h"
#include "support/fixture.h"
#include "support/processes.h"
#include "support/tray.h"

namespace stops_e2e {

const DWORD kWait = 60000;  // generous: a cold Wine start, and the stops' own waits

class Bundle {
public:
    Bundle() : exe_(dir_.Path() + L"zorbel.exe") {
        guard_.Watch(dir_.Path());
        EXPECT_TRUE(CopyFileW((fixture::BinDir() + L"zorbel.exe").c_str(), exe_.c_str(), FALSE));
    }

    void InstallApache(const std::wstring& mode) {
        httpd_ = fixture::InstallStandin(dir_ / L"apache\\bin\\", L"httpd.exe");
        EXPECT_TRUE(fixture::SetStandinMode(httpd_, mode));
    }
    void InstallMySQL(const std::wstring& name, const std::wstring& mode) {
        mysqld_ = fixture::InstallStandin(dir_ / L"mysql\\bin\\", name);
        EXPECT_TRUE(fixture::SetStandinMode(mysqld_, mode));
    }
    // options.ini in UTF-16LE, as the program keeps it, with the texts pinned to Chinese.
    void WriteOptions(const std::wstring& body) {
        ASSERT_TRUE(
            fixture::WriteUtf16File(dir_.Path() + L"options.ini", L"[ZORBL]\r\nLanguage=zh-CN\r\n" + body));
    }

    // Starts the program (it inherits this process's environment) and waits for its icon.
    void StartProgram() {
        pid_ = guard_.Start(exe_, L"", 0);
        ASSERT_NE(pid_, 0u);
        window_ = driver::WaitForMainWindow(pid_, kWait);
        ASSERT_NE(window_, nullptr);
        ASSERT_TRUE(fixture::WaitUntil([&] { return driver::HasTrayIcon(window_); }, kWait));
    }
    // Ends the program from outside, as a crash or the task manager does; its servers run on.
    void KillProgram() {
        HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid_);
        ASSERT_NE(process, nullptr);
        TerminateProcess(process, 1);
        WaitForSingleObject(process, kWait);
        CloseHandle(process);
    }
    // The menu's exit command; gives the program's exit code once it has ended (99 when not).
    DWORD Exit() {
        driver::SendExit(window_, kWait);
        DWORD code = 99;
        if (!fixture::WaitForExit(pid_, kWait, &code)) return 99;
        return code;
    }

    // Opens the menu, chooses by mnemonic and waits until the menu has closed.
    void Choose(wchar_t mnemonic) {
        HWND menu = driver::OpenTrayMenu(window_, kWait);
        ASSERT_NE(menu, nullptr) << "no menu for " << static_cast<char>(mnemonic);
        driver::ChooseByMnemonic(menu, mnemonic);
        ASSERT_TRUE(driver::WaitForMenuClosed(pid_, kWait));
    }
    // Waits until the program's command has finished: its worker runs it while the program
    // answers, and the icon shows the busy state until it is done.
    void WaitIdle() {
        DWORD_PTR result = 0;
        SendMessageTimeoutW(window_, WM_NULL, 0, 0, SMTO_NORMAL, kWait, &result);
        EXPECT_TRUE(tray::WaitUntilNotBusy(kWait)) << "the command did not end";
    }
    // Waits until no process of either server is left, then until the command has finished.
    bool WaitStopped() {
        const bool gone = fixture::WaitUntil(
            [&] { return fixture::ProcessesOf(httpd_).empty() && fixture::ProcessesOf(mysqld_).empty(); }, kWait);
        WaitIdle();
        return gone;
    }
    std::vector<HWND> Boxes() const { return fixture::WindowsOfProcess(pid_, L"#32770"); }

    // The one server of the exe (Apache's parent, MySQL 8's monitor) once it is ready; 0 if none.
    DWORD WaitReady(const std::wstring& exe) const {
        std::vector<DWORD> roots;
        if (!fixture::WaitUntil([&] { return (roots = fixture::RootsOf(exe)).size() == 1; }, kWait)) return 0;
        return fixture::WaitForStandinReady(exe, roots[0], kWait).pid != 0 ? roots[0] : 0;
    }
    // The starts the launcher's log holds, once there are count of them.
    std::vector<fixture::StandinStart> Starts(const std::wstring& exe, size_t count) const {
        std::vector<fixture::StandinStart> starts;
        fixture::WaitUntil([&] { return (starts = fixture::StandinStarts(exe)).size() >= count; }, kWait);
        return starts;
    }

    // The server of the launched process was told through the event it holds and finished
    // cleanly, and so did every child of it.
    void ExpectCleanFinish(const std::wstring& exe, DWORD launchedPid) const {
        fixture::StandinStart server = fixture::StandinServer(exe, launchedPid);
        EXPECT_FALSE(server.readyEvent.empty() || server.readyEvent == L"-") << fixture::Narrow(exe);
        EXPECT_EQ(server.events, std::vector<std::wstring>{server.readyEvent}) << fixture::Narrow(exe);
        EXPECT_TRUE(server.clean) << fixture::Narrow(exe) << ": not a clean finish";
        for (const fixture::StandinStart& child : fixture::StandinChildStarts(exe)) {
            if (child.parentPid == launchedPid) {
                EXPECT_TRUE(child.clean) << fixture::Narrow(exe) << ": child " << child.pid;
            }
        }
    }

    const std::wstring& Httpd() const { return httpd_; }
    const std::wstring& Mysqld() const { return mysqld_; }
    DWORD Pid() const { return pid_; }
    HWND Window() const { return window_; }

private:
    fixture::TempDir dir_{L"stops"};
    fixture::StandinGuard guard_;  // after the folder: ends every process before it goes
    std::wstring exe_, httpd_, mysqld_;
    DWORD pid_ = 0;
    HWND window_ = nullptr;
};

}  // namespace stops_e2e
