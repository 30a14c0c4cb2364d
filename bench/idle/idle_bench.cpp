// CPU time that a running zorbel.exe uses while it sits in the tray with nothing to do, both
// stand-in servers started and watched: it has no timer and polls nothing (it waits on the
// servers' processes), so over an idle minute the figure stays at zero. A control child that
// spins shows that the same reading sees CPU time when there is some.
// Argument: the idle seconds (default 60).
//
// Under Wine, GetProcessTimes of another process does not follow its CPU use (a spinning child
// reads the same few milliseconds throughout), so there the Linux process behind the Windows one
// is read as well: Wine runs each Windows process as a Linux process whose command line starts
// with the Windows path of its exe, and its utime and stime are in Z:\proc\<pid>\stat.
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "platform/win.h"
#include "support/driver.h"
#include "support/fixture.h"
#include "support/install.h"
#include "support/processes.h"
#include "linux_process.h"

namespace {

const DWORD kStartMs = 20000;
// Start-up work (settings, icon, menu, both launches) and the reading of the servers' first
// output (10 s after each launch) are over by then.
const DWORD kSettleMs = 12000;
const DWORD kSpinMs = 3000;
const DWORD kControlReadMs = 2000;  // read while the child still spins
const wchar_t kSpinArgument[] = L"--spin";
const double kLinuxTickMs = 10.0;  // USER_HZ of Linux on x86: 100 ticks a second

// User and kernel time from GetProcessTimes, in milliseconds; negative when it cannot be read.
double WindowsCpuMs(HANDLE process) {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return -1;
    auto ms = [](const FILETIME& t) {
        ULARGE_INTEGER v;
        v.LowPart = t.dwLowDateTime;
        v.HighPart = t.dwHighDateTime;
        return static_cast<double>(v.QuadPart) / 1e4;
    };
    return ms(kernel) + ms(user);
}

// utime + stime of the Linux process running this Windows exe, in milliseconds; negative when
// there is none (not under Wine, or not found).
double LinuxCpuMs(const std::wstring& exePath) {
    const std::wstring folder = bench::LinuxProcessFolder(exePath);
    std::string stat;
    if (folder.empty() || !bench::ReadSmallFile(folder + L"\\stat", &stat)) return -1;
    // After the ")" that ends the name: state is field 3, utime field 14, stime field 15.
    size_t p = stat.rfind(')');
    if (p == std::string::npos) return -1;
    const char* s = stat.c_str() + p + 2;
    char* end = nullptr;
    unsigned long long fields[13] = {};
    for (int i = 0; i < 13; i++) {
        while (*s == ' ') s++;
        if (i == 0) {  // the state letter
            s++;
            continue;
        }
        fields[i] = strtoull(s, &end, 10);
        s = end;
    }
    return static_cast<double>(fields[11] + fields[12]) * kLinuxTickMs;
}

void Spin() {
    DWORD start = GetTickCount();
    volatile unsigned long x = 0;
    while (GetTickCount() - start < kSpinMs) x = x + 1;
}

struct Reading {
    double windows;
    double linux;
};

Reading Read(HANDLE process, const std::wstring& exe) {
    return {WindowsCpuMs(process), LinuxCpuMs(exe)};
}

// The control: a copy of this exe, spinning; its CPU time read twice while it spins.
bool Control(const std::wstring& folder, Reading* first, Reading* second) {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring spinner = folder + L"spinner.exe";
    if (!CopyFileW(self, spinner.c_str(), FALSE)) return false;
    fixture::Process child;
    if (!child.Start(L"\"" + spinner + L"\" " + kSpinArgument, nullptr)) return false;
    Sleep(kControlReadMs / 4);
    *first = Read(child.Handle(), spinner);
    Sleep(kControlReadMs);
    *second = Read(child.Handle(), spinner);
    child.Wait(kStartMs);
    return true;
}

void PrintDelta(const char* what, double before, double after) {
    if (before < 0 || after < 0)
        printf("  %-16s cannot be read\n", what);
    else
        printf("  %-16s %8.1f ms  (%.1f ms at the first reading)\n", what, after - before, before);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc > 1 && std::wstring(argv[1]) == kSpinArgument) {
        Spin();
        return 0;
    }
    const DWORD idleSeconds = argc > 1 ? static_cast<DWORD>(_wtoi(argv[1])) : 60;

    // A bundle with both stand-ins configured and started at start-up, so that the program
    // watches both while it idles.
    fixture::InstallFolder install(L"idlebench");
    fixture::StandinGuard guard(install.Dir());
    const std::wstring httpd = fixture::InstallStandin(install.Dir() + L"apache\\bin\\", L"httpd.exe");
    const std::wstring mysqld = fixture::InstallStandin(install.Dir() + L"mysql\\bin\\", L"mysqld.exe");
    if (httpd.empty() || mysqld.empty() || !install.Copied() ||
        !install.WriteOptions(L"ApacheFilename=" + httpd + L"\r\nMySQLFilename=" + mysqld +
                              L"\r\nAutoRunApache=true\r\nAutoRunMySQL=true\r\n")) {
        printf("idle: cannot set up the bundle\n");
        return 1;
    }
    fixture::Process program;
    if (!program.Start(install.CommandLine(), install.Dir().c_str())) {
        printf("idle: cannot start zorbel.exe\n");
        return 1;
    }
    HWND mainWindow = driver::WaitForMainWindow(program.Pid(), kStartMs);
    if (!mainWindow) {
        printf("idle: zorbel.exe showed no main window\n");
        program.Kill();
        return 1;
    }
    Sleep(kSettleMs);
    const size_t servers = fixture::ProcessesUnder(install.Dir() + L"apache\\").size() +
                           fixture::ProcessesUnder(install.Dir() + L"mysql\\").size();
    const Reading before = Read(program.Handle(), install.Exe());
    Sleep(idleSeconds * 1000);
    const Reading after = Read(program.Handle(), install.Exe());
    const bool stillRunning = program.Running();
    driver::SendExit(mainWindow, kStartMs);
    if (!program.Wait(kStartMs)) program.Kill();

    printf("zorbel.exe idle for %lu s with %zu servers watched, CPU time used:%s\n",
           static_cast<unsigned long>(idleSeconds), servers, stillRunning ? "" : " -- it ended early");
    PrintDelta("GetProcessTimes", before.windows, after.windows);
    PrintDelta("Linux process", before.linux, after.linux);

    Reading first = {}, second = {};
    if (Control(install.Dir(), &first, &second)) {
        printf("control: a spinning child over %lu ms:\n", static_cast<unsigned long>(kControlReadMs));
        PrintDelta("GetProcessTimes", first.windows, second.windows);
        PrintDelta("Linux process", first.linux, second.linux);
    } else {
        printf("control: cannot start the spinning child\n");
    }
    return stillRunning ? 0 : 1;
}
