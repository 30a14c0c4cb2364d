// Servers that run but do not serve a minute after their launch: one notice each that says why,
// Apache's that nothing listens on its port, MySQL's that it has no shutdown event yet; both
// stay starting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ready_bundle.h"

using fixture::StandinStart;
using ready_e2e::kWait;
using ready_e2e::ReadyBundle;

namespace {

const DWORD kNoticeDueMs = 60000;

TEST(ReadyNotice, AServerNotReadyAMinuteAfterItsLaunchGetsOneNoticeThatSaysWhy) {
    ReadyBundle bundle;
    const unsigned short apachePort = loopback::FreeLoopbackPort();
    const unsigned short mysqlPort = loopback::FreeLoopbackPort();
    ASSERT_NE(apachePort, 0);
    ASSERT_NE(mysqlPort, 0);
    // Apache holds its event but never listens; MySQL listens but never creates its event.
    bundle.InstallApache(L"ready=500");
    bundle.InstallMySQL(L"mysqld.exe", L"mysql5 noevent port=" + std::to_wstring(mysqlPort) + L" ready=500");
    ASSERT_NO_FATAL_FAILURE(bundle.WriteApacheListen(apachePort));
    ASSERT_NO_FATAL_FAILURE(bundle.WriteMySQLPort(mysqlPort));
    bundle.WriteOptions(L"ApacheFilename=%ZORBL%\\apache\\bin\\httpd.exe\r\nMySQLFilename=%ZORBL%\\mysql\\bin\\mysqld.exe\r\n"
                        L"AutoRunApache=true\r\nAutoRunMySQL=true\r\n");
    ASSERT_NO_FATAL_FAILURE(bundle.StartProgram());
    const StandinStart apache = ready_e2e::FirstStart(bundle.Httpd());
    ASSERT_NE(apache.pid, 0u);

    const std::wstring apacheNotice =
        L"Apache 已运行 60 秒，仍未就绪：端口 " + std::to_wstring(apachePort) + L" 无人监听";
    const std::wstring mysqlNotice = L"MySQL 已运行 60 秒，仍未就绪：尚未创建停止事件";
    std::wstring shown = tray::WaitForBalloon(apacheNotice, kNoticeDueMs + kWait);
    EXPECT_NE(shown, L"");
    // Not before the minute.
    EXPECT_GE(ready_e2e::NowFileTime() - apache.created, 10000ull * (kNoticeDueMs - 1000));
    EXPECT_NE(tray::WaitForBalloon(mysqlNotice, kWait), L"");
    std::wstring tip;
    EXPECT_TRUE(tray::WaitForTip(L"Zorbel: Apache 正在启动, MySQL 正在启动", kWait, &tip)) << fixture::Narrow(tip);
    EXPECT_EQ(tray::DotShown(tray::TheIconWindow()), tray::Dot::Busy);
    // The exit still stops both: MySQL without its event as always, after its box.
    EXPECT_EQ(bundle.ExitAnsweringBoxes(), 0u);
}

}  // namespace
