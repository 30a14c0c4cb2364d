// The stop in-process against every kind of server: through its own event, while it still
// starts, without its event, without a launch record, the auto-run's adoption of a running
// server, the environment a launch passes on, and the end of the session.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/app/main_window.h"
#include "support/program_servers.h"
#include "win/stop/stop_support.h"

using fixture::HeldProcess;
using fixture::UiWatcher;
using fixture::SeenBox;
using fixture::StandinStart;
using stops::AllServerKinds;
using stops::Describe;
using stops::EventOf;
using stops::kGenerousMs;
using stops::ServerKind;
using stops::StopTest;
using stops::TimedStop;

namespace {

TEST_F(StopTest, EachKindStopsCleanlyThroughItsOwnEventWithoutABox) {
    for (const ServerKind& kind : AllServerKinds()) {
        SCOPED_TRACE(kind.label);
        std::wstring exe = Configure(kind, L"", std::wstring(kind.exeName) + L".d\\");
        DWORD pid = Launch(kind);
        ASSERT_NE(fixture::WaitForStandinReady(exe, pid).pid, 0u);
        HeldProcess process(pid);
        UiWatcher boxes;

        Stop(kind);

        EXPECT_TRUE(boxes.Seen().empty()) << Describe(boxes.Seen());
        EXPECT_TRUE(process.Ended()) << "the stop returned before the server ended";
        EXPECT_EQ(process.ExitCode(), 0u);
        ExpectCleanFinish(exe, pid, kind);
        EXPECT_TRUE(fixture::ProcessesOf(exe).empty()) << "a child of the server is left";
        EXPECT_EQ(OwnedId(kind), 0u);
    }
}

// The launch of a console server returns at once; a stop right after it meets a server that
// holds no event yet, and sets the event once it is there.
TEST_F(StopTest, StopWhileTheServerStartsSetsItsEventOnceItAppears) {
    for (const ServerKind& kind : AllServerKinds()) {
        SCOPED_TRACE(kind.label);
        std::wstring exe = Configure(kind, L"ready=1500", std::wstring(kind.exeName) + L".d\\");
        DWORD pid = Launch(kind);
        HeldProcess process(pid);
        UiWatcher boxes;

        Stop(kind);

        EXPECT_TRUE(boxes.Seen().empty()) << Describe(boxes.Seen());
        EXPECT_TRUE(process.Ended());
        EXPECT_FALSE(fixture::StandinServer(exe, pid).readyEvent.empty()) << "it was stopped before it was ready";
        ExpectCleanFinish(exe, pid, kind);
    }
}

// Only a server whose event never appeared in the whole wait gets the box, and only after that
// wait; the kill scan then ends it.
TEST_F(StopTest, ServerWithoutItsEventGetsTheBoxAfterTheWaitThenTheKillScan) {
    const ServerKind& apache = AllServerKinds()[0];
    const ServerKind& mysql8 = AllServerKinds()[3];
    for (const ServerKind* kind : {&apache, &mysql8}) {
        SCOPED_TRACE(kind->label);
        std::wstring exe = Configure(*kind, L"noevent", std::wstring(kind->exeName) + L".d\\");
        // Started outside the program: one that it launched would be waited for as long as it
        // starts, up to a minute after its launch (the end-to-end tests of the starting state).
        DWORD pid = guard_.Start(exe, kind->args);
        ASSERT_NE(pid, 0u) << guard_.Failures();
        ASSERT_NE(fixture::WaitForStandinReady(exe, pid).pid, 0u);
        HeldProcess process(pid);
        UiWatcher boxes;

        const DWORD began = GetTickCount();
        Stop(*kind);

        std::vector<SeenBox> seen = boxes.Seen();
        ASSERT_EQ(seen.size(), 1u) << Describe(seen);
        EXPECT_EQ(seen[0].caption, L"Error");
        EXPECT_EQ(seen[0].text.rfind(L"一般性错误。\n\nCODE: 2 - ", 0), 0u) << fixture::Narrow(seen[0].text);
        EXPECT_GE(seen[0].seenAt - began, 4500u) << "the box came before the wait";
        EXPECT_TRUE(process.Ended(kGenerousMs));
        EXPECT_TRUE(fixture::WaitUntil([&] { return fixture::ProcessesOf(exe).empty(); }, kGenerousMs));
        EXPECT_FALSE(fixture::StandinServer(exe, pid).Ended()) << "ended by force, not by itself";
        EXPECT_EQ(OwnedId(*kind), 0u);
    }
}

// A second copy of the server that refuses to be ended (its security grants this program the
// query and the wait only, as another user's would): the stop, its finish and the forced
// termination give the refusal, and it runs on, shown running. The stop command shows no box for
// it: only the signal's, as ever, when the copy it tells holds no event.
TEST_F(StopTest, ACopyThatRefusesItsEndIsPassedOnAndLeftRunningWithoutABoxOfItsOwn) {
    const ServerKind& mysql = AllServerKinds()[1];
    std::wstring exe = Configure(mysql);
    DWORD launched = Launch(mysql);
    ASSERT_NE(fixture::WaitForStandinReady(exe, launched).pid, 0u);
    const DWORD refusing = guard_.StartRefusingEnd(exe, std::wstring(mysql.args) + L" --standin=noevent");
    ASSERT_NE(refusing, 0u) << guard_.Failures();
    HeldProcess process(launched);

    EXPECT_EQ(fixture::StopServer(ServerId::MySQL), static_cast<unsigned long>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(process.Ended(kGenerousMs));
    ExpectCleanFinish(exe, launched, mysql);
    EXPECT_TRUE(fixture::IsRunning(refusing));
    EXPECT_TRUE(fixture::IsServerRunning(ServerId::MySQL));

    ServerStop untold;
    EXPECT_EQ(ServerOf(ServerId::MySQL).FinishStop(Settings, &untold), static_cast<unsigned long>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(ForceEndServers(), static_cast<unsigned long>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(fixture::IsRunning(refusing));

    UiWatcher boxes;
    Stop(mysql);
    std::vector<SeenBox> seen = boxes.Seen();
    ASSERT_EQ(seen.size(), 1u) << Describe(seen);
    EXPECT_EQ(seen[0].text.rfind(L"一般性错误。\n\nCODE: 2 - ", 0), 0u) << fixture::Narrow(seen[0].text);
    EXPECT_TRUE(fixture::IsRunning(refusing));
    EXPECT_TRUE(fixture::IsServerRunning(ServerId::MySQL));
}

// A server that dies while it starts (a port taken, a broken configuration) leaves nothing to
// tell: no box, no full wait.
TEST_F(StopTest, ServerThatEndsWhileItStartsGetsNoBox) {
    const ServerKind& mysql = AllServerKinds()[1];
    std::wstring exe = Configure(mysql, L"ready=3000 exit=1 after=800");
    DWORD pid = Launch(mysql);
    UiWatcher boxes;

    Stop(AllServerKinds()[1]);

    EXPECT_TRUE(boxes.Seen().empty()) << Describe(boxes.Seen());
    StandinStart ended = fixture::StandinProcess(exe, pid);
    EXPECT_EQ(ended.exitReason, L"by itself");
    EXPECT_EQ(ServerOf(ServerId::MySQL).ProcessId(), 0u);
}

// Apache is given what MySQL has: once its event is set, it may take until 35 s after that to end
// by itself. One still starting when the stop began gets its event late, and its clean shutdown
// then ends past the 5 s the event is looked for; it must not be ended by force.
TEST_F(StopTest, ApacheWhoseEventAppearsLateFinishesItsCleanShutdown) {
    const ServerKind& apache = AllServerKinds()[0];
    const TimedStop stop = LaunchAndStop(apache, L"ready=2000 shutdown=3300", false);
    EXPECT_GE(stop.elapsed, 5000u) << "the stop did not wait for the clean shutdown";
    EXPECT_TRUE(stop.ended);
    EXPECT_EQ(stop.exitCode, 0u);
    ExpectCleanFinish(stop.exe, stop.pid, apache);
    EXPECT_TRUE(fixture::ProcessesOf(stop.exe).empty());
}

// Zorbel was ended while the server ran, or the server was started by hand: nothing is recorded,
// yet the stop finds the server's root process and tells it as it tells a launch.
TEST_F(StopTest, ServerRunningWithoutALaunchRecordIsToldThroughItsEvent) {
    for (const ServerKind& kind : AllServerKinds()) {
        SCOPED_TRACE(kind.label);
        std::wstring exe = Configure(kind, L"", std::wstring(kind.exeName) + L".d\\");
        DWORD pid = StartByHand(kind, exe);
        ASSERT_NE(pid, 0u);
        ASSERT_EQ(OwnedId(kind), 0u);
        UiWatcher boxes;

        Stop(kind);

        EXPECT_TRUE(boxes.Seen().empty()) << Describe(boxes.Seen());
        EXPECT_FALSE(fixture::IsRunning(pid));
        ExpectCleanFinish(exe, pid, kind);
    }
}

// A recorded launch that has gone, and the server run again by hand: the root is told.
TEST_F(StopTest, ServerStartedAgainAfterTheRecordedLaunchEndedIsToldThroughItsEvent) {
    const ServerKind& mysql8 = AllServerKinds()[3];
    std::wstring exe = Configure(mysql8);
    DWORD launched = Launch(mysql8);
    ASSERT_NE(fixture::WaitForStandinReady(exe, launched).pid, 0u);
    ASSERT_TRUE(fixture::SetNamedEvent(EventOf(mysql8, launched)));
    ASSERT_TRUE(fixture::WaitUntil([&] { return !fixture::IsRunning(launched); }, kGenerousMs));
    DWORD byHand = StartByHand(mysql8, exe);
    ASSERT_NE(byHand, 0u);
    UiWatcher boxes;

    Stop(AllServerKinds()[1]);

    EXPECT_TRUE(boxes.Seen().empty()) << Describe(boxes.Seen());
    ExpectCleanFinish(exe, byHand, mysql8);
    EXPECT_TRUE(fixture::ProcessesOf(exe).empty());
}

// The auto-run takes over a server that runs from the same executable, its root process.
TEST_F(StopTest, AdoptionRecordsTheRootOfARunningServerOnly) {
    const ServerKind& apache = AllServerKinds()[0];
    const ServerKind& mysql8 = AllServerKinds()[3];
    std::wstring httpd = Configure(apache);
    std::wstring mysqld = Configure(mysql8);
    EXPECT_EQ(fixture::AdoptServer(ServerId::Apache), 0) << "nothing runs";
    EXPECT_EQ(fixture::AdoptServer(ServerId::MySQL), 0) << "nothing runs";
    EXPECT_EQ(ServerOf(ServerId::Apache).ProcessId(), 0u);

    // The same name elsewhere is another server.
    std::wstring elsewhere = fixture::InstallStandin(dir_ / L"elsewhere\\", L"httpd.exe");
    ASSERT_NE(guard_.Start(elsewhere), 0u);
    EXPECT_EQ(fixture::AdoptServer(ServerId::Apache), 0);

    DWORD parent = StartByHand(apache, httpd);
    DWORD monitor = StartByHand(mysql8, mysqld);
    ASSERT_EQ(fixture::ProcessesOf(httpd).size(), 2u);
    ASSERT_EQ(fixture::ProcessesOf(mysqld).size(), 2u);
    EXPECT_EQ(fixture::AdoptServer(ServerId::Apache), 1);
    EXPECT_EQ(fixture::AdoptServer(ServerId::MySQL), 1);
    EXPECT_EQ(ServerOf(ServerId::Apache).ProcessId(), parent);
    EXPECT_EQ(ServerOf(ServerId::MySQL).ProcessId(), monitor);
    EXPECT_TRUE(fixture::StandinStarts(httpd).size() == 1 && fixture::StandinStarts(mysqld).size() == 1)
        << "adoption launched something";

    // Not configured: nothing is taken over, whatever runs.
    Settings.ApacheEnabled = 0;
    fixture::PlayWorker();
    ServerOf(ServerId::Apache).Forget();
    EXPECT_EQ(fixture::AdoptServer(ServerId::Apache), 0);
    EXPECT_EQ(ServerOf(ServerId::Apache).ProcessId(), 0u);
    Settings.ApacheEnabled = 1;
    EXPECT_EQ(fixture::AdoptServer(ServerId::Apache), 1);

    StopBothWithoutABox();
    ExpectCleanFinish(httpd, parent, apache);
    ExpectCleanFinish(mysqld, monitor, mysql8);
}

// Zorbel's environment reaches the servers without the variables that would make a server take
// itself for another's child (in any letter case, as Windows compares names), and Zorbel's own
// environment keeps them.
TEST_F(StopTest, LaunchedServersSeeNeitherParentVariable) {
    const ServerKind& apache = AllServerKinds()[0];
    const ServerKind& mysql8 = AllServerKinds()[3];
    std::wstring httpd = Configure(apache);
    std::wstring mysqld = Configure(mysql8);
    ASSERT_TRUE(SetEnvironmentVariableW(L"AP_PARENT_PID", L"4242"));
    ASSERT_TRUE(SetEnvironmentVariableW(L"mysqld_parent_pid", L"4343"));
    ASSERT_TRUE(SetEnvironmentVariableW(L"STANDIN_MARK", L"kept"));

    DWORD apachePid = Launch(apache);
    DWORD mysqlPid = Launch(mysql8);
    StandinStart apacheReady = fixture::WaitForStandinReady(httpd, apachePid);
    StandinStart mysqlReady = fixture::WaitForStandinReady(mysqld, mysqlPid);
    wchar_t own[2][16] = {};
    const DWORD apacheOwn = GetEnvironmentVariableW(L"AP_PARENT_PID", own[0], 16);
    const DWORD mysqlOwn = GetEnvironmentVariableW(L"MYSQLD_PARENT_PID", own[1], 16);
    SetEnvironmentVariableW(L"AP_PARENT_PID", nullptr);
    SetEnvironmentVariableW(L"MYSQLD_PARENT_PID", nullptr);
    SetEnvironmentVariableW(L"STANDIN_MARK", nullptr);

    const std::vector<std::wstring> onlyTheMark = {L"STANDIN_MARK=kept"};
    EXPECT_EQ(fixture::StandinProcess(httpd, apachePid).variables, onlyTheMark);
    EXPECT_EQ(fixture::StandinProcess(mysqld, mysqlPid).variables, onlyTheMark);
    EXPECT_EQ(apacheReady.readyEvent, EventOf(apache, apachePid)) << "httpd took itself for a child";
    EXPECT_EQ(mysqlReady.readyEvent, EventOf(mysql8, mysqlPid)) << "mysqld took another monitor";
    EXPECT_TRUE(apacheOwn > 0 && std::wstring(own[0]) == L"4242") << "the launch changed Zorbel's own environment";
    EXPECT_TRUE(mysqlOwn > 0 && std::wstring(own[1]) == L"4343") << "the launch changed Zorbel's own environment";

    StopBothWithoutABox();
    ExpectCleanFinish(httpd, apachePid, apache);
    ExpectCleanFinish(mysqld, mysqlPid, mysql8);
}

// The session's end reaches the program's window: the query lets it end; the end stops both
// servers within the message, as the exit does but without any box, and ends the loop.
TEST_F(StopTest, SessionEndStopsBothServersWithinTheMessageAndEndsTheLoop) {
    HWND window = program_.Get();
    ASSERT_NE(window, nullptr);

    const ServerKind& apache = AllServerKinds()[0];
    const ServerKind& mysql8 = AllServerKinds()[3];
    std::wstring httpd = Configure(apache);
    std::wstring mysqld = Configure(mysql8, L"shutdown=1500");
    DWORD apachePid = Launch(apache);
    DWORD mysqlPid = Launch(mysql8);
    ASSERT_NE(fixture::WaitForStandinReady(httpd, apachePid).pid, 0u);
    ASSERT_NE(fixture::WaitForStandinReady(mysqld, mysqlPid).pid, 0u);
    UiWatcher boxes;

    EXPECT_EQ(SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
    EXPECT_TRUE(fixture::IsRunning(apachePid)) << "the query alone stopped a server";
    // A session end that was called off changes nothing.
    EXPECT_EQ(SendMessageW(window, WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF), 0);
    EXPECT_TRUE(fixture::IsRunning(apachePid));
    EXPECT_TRUE(fixture::IsRunning(mysqlPid));
    MSG msg;
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE));

    EXPECT_EQ(SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
    EXPECT_EQ(SendMessageW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF), 0);

    EXPECT_FALSE(fixture::IsRunning(apachePid)) << "the servers must be stopped within the message";
    EXPECT_FALSE(fixture::IsRunning(mysqlPid));
    ExpectCleanFinish(httpd, apachePid, apache);
    ExpectCleanFinish(mysqld, mysqlPid, mysql8);
    EXPECT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 0u);
    EXPECT_TRUE(boxes.Seen().empty()) << Describe(boxes.Seen());
}

// At the session's end no box waits for an answer: a server without its event is ended anyway.
TEST_F(StopTest, SessionEndShowsNoBoxForAServerWithoutItsEvent) {
    HWND window = program_.Get();
    ASSERT_NE(window, nullptr);
    const ServerKind& mysql = AllServerKinds()[1];
    std::wstring mysqld = Configure(mysql, L"noevent");
    DWORD pid = Launch(mysql);
    ASSERT_NE(fixture::WaitForStandinReady(mysqld, pid).pid, 0u);
    UiWatcher boxes;

    EXPECT_EQ(SendMessageW(window, WM_ENDSESSION, TRUE, 0), 0);

    EXPECT_TRUE(boxes.Seen().empty()) << Describe(boxes.Seen());
    EXPECT_TRUE(fixture::WaitUntil([&] { return fixture::ProcessesOf(mysqld).empty(); }, kGenerousMs));
    MSG msg;
    EXPECT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

}  // namespace
