// A stop chosen 5 s into a MySQL crash recovery of 30 s (its event comes only at the end): the
// stop waits for the event, saying so, and then stops the server cleanly; no box, nothing ended
// by force.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ready_bundle.h"

using fixture::StandinStart;
using ready_e2e::kWait;
using ready_e2e::ReadyBundle;

namespace {

const DWORD kRecoveryMs = 30000;
const DWORD kStopAfterMs = 5000;

TEST(ReadyRecovery, AStopDuringA30SecondRecoveryWaitsForTheEventAndStopsCleanly) {
    ReadyBundle bundle;
    const unsigned short port = loopback::FreeLoopbackPort();
    ASSERT_NE(port, 0);
    bundle.InstallMySQL(L"mysqld.exe", L"mysql5 port=" + std::to_wstring(port) + L" ready=" + std::to_wstring(kRecoveryMs));
    ASSERT_NO_FATAL_FAILURE(bundle.WriteMySQLPort(port));
    bundle.WriteOptions(L"MySQLFilename=%ZORBL%\\mysql\\bin\\mysqld.exe\r\nAutoRunMySQL=true\r\n");
    ASSERT_NO_FATAL_FAILURE(bundle.StartProgram());
    const StandinStart launched = ready_e2e::FirstStart(bundle.Mysqld());
    ASSERT_NE(launched.pid, 0u);
    std::wstring tip;
    EXPECT_TRUE(tray::WaitForTip(ready_e2e::kMySQLStarting, kWait, &tip)) << fixture::Narrow(tip);
    const DWORD launchedAt = GetTickCount() - static_cast<DWORD>((ready_e2e::NowFileTime() - launched.created) / 10000);
    while (GetTickCount() - launchedAt < kStopAfterMs) Sleep(50);

    ASSERT_NO_FATAL_FAILURE(bundle.Choose(L't'));
    EXPECT_TRUE(tray::WaitForTip(ready_e2e::kWaitingForMySQL, kWait, &tip)) << fixture::Narrow(tip);
    // No box while it waits, nor after.
    bool boxSeen = false;
    const bool gone = fixture::WaitUntil(
        [&] {
            boxSeen = boxSeen || !bundle.Boxes().empty();
            return fixture::ProcessesOf(bundle.Mysqld()).empty();
        },
        kWait + kRecoveryMs);
    EXPECT_TRUE(gone);
    EXPECT_FALSE(boxSeen) << "a box during the stop";
    const StandinStart server = fixture::StandinServer(bundle.Mysqld(), launched.pid);
    ASSERT_NE(server.readyAt, 0u) << "ended before its recovery was over";
    bundle.ExpectCleanFinish(bundle.Mysqld(), launched.pid);
    EXPECT_EQ(bundle.Exit(), 0u);
}

}  // namespace
