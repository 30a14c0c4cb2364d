// For the in-process stop tests: the kinds of server a stop meets, and a fixture that configures
// one as Zorbel's Apache or MySQL and launches or stops it through the program's own operations.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/settings.h"
#include "servers/server.h"
#include "support/program_state.h"
#include "support/program_window.h"
#include "support/fixture.h"
#include "support/watcher.h"
#include "support/processes.h"
#include "support/program_state.h"
#include "support/program_window.h"

namespace stops {

const DWORD kGenerousMs = 60000;  // a bound for a process to end, never a measurement

// A server as a stop meets it: the twin that runs it, and what makes the stand-in that kind.
struct ServerKind {
    const char* label;
    bool apache;  // Zorbel's Apache, else its MySQL
    const wchar_t* exeName;
    const wchar_t* mode;  // the stand-in's settings
    const wchar_t* args;  // the configured arguments
    const wchar_t* eventFormat;  // the event it holds, with the launched process's id
};

inline const std::vector<ServerKind>& AllServerKinds() {
    static const std::vector<ServerKind> kinds = {
        {"Apache 2.4", true, L"httpd.exe", L"", L"-k start", L"ap%lu_shutdown"},
        {"MySQL 5.7", false, L"mysqld.exe", L"mysql5", L"--console", L"MySQLShutdown%lu"},
        {"MariaDB", false, L"mariadbd.exe", L"", L"", L"MySQLShutdown%lu"},
        {"MySQL 8 with its monitor", false, L"mysqld.exe", L"mysql8", L"", L"mysqld%lu_shutdown"},
        {"MySQL 8 without monitor", false, L"mysqld.exe", L"mysql8", L"--no-monitor", L"MYSQLShutdown%lu"},
    };
    return kinds;
}

inline std::wstring EventOf(const ServerKind& kind, DWORD launchedPid) {
    wchar_t name[64];
    wsprintfW(name, kind.eventFormat, launchedPid);
    return name;
}

inline std::string Describe(const std::vector<fixture::SeenBox>& boxes) {
    std::string s;
    for (const fixture::SeenBox& b : boxes) s += "[" + fixture::Narrow(b.caption) + ": " + fixture::Narrow(b.text) + "] ";
    return s;
}

struct TimedStop {
    std::wstring exe;
    DWORD pid = 0;
    DWORD elapsed = 0;  // the stop command's time
    bool ended = false;  // the launched process had ended when the stop returned (or soon after)
    DWORD exitCode = 99;
};

class StopTest : public ::testing::Test {
protected:
    void SetUp() override {
        fixture::ResetProgramState(dir_.Path());
        fixture::ForgetServers();
        guard_.Watch(dir_.Path());
        ASSERT_TRUE(program_.Started());
    }

    // Installs the kind as folder\<its name> and configures it as its twin's executable (and
    // stored path, as the settings load sets it), with more stand-in settings if given.
    std::wstring Configure(const ServerKind& kind, const std::wstring& moreMode = L"",
                           const std::wstring& folder = L"bin\\") {
        std::wstring exe = fixture::InstallStandin(dir_ / folder, kind.exeName);
        EXPECT_FALSE(exe.empty());
        EXPECT_TRUE(fixture::SetStandinMode(exe, std::wstring(kind.mode) + L" " + moreMode));
        if (kind.apache) {
            Settings.ApacheEnabled = 1;
            fixture::SetText(Settings.ApacheFilename, exe);
            fixture::SetText(Settings.ApacheArgs, kind.args);
            fixture::SetText(Settings.ApacheImagePath, exe);
        } else {
            Settings.MySQLEnabled = 1;
            fixture::SetText(Settings.MySQLFilename, exe);
            fixture::SetText(Settings.MySQLArgs, kind.args);
            fixture::SetText(Settings.MySQLImagePath, exe);
        }
        return exe;
    }

    static ServerId IdOf(const ServerKind& kind) { return kind.apache ? ServerId::Apache : ServerId::MySQL; }

    // The id of the process the server owns; 0 when none.
    static DWORD OwnedId(const ServerKind& kind) { return ServerOf(IdOf(kind)).ProcessId(); }

    // Launches through the program and gives the owned id (a console server is not ready yet).
    static DWORD Launch(const ServerKind& kind) {
        EXPECT_EQ(fixture::StartServer(IdOf(kind)), 0u) << kind.label;
        DWORD pid = OwnedId(kind);
        EXPECT_NE(pid, 0u) << kind.label;
        return pid;
    }

    // The program's stop command, run by its worker, with its box (shown by this thread) when the
    // server's event never appeared.
    void Stop(const ServerKind& kind) {
        EXPECT_TRUE(program_.Run(kind.apache ? Command::StopApache : Command::StopMySQL)) << kind.label;
    }

    // A stop as the long-wait tests time it: the kind configured with these stand-in settings,
    // launched (and waited for until ready, when waitReady), then stopped by the program's
    // command with no box coming.
    TimedStop LaunchAndStop(const ServerKind& kind, const std::wstring& mode, bool waitReady = true) {
        TimedStop t;
        t.exe = Configure(kind, mode);
        t.pid = Launch(kind);
        if (waitReady) EXPECT_NE(fixture::WaitForStandinReady(t.exe, t.pid).pid, 0u) << kind.label;
        fixture::HeldProcess process(t.pid);
        fixture::UiWatcher boxes;
        const DWORD began = GetTickCount();
        Stop(kind);
        t.elapsed = GetTickCount() - began;
        EXPECT_TRUE(boxes.Seen().empty()) << Describe(boxes.Seen());
        t.ended = process.Ended(kGenerousMs);
        t.exitCode = process.ExitCode();
        return t;
    }

    // Stops Apache, then MySQL, as the exit does; no box may come.
    void StopBothWithoutABox() {
        fixture::UiWatcher boxes;
        EXPECT_TRUE(program_.Run(Command::Stop));
        EXPECT_TRUE(boxes.Seen().empty()) << Describe(boxes.Seen());
    }

    // The command line a stand-in started by hand gets: the kind's arguments.
    DWORD StartByHand(const ServerKind& kind, const std::wstring& exe) { return guard_.Start(exe, kind.args); }

    // The server was told through its own event and finished cleanly: its log says so.
    static void ExpectCleanFinish(const std::wstring& exe, DWORD launchedPid, const ServerKind& kind) {
        fixture::StandinStart server = fixture::StandinServer(exe, launchedPid);
        EXPECT_EQ(server.events, std::vector<std::wstring>{EventOf(kind, launchedPid)}) << kind.label;
        EXPECT_TRUE(server.clean) << kind.label << ": not a clean finish";
        for (const fixture::StandinStart& child : fixture::StandinChildStarts(exe)) {
            if (child.parentPid == launchedPid) {
                EXPECT_TRUE(child.clean) << kind.label << ": child " << child.pid;
            }
        }
    }

    fixture::TempDir dir_{L"stop"};
    fixture::StandinGuard guard_;  // after dir_: ends every process before the folder goes
    fixture::ProgramWindow program_;
};

}  // namespace stops
