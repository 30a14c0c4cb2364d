#include <gtest/gtest.h>

#include <string>

#include "support/driver.h"
#include "support/fixture.h"
#include "support/install.h"

// After <windows.h>, which it needs (through the fixture).
#include <tlhelp32.h>

using fixture::Process;

namespace {

const DWORD kWait = 30000;  // generous: a cold Wine start can take seconds

// An install folder holding a copy of the program, under the name given.
class Bundle {
public:
    explicit Bundle(const wchar_t* exeName = L"zorbel.exe") : install_(L"bundle", exeName) {
        EXPECT_TRUE(install_.Copied());
    }
    const std::wstring& Dir() const { return install_.Dir(); }
    void WriteOptions(const std::wstring& body) { ASSERT_TRUE(install_.WriteOptions(body)); }
    // Starts the program from another working folder, so that only its own path can lead it to
    // options.ini.
    ::testing::AssertionResult Start(Process* process, const wchar_t* workDir = nullptr) {
        return process->Start(install_.CommandLine(), workDir ? workDir : install_.WorkDir().c_str());
    }
    const std::wstring& WorkDir() const { return install_.WorkDir(); }

private:
    fixture::InstallFolder install_;
};

using driver::HasTrayIcon;
using driver::MainWindowOf;

HWND WaitForMainWindow(DWORD pid) { return driver::WaitForMainWindow(pid, kWait); }
void SendExit(HWND window) { driver::SendExit(window, kWait); }

TEST(StartUp, SecondInstanceEndsAtOnceWithCodeZeroAndTheFirstRunsOn) {
    Bundle first;
    first.WriteOptions(L"MySQLFilename=C:\\nowhere\\mysqld.exe\r\n");
    Process running;
    ASSERT_TRUE(first.Start(&running));
    HWND window = WaitForMainWindow(running.Pid());
    ASSERT_NE(window, nullptr);

    // Another copy without options.ini: were it to go on, it would stop at its configuration box.
    Bundle second;
    Process again;
    ASSERT_TRUE(second.Start(&again));
    DWORD code = 99;
    ASSERT_TRUE(again.Wait(kWait, &code)) << "the second instance did not end";
    EXPECT_EQ(code, 0u);

    EXPECT_TRUE(running.Running());
    EXPECT_EQ(MainWindowOf(running.Pid()), window);
    EXPECT_TRUE(fixture::WindowsOfProcess(running.Pid(), L"#32770").empty()) << "the first instance showed a box";
    SendExit(window);
    EXPECT_TRUE(running.Wait(kWait, &code));
    EXPECT_EQ(code, 0u);
}

TEST(StartUp, WithoutOptionsTheErrorBoxNamesTheFullPathAndTheProgramRunsOn) {
    Bundle bundle(L"tool.exe");  // any name: options.ini is found beside the exe itself
    Process program;
    ASSERT_TRUE(bundle.Start(&program));

    HWND box = fixture::WaitForWindowOfProcess(program.Pid(), L"#32770", kWait);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(fixture::TextOf(box), L"Error");
    EXPECT_EQ(fixture::BoxTextOf(box), L"读取配置文件 " + bundle.Dir() +
                                           L"options.ini 失败。\n或者没有设置 Apache 和 MySQL 的可执行文件。");
    EXPECT_EQ(MainWindowOf(program.Pid()), nullptr) << "the window comes only after the message";

    fixture::ClickButton(box, IDOK);
    HWND window = WaitForMainWindow(program.Pid());
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(fixture::WaitUntil([&] { return HasTrayIcon(window); }, kWait));
    EXPECT_TRUE(program.Running());
    EXPECT_FALSE(fixture::FileExists(bundle.Dir() + L"options.ini")) << "start-up must not write the settings";

    SendExit(window);
    DWORD code = 99;
    EXPECT_TRUE(program.Wait(kWait, &code));
    EXPECT_EQ(code, 0u);
}

TEST(StartUp, AutoOpenIsOpenedAfterTheMessageWithTheTokenUnexpanded) {
    Bundle bundle;
    // Only AutoOpen: the configuration message comes first, then the item is opened as written.
    // "%ZORBL%" reaches the shell as text, so the program in the working folder's "%ZORBL%"
    // folder is opened; expanded, it would name the one in the install folder.
    bundle.WriteOptions(L"AutoOpen=%ZORBL%\\open-me.exe\r\n");
    const std::wstring literal = bundle.WorkDir() + L"%ZORBL%\\";
    ASSERT_TRUE(fixture::MakeDirs(literal));
    const std::wstring marker = fixture::BinDir() + L"zorbel_open_marker.exe";
    ASSERT_TRUE(CopyFileW(marker.c_str(), (literal + L"open-me.exe").c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(marker.c_str(), (bundle.Dir() + L"open-me.exe").c_str(), FALSE));

    Process program;
    ASSERT_TRUE(bundle.Start(&program));
    HWND box = fixture::WaitForWindowOfProcess(program.Pid(), L"#32770", kWait);
    ASSERT_NE(box, nullptr);
    Sleep(500);
    EXPECT_FALSE(fixture::FileExists(literal + L"opened.txt")) << "opened before the message was closed";
    fixture::ClickButton(box, IDOK);

    EXPECT_TRUE(fixture::WaitUntil([&] { return fixture::FileExists(literal + L"opened.txt"); }, kWait));
    EXPECT_FALSE(fixture::FileExists(bundle.Dir() + L"opened.txt")) << "the token was expanded";
    HWND window = WaitForMainWindow(program.Pid());
    ASSERT_NE(window, nullptr);
    SendExit(window);
    EXPECT_TRUE(program.Wait(kWait));
}

// The threads of a process now; -1 when the snapshot fails.
int ThreadsOf(DWORD pid) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return -1;
    int count = 0;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == pid) count++;
    CloseHandle(snapshot);
    return count;
}

