// A MySQL server that is told but never finishes is ended after 30 s, by the kill scan. Its own
// program: the wait is long, and runs beside others.
#include <gtest/gtest.h>

#include "win/stop/stop_support.h"

using fixture::HeldProcess;
using fixture::UiWatcher;
using stops::AllServerKinds;
using stops::Describe;
using stops::EventOf;
using stops::kGenerousMs;
using stops::ServerKind;
using stops::StopTest;

namespace {

TEST_F(StopTest, MySQLThatIgnoresItsEventIsEndedAfter30Seconds) {
    const ServerKind& mysql = AllServerKinds()[1];
    std::wstring exe = Configure(mysql, L"ignore");
    DWORD pid = Launch(mysql);
    ASSERT_NE(fixture::WaitForStandinReady(exe, pid).pid, 0u);
    HeldProcess process(pid);
    UiWatcher boxes;

    const DWORD began = GetTickCount();
    StopServerAndReport(ServerMySQL);
    const DWORD elapsed = GetTickCount() - began;

    EXPECT_TRUE(boxes.Seen().empty()) << Describe(boxes.Seen());
    EXPECT_GE(elapsed, 29500u) << "ended before its 30 s";
    EXPECT_TRUE(process.Ended(kGenerousMs));
    EXPECT_EQ(process.ExitCode(), 1u) << "a forced end has a code of its own, never a clean end's 0";
    fixture::StandinStart server = fixture::StandinProcess(exe, pid);
    EXPECT_EQ(server.events, std::vector<std::wstring>{EventOf(mysql, pid) + L" ignored"});
    EXPECT_FALSE(server.Ended()) << "ended by force, not by itself";
    EXPECT_EQ(RuntimeState.MySQLProcess.ProcessId, 0u);
}

}  // namespace
