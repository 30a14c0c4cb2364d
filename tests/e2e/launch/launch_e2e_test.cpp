#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/driver.h"
#include "support/fixture.h"
#include "support/install.h"
#include "support/processes.h"

using fixture::Process;
using fixture::StandinGuard;

namespace {

const DWORD kWait = 60000;  // generous: a cold Wine start, and up to 8 s per launch

// An install folder holding a copy of the program and the stand-in servers under bin\.
class Bundle {
public:
    Bundle() {
        guard_.Watch(install_.Dir());
        EXPECT_TRUE(install_.Copied());
        httpd_ = fixture::InstallStandin(install_.Dir() + L"bin\\", L"httpd.exe");
        mysqld_ = fixture::InstallStandin(install_.Dir() + L"bin\\", L"mysqld.exe");
        // A GUI program, as what the shell opens usually is; it holds no event.
        opener_ = fixture::InstallStandin(install_.Dir() + L"bin\\", L"opener.exe", fixture::StandinBuild::Gui);
        EXPECT_FALSE(httpd_.empty() || mysqld_.empty() || opener_.empty());
    }
    ~Bundle() {
        // The program first, so that nothing of it starts anything while the guard sweeps.
        program_.Kill();
    }
    const std::wstring& Dir() const { return install_.Dir(); }
    const std::wstring& Httpd() const { return httpd_; }
    const std::wstring& Mysqld() const { return mysqld_; }
    const std::wstring& Opener() const { return opener_; }
    StandinGuard& Guard() { return guard_; }
    Process& Program() { return program_; }

    void WriteOptions(const std::wstring& body) { ASSERT_TRUE(install_.WriteOptions(body)); }
    ::testing::AssertionResult Start() { return program_.Start(install_.CommandLine(), install_.WorkDir().c_str()); }

private:
    fixture::InstallFolder install_{L"bundle"};
    StandinGuard guard_;  // after the folders: ends every process before they go
    Process program_;
    std::wstring httpd_;
    std::wstring mysqld_;
    std::wstring opener_;
};

// The tray menu's exit command: WM_CLOSE posted to the hidden window. The stops run, and the
// program ends after them; gives whether it ended in time.
bool SendExit(DWORD pid) {
    HWND window = driver::WaitForMainWindow(pid, kWait);
    if (!window) return false;
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!process) return false;
    driver::SendExit(window, kWait);
    const bool ended = WaitForSingleObject(process, kWait) == WAIT_OBJECT_0;
    CloseHandle(process);
    return ended;
}

std::vector<fixture::StandinStart> WaitForStarts(const std::wstring& exe, size_t count, bool child = false) {
    std::vector<fixture::StandinStart> starts;
    fixture::WaitUntil(
        [&] {
            starts = child ? fixture::StandinChildStarts(exe) : fixture::StandinStarts(exe);
            return starts.size() >= count;
        },
        kWait);
    return starts;
}

