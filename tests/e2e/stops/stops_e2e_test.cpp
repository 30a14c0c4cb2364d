// The real zorbel.exe stopping stand-ins of today's servers: each through its own event, while
// they still start, without their event, after Zorbel was ended and started again, at the end of
// the session, and with parent variables in Zorbel's environment.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stops_bundle.h"

using fixture::StandinStart;
using stops_e2e::Bundle;
using stops_e2e::kWait;

namespace {

struct MySQLKind {
    const char* label;
    const wchar_t* name;
    const wchar_t* mode;
    const wchar_t* args;
};

const MySQLKind kMySQL5 = {"MySQL 5.7", L"mysqld.exe", L"mysql5", L""};
const MySQLKind kMariaDB = {"MariaDB", L"mariadbd.exe", L"", L"--console"};
const MySQLKind kMySQL8 = {"MySQL 8", L"mysqld.exe", L"mysql8", L""};
const MySQLKind kMySQL8NoMonitor = {"MySQL 8 --no-monitor", L"mysqld.exe", L"mysql8", L"--no-monitor"};

// A bundle with Apache and this MySQL, both run at start-up.
void SetUpBundle(Bundle* bundle, const MySQLKind& mysql, const std::wstring& apacheMode = L"",
                 const std::wstring& mysqlMode = L"") {
    bundle->InstallApache(apacheMode);
    bundle->InstallMySQL(mysql.name, std::wstring(mysql.mode) + L" " + mysqlMode);
    bundle->WriteOptions(L"ApacheFilename=%ZORBL%\\apache\\bin\\httpd.exe\r\nApacheArgs=-k start\r\n"
                         L"MySQLFilename=%ZORBL%\\mysql\\bin\\" +
                         std::wstring(mysql.name) + L"\r\nMySQLArgs=" + mysql.args +
                         L"\r\nAutoRunApache=true\r\nAutoRunMySQL=true\r\n");
}

TEST(Stops, EachKindOfServerStopsCleanlyThroughItsOwnEventWithNoBox) {
    for (const MySQLKind* mysql : {&kMySQL5, &kMariaDB, &kMySQL8, &kMySQL8NoMonitor}) {
        SCOPED_TRACE(mysql->label);
        Bundle bundle;
        SetUpBundle(&bundle, *mysql);
        ASSERT_NO_FATAL_FAILURE(bundle.StartProgram());
        DWORD apache = bundle.WaitReady(bundle.Httpd());
        DWORD mysqlPid = bundle.WaitReady(bundle.Mysqld());
        ASSERT_NE(apache, 0u);
        ASSERT_NE(mysqlPid, 0u);

        ASSERT_NO_FATAL_FAILURE(bundle.Choose(L't'));
        EXPECT_TRUE(bundle.WaitStopped());

        EXPECT_TRUE(bundle.Boxes().empty()) << "a box at the stop";
        bundle.ExpectCleanFinish(bundle.Httpd(), apache);
        bundle.ExpectCleanFinish(bundle.Mysqld(), mysqlPid);
        EXPECT_EQ(bundle.Exit(), 0u);
    }
}

// The exit comes while both still start (Apache reads its configuration, MySQL recovers): each
// stop sets the server's event once it is there, with no box.
TEST(Stops, ExitWhileBothServersStartStopsEachOnceItsEventAppears) {
    Bundle bundle;
    SetUpBundle(&bundle, kMySQL8, L"ready=3000", L"ready=4500");
    ASSERT_NO_FATAL_FAILURE(bundle.StartProgram());
    std::vector<StandinStart> apache = bundle.Starts(bundle.Httpd(), 1);
    std::vector<StandinStart> mysql = bundle.Starts(bundle.Mysqld(), 1);
    ASSERT_EQ(apache.size(), 1u);
    ASSERT_EQ(mysql.size(), 1u);
    ASSERT_TRUE(fixture::StandinServer(bundle.Httpd(), apache[0].pid).readyEvent.empty())
        << "Apache was ready before the exit: the machine is too slow for this test";

    EXPECT_EQ(bundle.Exit(), 0u);

    EXPECT_TRUE(bundle.Boxes().empty());
    bundle.ExpectCleanFinish(bundle.Httpd(), apache[0].pid);
    bundle.ExpectCleanFinish(bundle.Mysqld(), mysql[0].pid);
}

// A server whose event never appears is told of in a box after the wait, and then ended.
TEST(Stops, ServerWithoutItsEventGetsTheBoxAfterTheWaitAndIsThenEnded) {
    Bundle bundle;
    SetUpBundle(&bundle, kMySQL5, L"", L"noevent");
    ASSERT_NO_FATAL_FAILURE(bundle.StartProgram());
    DWORD apache = bundle.WaitReady(bundle.Httpd());
    DWORD mysql = bundle.WaitReady(bundle.Mysqld());
    ASSERT_NE(mysql, 0u);

    HWND menu = driver::OpenTrayMenu(bundle.Window(), kWait);
    ASSERT_NE(menu, nullptr);
    const DWORD chosen = GetTickCount();
    driver::ChooseByMnemonic(menu, L't');
    HWND box = fixture::WaitForWindowOfProcess(bundle.Pid(), L"#32770", kWait);
    ASSERT_NE(box, nullptr);
    const DWORD shown = GetTickCount();
    EXPECT_EQ(fixture::TextOf(box), L"Error");
    EXPECT_EQ(fixture::BoxTextOf(box).rfind(L"一般性错误。\n\nCODE: 2 - ", 0), 0u) << fixture::Narrow(fixture::BoxTextOf(box));
    EXPECT_GE(shown - chosen, 4500u) << "the box came before the wait";
    EXPECT_TRUE(fixture::IsRunning(mysql)) << "the kill scan came before the box";
    bundle.ExpectCleanFinish(bundle.Httpd(), apache);
    fixture::ClickButton(box, IDOK);
    bundle.WaitIdle();

    EXPECT_TRUE(fixture::WaitUntil([&] { return fixture::ProcessesOf(bundle.Mysqld()).empty(); }, kWait));
    EXPECT_FALSE(fixture::StandinProcess(bundle.Mysqld(), mysql).Ended()) << "ended by force";
    EXPECT_EQ(bundle.Exit(), 0u);
}

// Zorbel is ended from outside while its servers run, and started again: its auto-run takes them
// over instead of launching second copies, and its stop ends them through their events.
TEST(Stops, AutoRunAdoptsTheServersLeftRunningAndStopsThemThroughTheirEvents) {
    Bundle bundle;
    SetUpBundle(&bundle, kMySQL8);
    ASSERT_NO_FATAL_FAILURE(bundle.StartProgram());
    DWORD apache = bundle.WaitReady(bundle.Httpd());
    DWORD monitor = bundle.WaitReady(bundle.Mysqld());
    ASSERT_NE(apache, 0u);
    ASSERT_NE(monitor, 0u);
    bundle.KillProgram();
    ASSERT_TRUE(fixture::IsRunning(apache));
    ASSERT_TRUE(fixture::IsRunning(monitor));

    ASSERT_NO_FATAL_FAILURE(bundle.StartProgram());
    bundle.WaitIdle();
    Sleep(500);  // a launch would have logged by now
    EXPECT_EQ(fixture::StandinStarts(bundle.Httpd()).size(), 1u) << "a second Apache was launched";
    EXPECT_EQ(fixture::StandinStarts(bundle.Mysqld()).size(), 1u) << "a second MySQL was launched";
    EXPECT_EQ(fixture::RootsOf(bundle.Httpd()), std::vector<DWORD>{apache});
    EXPECT_EQ(fixture::RootsOf(bundle.Mysqld()), std::vector<DWORD>{monitor});

    ASSERT_NO_FATAL_FAILURE(bundle.Choose(L't'));
    EXPECT_TRUE(bundle.WaitStopped());

    EXPECT_TRUE(bundle.Boxes().empty());
    bundle.ExpectCleanFinish(bundle.Httpd(), apache);
    bundle.ExpectCleanFinish(bundle.Mysqld(), monitor);
    EXPECT_EQ(bundle.Exit(), 0u);
}

// Logoff: the query, then the end of the session. Both servers are stopped within the second
// message, the icon is removed, and the program ends with code 0.
TEST(Stops, SessionEndStopsBothServersCleanlyAndTheProgramEnds) {
    Bundle bundle;
    SetUpBundle(&bundle, kMySQL8, L"", L"shutdown=1500");
    ASSERT_NO_FATAL_FAILURE(bundle.StartProgram());
    DWORD apache = bundle.WaitReady(bundle.Httpd());
    DWORD monitor = bundle.WaitReady(bundle.Mysqld());
    ASSERT_NE(apache, 0u);
    ASSERT_NE(monitor, 0u);

    DWORD_PTR result = 0;
    ASSERT_NE(SendMessageTimeoutW(bundle.Window(), WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL, kWait,
                                  &result),
              0);
    EXPECT_EQ(result, static_cast<DWORD_PTR>(TRUE)) << "the program refused the end of the session";
    EXPECT_TRUE(fixture::IsRunning(monitor));
    ASSERT_NE(SendMessageTimeoutW(bundle.Window(), WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL, kWait,
                                  &result),
              0);

    // The process may be ended as soon as the message returns: by then both are stopped.
    EXPECT_FALSE(fixture::IsRunning(apache));
    EXPECT_FALSE(fixture::IsRunning(monitor));
    EXPECT_FALSE(driver::HasTrayIcon(bundle.Window()));
    bundle.ExpectCleanFinish(bundle.Httpd(), apache);
    bundle.ExpectCleanFinish(bundle.Mysqld(), monitor);
    DWORD code = 99;
    EXPECT_TRUE(fixture::WaitForExit(bundle.Pid(), kWait, &code));
    EXPECT_EQ(code, 0u);
}

// Started with the parent variables in its environment, Zorbel launches servers that see
// neither: Apache does not take itself for a child, MySQL 8 does not take another monitor.
TEST(Stops, LaunchedServersSeeNeitherParentVariable) {
    Bundle bundle;
    SetUpBundle(&bundle, kMySQL8);
    SetEnvironmentVariableW(L"AP_PARENT_PID", L"4242");
    SetEnvironmentVariableW(L"MYSQLD_PARENT_PID", L"4343");
    bundle.StartProgram();
    SetEnvironmentVariableW(L"AP_PARENT_PID", nullptr);
    SetEnvironmentVariableW(L"MYSQLD_PARENT_PID", nullptr);
    DWORD apache = bundle.WaitReady(bundle.Httpd());
    DWORD monitor = bundle.WaitReady(bundle.Mysqld());
    ASSERT_NE(apache, 0u);
    ASSERT_NE(monitor, 0u);

    EXPECT_TRUE(fixture::StandinProcess(bundle.Httpd(), apache).variables.empty());
    EXPECT_TRUE(fixture::StandinProcess(bundle.Mysqld(), monitor).variables.empty());
    EXPECT_EQ(fixture::StandinServer(bundle.Httpd(), apache).readyEvent, L"ap" + std::to_wstring(apache) + L"_shutdown");
    EXPECT_EQ(fixture::StandinServer(bundle.Mysqld(), monitor).readyEvent,
              L"mysqld" + std::to_wstring(monitor) + L"_shutdown");
    EXPECT_EQ(bundle.Exit(), 0u);
    bundle.ExpectCleanFinish(bundle.Httpd(), apache);
    bundle.ExpectCleanFinish(bundle.Mysqld(), monitor);
}

}  // namespace
