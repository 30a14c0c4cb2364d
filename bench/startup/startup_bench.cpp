// Start-up cost of zorbel.exe against a minimal tray program (minimal_tray.exe beside it: a hidden
// window, one icon, an 8-item menu), both started cold in turn, in one run: the time from the
// process's creation until its icon is in the notification area, and its private memory and
// working set once it sits there; under Wine also the Linux process's anonymous resident memory
// (RssAnon of /proc/PID/status: the heaps, stacks and private data that the process made, whether
// or not a page was written since it was mapped). Zorbel runs from an install folder of its own whose options.ini
// names a server that it does not start. Arguments: the rounds (default 10; each round starts
// both, in alternating order), and another build of zorbel.exe to measure in its place (an
// earlier one, to compare).
//
// Under Xvfb, Wine shows each icon as a "__winex11_tray_icon" window (a child of a
// "__winex11_standalone_tray" window); the icon is there when one more such window exists.
#include <stdio.h>
#include <stdlib.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "platform/win.h"
#include "support/fixture.h"
#include "support/install.h"
#include "linux_process.h"
#include "timing.h"

// After <windows.h>, which it needs.
#include <psapi.h>

namespace {

const DWORD kIconWaitMs = 30000;
const DWORD kEndWaitMs = 20000;
// Once its icon is there, a program may still finish its start-up; its memory is read after this.
const DWORD kSettleMs = 500;
const int kDefaultRounds = 10;

// Icon windows of the notification area now.
int IconCount() {
    int count = 0;
    for (HWND tray = FindWindowExW(nullptr, nullptr, L"__winex11_standalone_tray", nullptr); tray;
         tray = FindWindowExW(nullptr, tray, L"__winex11_standalone_tray", nullptr)) {
        for (HWND icon = FindWindowExW(tray, nullptr, L"__winex11_tray_icon", nullptr); icon;
             icon = FindWindowExW(tray, icon, L"__winex11_tray_icon", nullptr))
            count++;
    }
    return count;
}

bool WaitForIconCount(int count, DWORD timeoutMs) {
    const double end = bench::Milliseconds() + timeoutMs;
    while (bench::Milliseconds() < end) {
        if (IconCount() == count) return true;
        Sleep(1);
    }
    return IconCount() == count;
}

// Whether the private memory was read from the Linux process (Wine), for the report.
bool gLinuxPrivate = false;

struct Program {
    const char* name;
    std::wstring exe;
    std::wstring workDir;
    const wchar_t* windowClass;
    std::vector<double> toIcon;
    std::vector<double> privateKiB;
    std::vector<double> workingSetKiB;
    std::vector<double> rssAnonKiB;
};

HWND WindowOf(DWORD pid, const wchar_t* windowClass) {
    for (HWND w = FindWindowExW(nullptr, nullptr, windowClass, nullptr); w;
         w = FindWindowExW(nullptr, w, windowClass, nullptr)) {
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        if (owner == pid) return w;
    }
    return nullptr;
}

// The sum of the smaps_rollup fields named (kB) of the Linux process behind the exe; negative
// when it cannot be read.
double LinuxMemoryKiB(const std::wstring& exePath, std::initializer_list<const char*> fields) {
    const std::wstring folder = bench::LinuxProcessFolder(exePath);
    std::string rollup;
    if (folder.empty() || !bench::ReadSmallFile(folder + L"\\smaps_rollup", &rollup)) return -1;
    double sum = 0;
    for (const char* field : fields) {
        const size_t at = rollup.find(std::string("\n") + field + ":");
        if (at == std::string::npos) return -1;
        sum += strtod(rollup.c_str() + at + strlen(field) + 2, nullptr);
    }
    return sum;
}

// A field (kB) of /proc/PID/status of the Linux process behind the exe; negative when it cannot
// be read.
double LinuxStatusKiB(const std::wstring& exePath, const char* field) {
    const std::wstring folder = bench::LinuxProcessFolder(exePath);
    std::string status;
    if (folder.empty() || !bench::ReadSmallFile(folder + L"\\status", &status)) return -1;
    const size_t at = status.find(std::string("\n") + field + ":");
    if (at == std::string::npos) return -1;
    return strtod(status.c_str() + at + strlen(field) + 2, nullptr);
}

// One cold start of the program to its icon, its memory there, and its end. False when it failed.
bool RunOnce(Program* program) {
    const int before = IconCount();
    std::wstring commandLine = L"\"" + program->exe + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started = {};
    const double t0 = bench::Milliseconds();
    if (!CreateProcessW(program->exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                        program->workDir.c_str(), &startup, &started)) {
        fprintf(stderr, "%s: CreateProcessW failed with %lu\n", program->name, GetLastError());
        return false;
    }
    CloseHandle(started.hThread);
    bool ok = false;
    if (WaitForIconCount(before + 1, kIconWaitMs)) {
        program->toIcon.push_back(bench::Milliseconds() - t0);
        Sleep(kSettleMs);
        PROCESS_MEMORY_COUNTERS_EX memory = {};
        memory.cb = sizeof(memory);
        double privateKiB = -1, workingSetKiB = -1;
        if (GetProcessMemoryInfo(started.hProcess, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory),
                                 sizeof(memory))) {
            privateKiB = static_cast<double>(memory.PrivateUsage) / 1024.0;
            workingSetKiB = static_cast<double>(memory.WorkingSetSize) / 1024.0;
        }
        // Wine gives no private bytes of another process: the Linux process's own pages then,
        // those that no other process maps.
        if (privateKiB <= 0) {
            privateKiB = LinuxMemoryKiB(program->exe, {"Private_Clean", "Private_Dirty"});
            gLinuxPrivate = true;
        }
        const double rssAnonKiB = LinuxStatusKiB(program->exe, "RssAnon");
        if (privateKiB > 0 && workingSetKiB > 0) {
            program->privateKiB.push_back(privateKiB);
            program->workingSetKiB.push_back(workingSetKiB);
            if (rssAnonKiB > 0) program->rssAnonKiB.push_back(rssAnonKiB);
            ok = true;
        } else {
            fprintf(stderr, "%s: its memory could not be read (%lu)\n", program->name, GetLastError());
        }
    } else {
        fprintf(stderr, "%s: no icon within %lu ms\n", program->name, kIconWaitMs);
    }
    // Both end as their own exit ends them: a closed window (a killed one would leave its icon
    // behind for a while, and the next start would count it).
    HWND window = WindowOf(started.dwProcessId, program->windowClass);
    if (window) PostMessageW(window, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(started.hProcess, kEndWaitMs) != WAIT_OBJECT_0) TerminateProcess(started.hProcess, 1);
    WaitForSingleObject(started.hProcess, kEndWaitMs);
    CloseHandle(started.hProcess);
    WaitForIconCount(before, kIconWaitMs);
    return ok;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const int rounds = argc > 1 ? _wtoi(argv[1]) : kDefaultRounds;
    fixture::InstallFolder install(L"startup");
    if (!install.Copied() || !install.WriteOptions(L"ApacheFilename=%ZORBL%\\apache\\bin\\httpd.exe\r\n")) {
        fprintf(stderr, "startup: no install folder for zorbel.exe\n");
        return 1;
    }
    if (argc > 2 && !CopyFileW(argv[2], install.Exe().c_str(), FALSE)) {
        fprintf(stderr, "startup: cannot copy %ls\n", argv[2]);
        return 1;
    }
    Program zorbel = {"zorbel.exe", install.Exe(), install.WorkDir(), L"ZORBL_WNDCLASS", {}, {}, {}};
    Program minimal = {"minimal_tray.exe", fixture::BinDir() + L"minimal_tray.exe", install.WorkDir(),
                       L"MINIMAL_TRAY_WNDCLASS", {}, {}, {}};
    // One start of each first, so that neither pays alone for what the first start of a Wine
    // program loads (the rounds after it are the cold starts of a new process).
    if (!RunOnce(&zorbel) || !RunOnce(&minimal)) return 1;
    for (Program* p : {&zorbel, &minimal})
        p->toIcon.clear(), p->privateKiB.clear(), p->workingSetKiB.clear(), p->rssAnonKiB.clear();
    for (int i = 0; i < rounds; i++) {
        Program* first = i % 2 ? &minimal : &zorbel;
        Program* second = i % 2 ? &zorbel : &minimal;
        if (!RunOnce(first) || !RunOnce(second)) return 1;
    }