TEST(AutoRun, ApacheIsLaunchedBeforeMySQLAndBothBeforeAutoOpenThenExitStopsBoth) {
    Bundle bundle;
    bundle.WriteOptions(
        L"ApacheFilename=%ZORBL%\\bin\\httpd.exe\r\n"
        L"ApacheArgs=-k start\r\n"
        L"MySQLFilename=%ZORBL%\\bin\\mysqld.exe\r\n"
        L"MySQLArgs=\r\n"
        L"AutoOpen=" +
        bundle.Opener() +
        L"\r\n"
        L"AutoRunApache=true\r\n"
        L"AutoRunMySQL=TRUE\r\n"
        L"PrepareConfigFile=false\r\n");
    ASSERT_TRUE(bundle.Start());

    // AutoOpen is the last step of the start-up.
    std::vector<fixture::StandinStart> opened = WaitForStarts(bundle.Opener(), 1);
    ASSERT_EQ(opened.size(), 1u) << "AutoOpen was not opened";
    // The servers are console programs: the launches do not wait until they have logged.
    std::vector<fixture::StandinStart> apache = WaitForStarts(bundle.Httpd(), 1);
    std::vector<fixture::StandinStart> apacheChild = WaitForStarts(bundle.Httpd(), 1, true);
    std::vector<fixture::StandinStart> mysql = WaitForStarts(bundle.Mysqld(), 1);
    ASSERT_EQ(apache.size(), 1u);
    ASSERT_EQ(apacheChild.size(), 1u);
    ASSERT_EQ(mysql.size(), 1u);
    auto executable = [](const std::wstring& path) {
        return path.find(L' ') == std::wstring::npos ? path : L"\"" + path + L"\"";
    };
    EXPECT_EQ(apache[0].commandLine, executable(bundle.Httpd()) + L" -k start");
    EXPECT_EQ(mysql[0].commandLine, executable(bundle.Mysqld()) + L" ");

    // Apache was created before MySQL, and AutoOpen after both. The servers are console
    // programs: a launch does not wait for them to be ready.
    ULONGLONG apacheTime = fixture::CreationTimeOf(apache[0].pid);
    ULONGLONG childTime = fixture::CreationTimeOf(apacheChild[0].pid);
    ULONGLONG mysqlTime = fixture::CreationTimeOf(mysql[0].pid);
    ULONGLONG openedTime = fixture::CreationTimeOf(opened[0].pid);
    ASSERT_NE(apacheTime, 0u);
    ASSERT_NE(childTime, 0u);
    ASSERT_NE(mysqlTime, 0u);
    ASSERT_NE(openedTime, 0u);
    EXPECT_LT(apacheTime, childTime);
    EXPECT_EQ(apacheChild[0].parentPid, apache[0].pid);
    EXPECT_LT(apacheTime, mysqlTime);
    EXPECT_LT(mysqlTime, openedTime);
    EXPECT_EQ(fixture::WaitForStandinReady(bundle.Httpd(), apache[0].pid).readyEvent,
              fixture::StandinEventName(bundle.Httpd(), apache[0].pid));
    EXPECT_EQ(fixture::WaitForStandinReady(bundle.Mysqld(), mysql[0].pid).readyEvent,
              fixture::StandinEventName(bundle.Mysqld(), mysql[0].pid));
    EXPECT_TRUE(fixture::WindowsOfProcess(bundle.Program().Pid(), L"#32770").empty()) << "a box at start-up";

    ASSERT_TRUE(SendExit(bundle.Program().Pid()));
    // Both servers were waited for before the program ended.
    EXPECT_FALSE(fixture::IsRunning(apache[0].pid));
    EXPECT_FALSE(fixture::IsRunning(mysql[0].pid));
    EXPECT_TRUE(fixture::WaitForExit(apacheChild[0].pid, kWait));
    DWORD code = 99;
    ASSERT_TRUE(bundle.Program().Wait(kWait, &code));
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(fixture::IsRunning(opened[0].pid)) << "AutoOpen's program is not a server";
}

