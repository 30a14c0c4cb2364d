// For the in-process stop tests: the kinds of server a stop meets, and a fixture that configures
// one as Zorbel's Apache or MySQL and launches or stops it through the program's own operations.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/settings.h"
#include "servers/launch.h"
#include "servers/watch.h"
#include "shell/server_events.h"
#include "app/runtime_state.h"
#include "support/fixture.h"
#include "support/watcher.h"
#include "support/processes.h"
#include "support/program_state.h"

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

class StopTest : public ::testing::Test {
protected:
    void SetUp() override {
        fixture::ResetProgramState(dir_.Path());
        guard_.Watch(dir_.Path());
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
            fixture::SetText(RuntimeState.ApacheImagePath, exe);
        } else {
            Settings.MySQLEnabled = 1;
            fixture::SetText(Settings.MySQLFilename, exe);
            fixture::SetText(Settings.MySQLArgs, kind.args);
            fixture::SetText(RuntimeState.MySQLImagePath, exe);
        }
        return exe;
    }

    static LaunchRecord& Record(const ServerKind& kind) {
        return kind.apache ? RuntimeState.ApacheProcess : RuntimeState.MySQLProcess;
    }

    // Launches through the program and gives the recorded id (a console server is not ready yet).
    static DWORD Launch(const ServerKind& kind) {
        if (kind.apache)
            StartApache();
        else
            StartMySQL();
        DWORD pid = Record(kind).ProcessId;
        EXPECT_NE(pid, 0u) << kind.label;
        return pid;
    }

    // The program's stop, with its box when the server's event never appeared.
    static void Stop(const ServerKind& kind) { StopServerAndReport(kind.apache ? ServerApache : ServerMySQL); }

    // Stops Apache, then MySQL, as the exit does; no box may come.
    static void StopBothWithoutABox() {
        fixture::UiWatcher boxes;
        StopServerAndReport(ServerApache);
        StopServerAndReport(ServerMySQL);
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
};

}  // namespace stops
