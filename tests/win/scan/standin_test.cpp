// The stand-in server keeps the contract the other tests and the demo rely on.
#include <gtest/gtest.h>

#include "support/fixture.h"
#include "support/processes.h"

using fixture::StandinBuild;

namespace {

constexpr DWORD kWaitMs = 10000;  // a bound for things that happen at once, never a measurement

struct BuildCase {
    StandinBuild build;
    const char* label;
};

void PrintTo(const BuildCase& c, std::ostream* os) { *os << c.label; }

class StandinBuilds : public ::testing::TestWithParam<BuildCase> {};

// Obedient: holds its event, logs its command line, exits 0 once the event is set.
TEST_P(StandinBuilds, ObedientHoldsItsEventLogsAndExitsWhenSet) {
    struct {
        const wchar_t* name;
        const wchar_t* eventFormat;
    } cases[] = {{L"httpd.exe", L"ap%lu_shutdown"},
                 {L"Apache.exe", L"ap%lu_shutdown"},
                 {L"mysqld.exe", L"MySQLShutdown%lu"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(fixture::Narrow(c.name));
        fixture::TempDir dir(L"standin");
        fixture::StandinGuard guard(dir.Path());
        std::wstring exe = fixture::InstallStandin(dir.Path() + L"bin\\", c.name, GetParam().build);
        ASSERT_FALSE(exe.empty());
        DWORD pid = guard.Start(exe, L"-n \"a b\"");
        ASSERT_NE(pid, 0u) << guard.Failures();
        wchar_t event[64];
        wsprintfW(event, c.eventFormat, pid);
        EXPECT_EQ(fixture::StandinEventName(exe, pid), event);
        EXPECT_TRUE(fixture::EventExists(event));

        std::vector<fixture::StandinStart> starts = fixture::StandinStarts(exe);
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_EQ(starts[0].pid, pid);
        EXPECT_EQ(starts[0].commandLine, L"\"" + exe + L"\" -n \"a b\"");
        EXPECT_TRUE(fixture::IsRunning(pid));

        ASSERT_TRUE(fixture::SetNamedEvent(event));
        DWORD code = 99;
        EXPECT_TRUE(fixture::WaitForExit(pid, kWaitMs, &code));
        EXPECT_EQ(code, 0u);
    }
}

// The modes that do not obey: each still runs after its event (if any) was set.
TEST_P(StandinBuilds, IgnoreAndNoEventKeepRunning) {
    fixture::TempDir dir(L"standin");
    fixture::StandinGuard guard(dir.Path());
    std::wstring ignoring = fixture::InstallStandin(dir.Path(), L"httpd.exe", GetParam().build);
    std::wstring eventless = fixture::InstallStandin(dir.Path(), L"mysqld.exe", GetParam().build);
    ASSERT_TRUE(fixture::SetStandinMode(ignoring, L"ignore"));
    DWORD ignorePid = guard.Start(ignoring);
    DWORD noEventPid = guard.Start(eventless, L"--standin=noevent");
    ASSERT_NE(ignorePid, 0u) << guard.Failures();
    ASSERT_NE(noEventPid, 0u) << guard.Failures();

    EXPECT_FALSE(fixture::EventExists(fixture::StandinEventName(eventless, noEventPid)));
    ASSERT_TRUE(fixture::SetNamedEvent(fixture::StandinEventName(ignoring, ignorePid)));
    // The obeying stand-in beside them shows how long obeying takes; by then both still run.
    std::wstring obedient = fixture::InstallStandin(dir.Path(), L"apache.exe", GetParam().build);
    DWORD obedientPid = guard.Start(obedient);
    ASSERT_NE(obedientPid, 0u) << guard.Failures();
    ASSERT_TRUE(fixture::SetNamedEvent(fixture::StandinEventName(obedient, obedientPid)));
    EXPECT_TRUE(fixture::WaitForExit(obedientPid, kWaitMs));
    EXPECT_TRUE(fixture::IsRunning(ignorePid));
    EXPECT_TRUE(fixture::IsRunning(noEventPid));
    EXPECT_EQ(fixture::StandinStarts(eventless).size(), 1u);
}

// Child: one more process of the same exe, without an event, that ends with its parent.
TEST_P(StandinBuilds, ChildModeStartsOneChildThatEndsWithItsParent) {
    fixture::TempDir dir(L"standin");
    fixture::StandinGuard guard(dir.Path());
    std::wstring exe = fixture::InstallStandin(dir.Path(), L"httpd.exe", GetParam().build);
    ASSERT_TRUE(fixture::SetStandinMode(exe, L"child"));
    DWORD parent = guard.Start(exe);
    ASSERT_NE(parent, 0u) << guard.Failures();

    std::vector<DWORD> running = fixture::ProcessesOf(exe);
    ASSERT_EQ(running.size(), 2u);
    std::vector<DWORD> children = fixture::ChildrenOf(parent);
    ASSERT_EQ(children.size(), 1u);
    DWORD child = children[0];
    EXPECT_TRUE(child == running[0] || child == running[1]);
    EXPECT_FALSE(fixture::EventExists(fixture::StandinEventName(exe, child)));
    EXPECT_EQ(fixture::StandinStarts(exe).size(), 1u);  // the launcher's log holds the parent only
    ASSERT_TRUE(fixture::WaitUntil([&] { return fixture::StandinChildStarts(exe).size() == 1; }, kWaitMs));
    EXPECT_EQ(fixture::StandinChildStarts(exe)[0].pid, child);

    ASSERT_TRUE(fixture::SetNamedEvent(fixture::StandinEventName(exe, parent)));
    EXPECT_TRUE(fixture::WaitForExit(parent, kWaitMs));
    DWORD code = 99;
    EXPECT_TRUE(fixture::WaitForExit(child, kWaitMs, &code));
    EXPECT_EQ(code, 0u);
}

// Crash: logged, ended with a non-zero code, and no event was ever there to open.
TEST_P(StandinBuilds, CrashExitsAtOnceWithoutEvent) {
    fixture::TempDir dir(L"standin");
    fixture::StandinGuard guard(dir.Path());
    std::wstring exe = fixture::InstallStandin(dir.Path(), L"mysqld.exe", GetParam().build);
    ASSERT_TRUE(fixture::SetStandinMode(exe, L"crash"));
    DWORD pid = guard.Start(exe);
    ASSERT_NE(pid, 0u) << guard.Failures();
    DWORD code = 0;
    EXPECT_TRUE(fixture::WaitForExit(pid, kWaitMs, &code));
    EXPECT_EQ(code, 3u);
    EXPECT_FALSE(fixture::EventExists(fixture::StandinEventName(exe, pid)));
    EXPECT_EQ(fixture::StandinStarts(exe).size(), 1u);
}

// Without CREATE_NO_WINDOW as well as with it; in neither case does a console process appear.
TEST_P(StandinBuilds, StartsWithAndWithoutNoWindowFlagAndOpensNoConsole) {
    for (DWORD flags : {static_cast<DWORD>(CREATE_NO_WINDOW), static_cast<DWORD>(0)}) {
        fixture::TempDir dir(L"standin");
        fixture::StandinGuard guard(dir.Path());
        std::wstring exe = fixture::InstallStandin(dir.Path(), L"httpd.exe", GetParam().build);
        DWORD pid = guard.Start(exe, L"", flags);
        ASSERT_NE(pid, 0u) << guard.Failures();
        EXPECT_TRUE(fixture::EventExists(fixture::StandinEventName(exe, pid)));
        EXPECT_TRUE(fixture::ChildrenOf(pid).empty());
    }
}

// The guard ends what it started and what runs from its folder, even without being told of it.
TEST_P(StandinBuilds, GuardEndsEverythingFromItsFolder) {
    fixture::TempDir dir(L"standin");
    std::wstring exe = fixture::InstallStandin(dir.Path() + L"deep\\er\\", L"mysqld.exe", GetParam().build);
    fixture::Process foreign;  // started outside the guard
    DWORD started = 0;
    {
        fixture::StandinGuard guard(dir.Path());
        started = guard.Start(exe, L"--standin=ignore");
        ASSERT_NE(started, 0u) << guard.Failures();
        ASSERT_TRUE(foreign.Start(L"\"" + exe + L"\" --standin=noevent", nullptr));
        ASSERT_EQ(fixture::ProcessesUnder(dir.Path()).size(), 2u);
    }
    EXPECT_FALSE(fixture::IsRunning(started));
    EXPECT_FALSE(foreign.Running());
    EXPECT_TRUE(fixture::ProcessesUnder(dir.Path()).empty());
}

INSTANTIATE_TEST_SUITE_P(Builds, StandinBuilds,
                         ::testing::Values(BuildCase{StandinBuild::Bits32, "x86"}, BuildCase{StandinBuild::Bits64, "x64"}),
                         [](const ::testing::TestParamInfo<BuildCase>& info) { return std::string(info.param.label); });

}  // namespace