TEST(AutoRun, OnlyTheFlaggedServerStartsAndExitStillEndsTheOthersProcesses) {
    Bundle bundle;
    fixture::SetStandinMode(bundle.Httpd(), L"ignore");
    bundle.WriteOptions(L"ApacheFilename=" + bundle.Httpd() +
                        L"\r\n"
                        L"MySQLFilename=" +
                        bundle.Mysqld() +
                        L"\r\n"
                        L"AutoOpen=" +
                        bundle.Opener() +
                        L"\r\n"
                        L"AutoRunApache=false\r\n"
                        L"AutoRunMySQL=true\r\n");
    // An Apache that the program did not launch: the exit's kill scan must end it all the same.
    DWORD strayApache = bundle.Guard().Start(bundle.Httpd());
    ASSERT_NE(strayApache, 0u) << bundle.Guard().Failures();
    ASSERT_TRUE(bundle.Start());

    std::vector<fixture::StandinStart> opened = WaitForStarts(bundle.Opener(), 1);
    ASSERT_EQ(opened.size(), 1u) << "AutoOpen was not opened";
    // Once MySQL has logged its start, an Apache launched before it would have logged too.
    std::vector<fixture::StandinStart> mysql = WaitForStarts(bundle.Mysqld(), 1);
    ASSERT_NE(fixture::WaitForStandinReady(bundle.Mysqld(), mysql.at(0).pid).pid, 0u);
    std::vector<fixture::StandinStart> apache = fixture::StandinStarts(bundle.Httpd());
    ASSERT_EQ(apache.size(), 1u) << "Apache was launched although its flag is false";
    EXPECT_EQ(apache[0].pid, strayApache);
    ASSERT_EQ(mysql.size(), 1u);

    ASSERT_TRUE(SendExit(bundle.Program().Pid()));
    EXPECT_FALSE(fixture::IsRunning(mysql[0].pid));
    DWORD strayCode = 99;
    EXPECT_TRUE(fixture::WaitForExit(strayApache, kWait, &strayCode)) << "the exit did not run Apache's kill scan";
    EXPECT_EQ(strayCode, 1u) << "a server ended by force has a code of its own, never a clean end's 0";
    DWORD code = 99;
    ASSERT_TRUE(bundle.Program().Wait(kWait, &code));
    EXPECT_EQ(code, 0u);
}

// A template named after a device (COM1 is the serial port, wherever it stands in a path) would
// be opened as that device, and its read could hold the program for good.
TEST(AutoRun, DeviceNamedTemplatesAreSkippedTheOthersGeneratedAndTheMenuOpensAtOnce) {
    Bundle bundle;
    const std::wstring etc = bundle.Dir() + L"etc\\";
    ASSERT_TRUE(fixture::MakeDirs(etc));
    // Made through the literal path: the plain one would open the port.
    ASSERT_TRUE(fixture::WriteBytes(fixture::LiteralPath(etc + L"COM1.template"), "port %ZORBL%\\x\n"));
    ASSERT_TRUE(fixture::WriteBytes(fixture::LiteralPath(etc + L"aux.conf.template"), "aux %ZORBL%\\x\n"));
    ASSERT_TRUE(fixture::WriteBytes(etc + L"site.conf.template", "Root \"%ZORBL%\\www\"\r\n"));
    bundle.WriteOptions(
        L"ApacheFilename=%ZORBL%\\bin\\httpd.exe\r\n"
        L"AutoRunApache=true\r\n"
        L"PrepareConfigFile=true\r\n");
    ASSERT_TRUE(bundle.Start());

    // The launch comes after the generation: its start shows that the generation ended.
    std::vector<fixture::StandinStart> apache = WaitForStarts(bundle.Httpd(), 1);
    ASSERT_EQ(apache.size(), 1u) << "the start-up did not reach the launch";
    std::string dir;
    for (wchar_t c : bundle.Dir()) dir.push_back(static_cast<char>(c));
    EXPECT_EQ(fixture::ReadBytesOr(etc + L"site.conf"), "Root \"" + dir + "www\"\r\n");

    HWND window = driver::WaitForMainWindow(bundle.Program().Pid(), kWait);
    ASSERT_NE(window, nullptr);
    HWND menu = driver::OpenTrayMenu(window, 10000);
    ASSERT_NE(menu, nullptr) << "the menu did not open";
    driver::DismissMenu(menu);
    ASSERT_TRUE(driver::WaitForMenuClosed(bundle.Program().Pid(), kWait));
    EXPECT_TRUE(fixture::WindowsOfProcess(bundle.Program().Pid(), L"#32770").empty()) << "a box at start-up";

    ASSERT_TRUE(SendExit(bundle.Program().Pid()));
    DWORD code = 99;
    ASSERT_TRUE(bundle.Program().Wait(kWait, &code));
    EXPECT_EQ(code, 0u);
    // Neither device was written as an output beside its template.
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((etc + L"*").c_str(), &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    do {
        if (found.cFileName[0] != L'.') names.push_back(found.cFileName);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::wstring>{L"COM1.template", L"aux.conf.template", L"site.conf",
                                                L"site.conf.template"}));
}

}  // namespace
