// A tray program runs for weeks: every menu showing and every launch and stop must give back what
// it took. These runs repeat them many times in one process and compare the process's counts of
// kernel handles, GDI objects and USER objects before and after.
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "config/settings.h"
#include "servers/server.h"
#include "shell/tray/tray_menu.h"
#include "support/fixture.h"
#include "support/processes.h"
#include "support/program_servers.h"
#include "support/program_state.h"
#include "support/test_window.h"
#include "support/watcher.h"

using fixture::SetText;

namespace {

const int kMenuShowings = 1000;
const int kServerCycles = 100;
const DWORD kGenerousMs = 20000;

// What the process holds. `probed` says that the platform's counters gave nothing and the
// handle tables were walked instead (see below).
struct Counts {
    DWORD handles;
    DWORD gdi;
    DWORD user;
    bool probed;
};

// Wine (8.0) answers GetProcessHandleCount with success and 0, and GetGuiResources with 0 and
// ERROR_CALL_NOT_IMPLEMENTED. There the objects are counted by asking the platform about every
// possible handle value instead: kernel handles are multiples of 4 from 4 up; GDI and USER
// handles are found by their low word alone (Wine then ignores the generation in the high word),
// and only objects of this process answer.
const ULONG_PTR kKernelHandleProbeEnd = 0x10000;  // room for 16383 handles
const ULONG_PTR kLowWordEnd = 0x10000;
const ULONG_PTR kFirstUserHandle = 0x20;  // USER handles are even values from here on

DWORD ProbeKernelHandles() {
    DWORD n = 0;
    for (ULONG_PTR value = 4; value < kKernelHandleProbeEnd; value += 4) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) n++;
    }
    return n;
}

DWORD ProbeGdiObjects() {
    DWORD n = 0;
    for (ULONG_PTR value = 1; value < kLowWordEnd; value++)
        if (GetObjectType(reinterpret_cast<HGDIOBJ>(value)) != 0) n++;
    return n;
}

// Windows, menus, and icons or cursors of this process.
DWORD ProbeUserObjects() {
    DWORD n = 0;
    const DWORD self = GetCurrentProcessId();
    for (ULONG_PTR value = kFirstUserHandle; value < kLowWordEnd; value += 2) {
        HWND window = reinterpret_cast<HWND>(value);
        DWORD pid = 0;
        if (IsMenu(reinterpret_cast<HMENU>(value))) {
            n++;
        } else if (IsWindow(window)) {
            GetWindowThreadProcessId(window, &pid);
            if (pid == self) n++;
        } else {
            ICONINFO info = {};
            if (GetIconInfo(reinterpret_cast<HICON>(value), &info)) {
                n++;
                // GetIconInfo hands out copies of the icon's bitmaps.
                if (info.hbmMask) DeleteObject(info.hbmMask);
                if (info.hbmColor) DeleteObject(info.hbmColor);
            }
        }
    }
    return n;
}

Counts Measure() {
    Counts c = {};
    HANDLE self = GetCurrentProcess();
    if (!GetProcessHandleCount(self, &c.handles)) c.handles = 0;
    SetLastError(0);
    c.gdi = GetGuiResources(self, GR_GDIOBJECTS);
    bool guiCounted = !(c.gdi == 0 && GetLastError() == ERROR_CALL_NOT_IMPLEMENTED);
    c.user = GetGuiResources(self, GR_USEROBJECTS);
    if (c.handles == 0 || !guiCounted) {
        c.probed = true;
        // The USER probe first: the GDI bitmaps it borrows are deleted before GDI is counted.
        c.user = ProbeUserObjects();
        c.gdi = ProbeGdiObjects();
        c.handles = ProbeKernelHandles();
    }
    return c;
}

std::string Describe(const Counts& c) {
    char text[128];
    snprintf(text, sizeof(text), "%lu handles, %lu GDI objects, %lu USER objects%s",
             static_cast<unsigned long>(c.handles), static_cast<unsigned long>(c.gdi),
             static_cast<unsigned long>(c.user), c.probed ? " (counted by probing)" : "");
    return text;
}

// Closes each tray menu as soon as it is open, by Escape, once per showing that the test
// announces, and answers any message box with OK, so that a failure shows as a count instead of
// a hang. Paced: between showings its thread waits, so that it neither takes nor gives anything
// while the counts are taken.
fixture::UiWatcher::Handlers DismissEveryMenu() {
    fixture::UiWatcher::Handlers handlers;
    handlers.answer = IDOK;
    // The menu's loop takes the key from its thread's queue; it closes before TrackPopupMenu
    // returns, so it is never seen again by the next showing.
    handlers.onMenu = [](HWND menu) { PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0); };
    handlers.paced = true;
    return handlers;
}

