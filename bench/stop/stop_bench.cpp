// Stop latency of an obedient server: StopApache (open, check, event, wait, forget, kill scan)
// against the bare minimum of the same stop, opening the process and its event, setting it and
// waiting for the end, on the same stand-in; and against that bare stop followed by one bare
// Toolhelp walk, the floor of a stop that makes sure nothing of the server is left. Prints best
// and median of each and their ratios.

#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/program_servers.h"
#include "config/settings.h"
#include "servers/server.h"
#include "processes/process_scan.h"
#include "support/fixture.h"
#include "support/processes.h"
#include "timing.h"

using bench::BareWalk;
using bench::Best;
using bench::Median;

namespace {

const int kRounds = 10;
const DWORD kEndWaitMs = 20000;

// Milliseconds.

// The stop reduced to what it must do: the event of the process's id, set, and the wait.
bool BareStop(DWORD pid) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!process) return false;
    wchar_t name[64];
    wsprintfW(name, L"ap%lu_shutdown", pid);
    HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, name);
    bool ok = event != nullptr;
    if (event) {
        SetEvent(event);
        CloseHandle(event);
    }
    ok = ok && WaitForSingleObject(process, kEndWaitMs) == WAIT_OBJECT_0;
    CloseHandle(process);
    return ok;
}

}  // namespace

int wmain() {
    fixture::TempDir dir(L"stopbench");
    fixture::StandinGuard guard(dir.Path());
    std::wstring httpd = fixture::InstallStandin(dir / L"bin\\", L"httpd.exe");
    // A server that finishes at once once told, so that the figures show the stop's own cost.
    if (httpd.empty() || !fixture::SetStandinMode(httpd, L"ready=0 shutdown=0")) {
        printf("stop: cannot install the stand-in\n");
        return 1;
    }

    fixture::ResetProgramState();
    ZeroMemory(&Settings, sizeof(Settings));
    SetInstallDir(dir.Path().c_str());
    Settings.ApacheEnabled = 1;
    lstrcpynW(Settings.ApacheFilename, httpd.c_str(), MAX_PATH);
    lstrcpynW(Settings.ApacheImagePath, httpd.c_str(), MAX_PATH);

    std::vector<double> stop, bare, bareWalk, scan;
    for (int round = 0; round < kRounds; round++) {
        // StopApache on a server that StartApache launched.
        fixture::StartServer(ServerId::Apache);
        DWORD pid = ServerOf(ServerId::Apache).ProcessId();
        if (pid == 0) {
            printf("stop: launch failed\n");
            return 1;
        }
        // Both stops are measured on a ready server (a console server's launch returns before).
        fixture::WaitForStandinReady(httpd, pid);
        double t0 = bench::Milliseconds();
        fixture::StopServer(ServerId::Apache);
        stop.push_back(bench::Milliseconds() - t0);
        if (!fixture::WaitForExit(pid, kEndWaitMs)) {
            printf("stop: the server did not end\n");
            return 1;
        }

        // The bare event-set-and-wait on the same stand-in, launched the same way.
        fixture::StartServer(ServerId::Apache);
        pid = ServerOf(ServerId::Apache).ProcessId();
        fixture::WaitForStandinReady(httpd, pid);
        t0 = bench::Milliseconds();
        bool ok = BareStop(pid);
        bare.push_back(bench::Milliseconds() - t0);
        if (!ok) {
            printf("stop: the bare stop failed\n");
            return 1;
        }
        ServerOf(ServerId::Apache).Forget();

        // The bare stop followed by one bare walk of the list.
        fixture::StartServer(ServerId::Apache);
        pid = ServerOf(ServerId::Apache).ProcessId();
        fixture::WaitForStandinReady(httpd, pid);
        t0 = bench::Milliseconds();
        ok = BareStop(pid);
        BareWalk();
        bareWalk.push_back(bench::Milliseconds() - t0);
        if (!ok) {
            printf("stop: the bare stop failed\n");
            return 1;
        }
        ServerOf(ServerId::Apache).Forget();

        // The kill scan alone, with nothing to end: the part of the stop that the bare one lacks.
        t0 = bench::Milliseconds();
        EndProcessesOf(Settings.ApacheImagePath);
        scan.push_back(bench::Milliseconds() - t0);
    }

    printf("processes in the list: %d, rounds: %d\n", BareWalk(), kRounds);
    printf("StopApache (obedient):        best %8.2f ms, median %8.2f ms\n", Best(stop), Median(stop));
    printf("bare event set and wait:      best %8.2f ms, median %8.2f ms\n", Best(bare), Median(bare));
    printf("bare stop and one bare walk:  best %8.2f ms, median %8.2f ms\n", Best(bareWalk),
           Median(bareWalk));
    printf("kill scan alone (no match):   best %8.2f ms, median %8.2f ms\n", Best(scan), Median(scan));
    printf("ratio StopApache / bare:      best %8.2f,    median %8.2f\n", Best(stop) / Best(bare),
           Median(stop) / Median(bare));
    printf("ratio StopApache / bare+walk: best %8.2f,    median %8.2f\n", Best(stop) / Best(bareWalk),
           Median(stop) / Median(bareWalk));
    // What the stop adds beside its kill scan: the image-path check, the record, the closes.
    printf("ratio (StopApache - scan) / bare: median %5.2f\n", (Median(stop) - Median(scan)) / Median(bare));
    return 0;
}
