// A clean shutdown may take far longer than 5 s: a database's (InnoDB: up to about 20 s), and
// Apache's while a request is still served (its parent waits up to 30 s for its child). Once
// told, a server is given up to 35 s (Apache's own 30 s and its exit after them), so that it is not ended by force (a database need not
// recover at its next start). Its own program, each case a ctest test of its own: the waits are
// long, and run beside others.
#include <gtest/gtest.h>

#include "win/stop/stop_support.h"

using stops::AllServerKinds;
using stops::ServerKind;
using stops::StopTest;
using stops::TimedStop;

namespace {

TEST_F(StopTest, MySQLWhoseCleanShutdownTakes12SecondsIsNotEndedByForce) {
    const ServerKind& mysql8 = AllServerKinds()[3];
    const TimedStop stop = LaunchAndStop(mysql8, L"shutdown=12000");
    EXPECT_GE(stop.elapsed, 11500u) << "the stop did not wait for the clean shutdown";
    EXPECT_TRUE(stop.ended);
    EXPECT_EQ(stop.exitCode, 0u) << "the monitor ends with its server's code";
    ExpectCleanFinish(stop.exe, stop.pid, mysql8);
}

TEST_F(StopTest, ApacheWhoseCleanShutdownTakes20SecondsIsNotEndedByForce) {
    const ServerKind& apache = AllServerKinds()[0];
    const TimedStop stop = LaunchAndStop(apache, L"shutdown=20000");
    EXPECT_GE(stop.elapsed, 19500u) << "the stop did not wait for the clean shutdown";
    EXPECT_TRUE(stop.ended);
    EXPECT_EQ(stop.exitCode, 0u);
    ExpectCleanFinish(stop.exe, stop.pid, apache);
    EXPECT_TRUE(fixture::ProcessesOf(stop.exe).empty());
}

}  // namespace