std::string FirstBox(fixture::UiWatcher& watcher) {
    std::vector<fixture::SeenBox> seen = watcher.Seen();
    return seen.empty() ? std::string() : fixture::Narrow(seen[0].text);
}

bool Ended(DWORD pid) {
    return pid != 0 && fixture::WaitForExit(pid, kGenerousMs);
}

// Kernel handles that one bare launch leaves behind in this process: CreateProcessW as a launch
// makes it, WaitForInputIdle, both handles closed. Wine (8.0) leaves one, the event handle that
// its WaitForInputIdle gets from the server and never closes; Windows none. The program's own
// launches cannot do better than the platform, so this much per launch is allowed them.
DWORD PlatformHandlesPerLaunch(const std::wstring& exe) {
    const int kLaunches = 5;
    const DWORD before = Measure().handles;
    for (int i = 0; i < kLaunches; i++) {
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION info = {};
        std::wstring line = L"\"" + exe + L"\"";
        if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                            &startup, &info))
            return 0;
        WaitForInputIdle(info.hProcess, kGenerousMs);
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
        fixture::WaitForStandinReady(exe, info.dwProcessId, kGenerousMs);
        fixture::SetNamedEvent(fixture::StandinEventName(exe, info.dwProcessId));
        fixture::WaitForExit(info.dwProcessId, kGenerousMs);
    }
    const DWORD after = Measure().handles;
    return after > before ? (after - before) / kLaunches : 0;
}

class Soak : public ::testing::Test {
protected:
    void SetUp() override {
        fixture::ResetProgramState(dir_.Path());
        fixture::ForgetServers();
        guard_.Watch(dir_.Path());
        MenuReady = 1;

        const std::wstring httpd = fixture::InstallStandin(dir_.Path() + L"apache\\bin\\", L"httpd.exe");
        const std::wstring mysqld = fixture::InstallStandin(dir_.Path() + L"mysql\\bin\\", L"mysqld.exe");
        ASSERT_FALSE(httpd.empty());
        ASSERT_FALSE(mysqld.empty());
        // Quick servers: the soak counts what the cycles leave behind, not how long they take.
        ASSERT_TRUE(fixture::SetStandinMode(httpd, L"ready=20 shutdown=20"));
        ASSERT_TRUE(fixture::SetStandinMode(mysqld, L"ready=20 shutdown=20"));
        Settings.ApacheEnabled = 1;
        Settings.MySQLEnabled = 1;
        SetText(Settings.ApacheFilename, L"%ZORBL%\\apache\\bin\\httpd.exe");
        SetText(Settings.ApacheArgs, L"-k start");
        SetText(Settings.MySQLFilename, L"%ZORBL%\\mysql\\bin\\mysqld.exe");
        SetText(Settings.ApacheImagePath, httpd);
        SetText(Settings.MySQLImagePath, mysqld);

        LoadTrayMenu();
        ASSERT_NE(TrayMenu(), nullptr);
        ASSERT_NE(window_, nullptr);
    }
    void TearDown() override {
        if (TrayMenu()) DestroyMenu(TrayMenu());
    }

    // One showing, closed by the dismisser; the handler's messages are then let through, as the
    // program's loop would.
    void ShowMenuOnce() {
        dismisser_.ExpectMenu();
        EXPECT_EQ(OnTrayNotify(window_, 0, WM_RBUTTONUP), 0);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }

    // Both servers launched, and ready (a console server's launch returns before that).
    void StartBoth() {
        fixture::StartServer(ServerId::Apache);
        fixture::StartServer(ServerId::MySQL);
        fixture::WaitForStandinReady(Settings.ApacheImagePath, ServerOf(ServerId::Apache).ProcessId(), kGenerousMs);
        fixture::WaitForStandinReady(Settings.MySQLImagePath, ServerOf(ServerId::MySQL).ProcessId(), kGenerousMs);
    }

    // Both servers started and stopped once; false when a launch recorded nothing or a stopped
    // server still runs.
    bool CycleServers() {
        StartBoth();
        const DWORD apache = ServerOf(ServerId::Apache).ProcessId();
        const DWORD mysql = ServerOf(ServerId::MySQL).ProcessId();
        fixture::StopServer(ServerId::Apache);
        fixture::StopServer(ServerId::MySQL);
        return Ended(apache) && Ended(mysql) && ServerOf(ServerId::Apache).ProcessId() == 0 &&
               ServerOf(ServerId::MySQL).ProcessId() == 0;
    }

