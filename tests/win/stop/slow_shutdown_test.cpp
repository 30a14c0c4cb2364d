// A database's clean shutdown may take far longer than the 5 s a stop gives a web server (InnoDB:
// up to about 20 s). Once told, MySQL is given up to 30 s, so that it is not ended by force and
// need not recover at its next start. Its own program: the wait is long, and runs beside others.
#include <gtest/gtest.h>

#include "win/stop/stop_support.h"

using fixture::HeldProcess;
using fixture::UiWatcher;
using stops::AllServerKinds;
using stops::Describe;
using stops::ServerKind;
using stops::StopTest;

namespace {

TEST_F(StopTest, MySQLWhoseCleanShutdownTakes12SecondsIsNotEndedByForce) {
    const ServerKind& mysql8 = AllServerKinds()[3];
    std::wstring exe = Configure(mysql8, L"shutdown=12000");
    DWORD monitor = Launch(mysql8);
    ASSERT_NE(fixture::WaitForStandinReady(exe, monitor).pid, 0u);
    HeldProcess process(monitor);
    UiWatcher boxes;

    const DWORD began = GetTickCount();
    StopServerAndReport(ServerMySQL);
    const DWORD elapsed = GetTickCount() - began;

    EXPECT_TRUE(boxes.Seen().empty()) << Describe(boxes.Seen());
    EXPECT_GE(elapsed, 11500u) << "the stop did not wait for the clean shutdown";
    EXPECT_TRUE(process.Ended());
    EXPECT_EQ(process.ExitCode(), 0u) << "the monitor ends with its server's code";
    ExpectCleanFinish(exe, monitor, mysql8);
}

}  // namespace