    printf("start-up to the icon, %d cold starts each, in turn (median)\n", rounds);
    printf("  %-18s %10s %14s %14s %14s   (private: %s)\n", "", "to icon ms", "private KiB", "working KiB",
           "RssAnon KiB", gLinuxPrivate ? "the Linux process's Private_Clean + Private_Dirty" : "PrivateUsage");
    for (const Program* p : {&zorbel, &minimal}) {
        printf("  %-18s %10.1f %14.0f %14.0f %14.0f\n", p->name, bench::Median(p->toIcon), bench::Median(p->privateKiB),
               bench::Median(p->workingSetKiB), p->rssAnonKiB.empty() ? 0.0 : bench::Median(p->rssAnonKiB));
    }
    for (const Program* p : {&zorbel, &minimal}) {
        if (p->rssAnonKiB.empty()) continue;
        double low = p->rssAnonKiB[0], high = low;
        for (double v : p->rssAnonKiB) low = v < low ? v : low, high = v > high ? v : high;
        printf("  %-18s RssAnon from %.0f to %.0f KiB\n", p->name, low, high);
    }
    const double rssRatio = zorbel.rssAnonKiB.empty() || minimal.rssAnonKiB.empty()
                                ? 0.0 : bench::Median(zorbel.rssAnonKiB) / bench::Median(minimal.rssAnonKiB);
    printf("ratio zorbel/minimal: to icon %.2f (goal 1.10), private memory %.2f (goal 1.30), RssAnon %.2f (goal 1.30), working set %.2f\n",
           bench::Median(zorbel.toIcon) / bench::Median(minimal.toIcon), bench::Median(zorbel.privateKiB) / bench::Median(minimal.privateKiB),
           rssRatio, bench::Median(zorbel.workingSetKiB) / bench::Median(minimal.workingSetKiB));
    return 0;
}