    void WarmUp(Counts* before, DWORD* perLaunch);

    fixture::TempDir dir_{L"soak"};
    fixture::StandinGuard guard_;  // after dir_: ends every process before the folder goes
    fixture::UiWatcher dismisser_{DismissEveryMenu()};
    fixture::TestWindow testWindow_{L"ZorbelSoakTest"};
    HWND window_ = testWindow_.Get();
};

// Warm-up: first uses create things once that stay for the run (the menu window's class and
// bitmaps, the loader's handles of the first child process, the dismisser's message queue).
// Then the counts to come back to, and the handles the platform itself keeps per launch.
void Soak::WarmUp(Counts* before, DWORD* perLaunch) {
    ASSERT_TRUE(CycleServers()) << FirstBox(dismisser_);
    StartBoth();
    for (int i = 0; i < 3; i++) ShowMenuOnce();
    fixture::StopServer(ServerId::Apache);
    fixture::StopServer(ServerId::MySQL);
    ASSERT_EQ(dismisser_.MenusSeen(), 3);
    *perLaunch = PlatformHandlesPerLaunch(Settings.ApacheImagePath);

    *before = Measure();
    printf("soak: at the start %s; the platform keeps %lu per launch\n", Describe(*before).c_str(),
           static_cast<unsigned long>(*perLaunch));
    ASSERT_GT(before->handles, 0u);
    ASSERT_GT(before->user, 0u);  // the window and the menu at least
}

TEST_F(Soak, MenuShowingsGiveBackEveryHandleAndObject) {
    Counts before = {};
    DWORD perLaunch = 0;
    ASSERT_NO_FATAL_FAILURE(WarmUp(&before, &perLaunch));

    // Menu showings with both servers running, so that both scans find and open them each time.
    DWORD started = GetTickCount();
    StartBoth();
    const DWORD apache = ServerOf(ServerId::Apache).ProcessId();
    const DWORD mysql = ServerOf(ServerId::MySQL).ProcessId();
    ASSERT_NE(apache, 0u);
    ASSERT_NE(mysql, 0u);
    for (int i = 0; i < kMenuShowings; i++) ShowMenuOnce();
    EXPECT_EQ(dismisser_.MenusSeen(), 3 + kMenuShowings);
    EXPECT_EQ(MenuReady, 1);
    EXPECT_TRUE(fixture::IsRunning(apache));  // dismissed menus run no command
    EXPECT_TRUE(fixture::IsRunning(mysql));
    fixture::StopServer(ServerId::Apache);
    fixture::StopServer(ServerId::MySQL);
    EXPECT_TRUE(Ended(apache));
    EXPECT_TRUE(Ended(mysql));
    const DWORD launches = 2;

    const Counts afterMenus = Measure();
    printf("soak: after %d menu showings (%lu ms) %s\n", kMenuShowings,
           static_cast<unsigned long>(GetTickCount() - started), Describe(afterMenus).c_str());
    EXPECT_EQ(afterMenus.handles, before.handles + launches * perLaunch);
    EXPECT_EQ(afterMenus.gdi, before.gdi);
    EXPECT_EQ(afterMenus.user, before.user);
    EXPECT_EQ(dismisser_.Seen().size(), 0u) << FirstBox(dismisser_);
}

TEST_F(Soak, ServerCyclesGiveBackEveryHandleAndObject) {
    Counts before = {};
    DWORD perLaunch = 0;
    ASSERT_NO_FATAL_FAILURE(WarmUp(&before, &perLaunch));

    const DWORD started = GetTickCount();
    int failedCycles = 0;
    for (int i = 0; i < kServerCycles; i++)
        if (!CycleServers()) failedCycles++;
    const DWORD launches = 2 * kServerCycles;
    EXPECT_EQ(failedCycles, 0);
    EXPECT_EQ(fixture::ProcessesUnder(dir_.Path()).size(), 0u);

    const Counts afterCycles = Measure();
    printf("soak: after %d start/stop cycles of both (%lu ms) %s\n", kServerCycles,
           static_cast<unsigned long>(GetTickCount() - started), Describe(afterCycles).c_str());
    EXPECT_EQ(afterCycles.handles, before.handles + launches * perLaunch);
    EXPECT_EQ(afterCycles.gdi, before.gdi);
    EXPECT_EQ(afterCycles.user, before.user);
    EXPECT_EQ(dismisser_.Seen().size(), 0u) << FirstBox(dismisser_);
}

}  // namespace