TEST(StartUp, WithoutAnAutoRunOnlyTheWindowsThreadRunsUntilACommand) {
    // The worker's thread holds its stack for the whole run: a start-up with nothing to start
    // leaves it to the first command, here the exit.
    Bundle bundle;
    bundle.WriteOptions(L"ApacheFilename=C:\\nowhere\\httpd.exe\r\nMySQLFilename=C:\\nowhere\\mysqld.exe\r\n");
    Process program;
    ASSERT_TRUE(bundle.Start(&program));
    HWND window = WaitForMainWindow(program.Pid());
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(fixture::WaitUntil([&] { return HasTrayIcon(window); }, kWait)) << "no tray icon";
    Sleep(500);
    EXPECT_EQ(ThreadsOf(program.Pid()), 1);

    SendExit(window);
    DWORD code = 99;
    ASSERT_TRUE(program.Wait(kWait, &code));
    EXPECT_EQ(code, 0u);
    EXPECT_FALSE(HasTrayIcon(window)) << "the icon is still there after the exit";
}

TEST(StartUp, ExitRemovesTheIconAndEndsWithCodeZero) {
    Bundle bundle;
    bundle.WriteOptions(L"ApacheFilename=C:\\nowhere\\httpd.exe\r\n");
    Process program;
    ASSERT_TRUE(bundle.Start(&program));
    HWND window = WaitForMainWindow(program.Pid());
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(fixture::WaitUntil([&] { return HasTrayIcon(window); }, kWait)) << "no tray icon";
    EXPECT_TRUE(fixture::WindowsOfProcess(program.Pid(), L"#32770").empty()) << "a configured start shows no box";

    SendExit(window);
    DWORD code = 99;
    ASSERT_TRUE(program.Wait(kWait, &code));
    EXPECT_EQ(code, 0u);
    EXPECT_FALSE(HasTrayIcon(window)) << "the icon is still there after the exit";
}

}  // namespace
