// A server that is told but never finishes is ended 35 s after its event, by the kill scan. Its
// own program, each case a ctest test of its own: the waits are long, and run beside others.
#include <gtest/gtest.h>

#include "win/stop/stop_support.h"

using stops::AllServerKinds;
using stops::EventOf;
using stops::kGenerousMs;
using stops::ServerKind;
using stops::StopTest;
using stops::TimedStop;

namespace {

// Told, it never finishes: ended 35 s after its event by the kill scan, with all it started.
void ExpectEndedByForceAfter35Seconds(const TimedStop& stop, const ServerKind& kind) {
    EXPECT_GE(stop.elapsed, 34500u) << "ended before its 35 s";
    EXPECT_TRUE(stop.ended);
    EXPECT_EQ(stop.exitCode, 1u) << "a forced end has a code of its own, never a clean end's 0";
    EXPECT_TRUE(fixture::WaitUntil([&] { return fixture::ProcessesOf(stop.exe).empty(); }, kGenerousMs))
        << "a child of the server is left";
    fixture::StandinStart server = fixture::StandinProcess(stop.exe, stop.pid);
    EXPECT_EQ(server.events, std::vector<std::wstring>{EventOf(kind, stop.pid) + L" ignored"});
    EXPECT_FALSE(server.Ended()) << "ended by force, not by itself";
}

TEST_F(StopTest, MySQLThatIgnoresItsEventIsEndedAfter35Seconds) {
    const TimedStop stop = LaunchAndStop(AllServerKinds()[1], L"ignore");
    ExpectEndedByForceAfter35Seconds(stop, AllServerKinds()[1]);
    EXPECT_EQ(ServerOf(ServerId::MySQL).ProcessId(), 0u);
}

TEST_F(StopTest, ApacheThatIgnoresItsEventIsEndedAfter35Seconds) {
    const TimedStop stop = LaunchAndStop(AllServerKinds()[0], L"ignore");
    ExpectEndedByForceAfter35Seconds(stop, AllServerKinds()[0]);
    EXPECT_EQ(ServerOf(ServerId::Apache).ProcessId(), 0u);
}

}  // namespace
