// Cost of one running-mode walk that finds nothing, per process in the list, against the floor:
// a bare Toolhelp walk of the same list; the same for the forced termination's walk with nothing
// to end. Also shown, for reference, a walk that reads every path through a module snapshot.
// Measured with 20, 100 and 200 extra idle stand-ins running.
#include <stdio.h>

#include <vector>

#include "platform/win.h"

#include <tlhelp32.h>

#include "support/program_state.h"
#include "platform/text.h"
#include "processes/process_scan.h"
#include "support/fixture.h"
#include "support/processes.h"
#include "timing.h"

using bench::BareWalk;

namespace {


constexpr int kRounds = 20;  // best of
const int kExtra[] = {20, 100, 200};

// For reference: every path read through a module snapshot of the process.
int ModuleSnapshotWalk() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    int read = 0;
    for (BOOL ok = Process32FirstW(snapshot, &entry); ok; ok = Process32NextW(snapshot, &entry)) {
        HANDLE modules = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, entry.th32ProcessID);
        if (modules == INVALID_HANDLE_VALUE) continue;
        MODULEENTRY32W module = {};
        module.dwSize = sizeof(module);
        if (Module32FirstW(modules, &module)) read++;
        CloseHandle(modules);
    }
    CloseHandle(snapshot);
    return read;
}

int ScanWalk() { return FindRunningProcesses(Settings.ApacheImagePath, nullptr).Apache ? 1 : 0; }

int LookalikeWalk() {
    KillServerLookalikes();
    return 0;
}

using Walk = int (*)();

// Best time of each walk, the walks taken in turn within every round so that a change in the
// machine's load falls on all of them alike.
std::vector<double> BestInTurn(const std::vector<Walk>& walks) {
    std::vector<double> best(walks.size(), 1e30);
    for (int i = 0; i < kRounds; i++) {
        for (size_t k = 0; k < walks.size(); k++) {
            double start = bench::Milliseconds();
            walks[k]();
            double took = bench::Milliseconds() - start;
            if (took < best[k]) best[k] = took;
        }
    }
    return best;
}

}  // namespace

int wmain() {
    fixture::TempDir dir(L"scanbench");
    fixture::StandinGuard guard(dir.Path());
    std::wstring idle = fixture::InstallStandin(dir.Path(), L"worker.exe");
    if (idle.empty()) {
        printf("scan: cannot copy the stand-in\n");
        return 1;
    }
    // A stored path that no process has: the walk reads every path and finds nothing.
    CopyText(Settings.ApacheImagePath, CountOf(Settings.ApacheImagePath), L"C:\\nowhere\\bin\\httpd.exe");

    printf("best of %d; per process = walk time / entries in the list\n", kRounds);
    printf("%6s %8s %14s %14s %8s %16s %8s %16s %8s\n", "extra", "entries", "bare us/proc", "scan us/proc",
           "ratio", "module us/proc", "ratio", "kill-all us/proc", "ratio");
    int running = 0;
    for (int extra : kExtra) {
        while (running < extra) {
            if (guard.Start(idle, L"--standin=idle", DETACHED_PROCESS, fixture::StartWait::None) == 0) {
                printf("scan: cannot start stand-in %d: %s", running + 1, guard.Failures().c_str());
                return 1;
            }
            running++;
        }
        Sleep(500);  // let the starts settle
        int entries = BareWalk();
        if (ScanWalk() != 0) {
            printf("scan: the walk found a process it should not\n");
            return 1;
        }
        const std::vector<double> best = BestInTurn({BareWalk, ScanWalk, LookalikeWalk});
        double bare = best[0];
        double scan = best[1];
        double lookalikes = best[2];
        // Apart, after the others: a module snapshot per process leaves the system busy for a while
        // after, which would fall on the walk taken next.
        double module = BestInTurn({ModuleSnapshotWalk})[0];
        double perBare = bare * 1e3 / entries;
        double perScan = scan * 1e3 / entries;
        double perModule = module * 1e3 / entries;
        double perLookalikes = lookalikes * 1e3 / entries;
        printf("%6d %8d %14.1f %14.1f %8.2f %16.1f %8.2f %16.1f %8.2f\n", extra, entries, perBare, perScan,
               perScan / perBare, perModule, perModule / perBare, perLookalikes, perLookalikes / perBare);
        fflush(stdout);
    }
    return 0;
}
