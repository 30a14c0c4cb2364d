// The time from a click on the icon to the open menu of a running zorbel.exe, while its worker
// waits for a 20 s clean MySQL shutdown, against the same when it is idle, both measured in one
// run. The window's thread never waits for a server, so the two stay alike (goal: at most 1.5).
#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/win.h"
#include "support/driver.h"
#include "support/fixture.h"
#include "support/install.h"
#include "support/processes.h"
#include "timing.h"

namespace {

const DWORD kStartMs = 30000;
const DWORD kCleanShutdownMs = 20000;
const int kClicks = 12;

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// One click: the tray callback as the notification area posts it, and the time until the
// process shows its menu; the menu is then dismissed. Negative when no menu came.
double ClickToMenu(HWND window, DWORD pid) {
    POINT at = {};
    GetCursorPos(&at);
    const double t0 = bench::Milliseconds();
    PostMessageW(window, driver::kTrayNotify, MAKEWPARAM(at.x, at.y), MAKELPARAM(WM_CONTEXTMENU, 0));
    HWND menu = nullptr;
    while (!(menu = driver::MenuWindowOf(pid))) {
        if (bench::Milliseconds() - t0 > kStartMs) return -1;
        Sleep(0);
    }
    const double ms = bench::Milliseconds() - t0;
    driver::DismissMenu(menu);
    driver::WaitForMenuClosed(pid, kStartMs);
    Sleep(50);
    return ms;
}

bool Clicks(HWND window, DWORD pid, std::vector<double>* times) {
    for (int i = 0; i < kClicks; i++) {
        const double ms = ClickToMenu(window, pid);
        if (ms < 0) return false;
        times->push_back(ms);
    }
    return true;
}

}  // namespace

int wmain() {
    fixture::InstallFolder install(L"busybench");
    fixture::StandinGuard guard(install.Dir());
    const std::wstring httpd = fixture::InstallStandin(install.Dir() + L"apache\\bin\\", L"httpd.exe");
    const std::wstring mysqld = fixture::InstallStandin(install.Dir() + L"mysql\\bin\\", L"mysqld.exe");
    if (httpd.empty() || mysqld.empty() || !install.Copied() ||
        !fixture::SetStandinMode(mysqld, L"mysql5 shutdown=" + std::to_wstring(kCleanShutdownMs)) ||
        !install.WriteOptions(L"ApacheFilename=" + httpd + L"\r\nMySQLFilename=" + mysqld +
                              L"\r\nAutoRunApache=true\r\nAutoRunMySQL=true\r\n")) {
        printf("busy: cannot set up the bundle\n");
        return 1;
    }
    fixture::Process program;
    if (!program.Start(install.CommandLine(), install.Dir().c_str())) {
        printf("busy: cannot start zorbel.exe\n");
        return 1;
    }
    HWND window = driver::WaitForMainWindow(program.Pid(), kStartMs);
    std::vector<DWORD> mysql;
    const bool ready = window && fixture::WaitUntil([&] { return driver::HasTrayIcon(window); }, kStartMs) &&
                       fixture::WaitUntil([&] { return (mysql = fixture::RootsOf(mysqld)).size() == 1; }, kStartMs) &&
                       fixture::WaitForStandinReady(mysqld, mysql[0], kStartMs).pid != 0 &&
                       fixture::WaitUntil([&] { return fixture::RootsOf(httpd).size() == 1; }, kStartMs);
    if (!ready) {
        printf("busy: the program or its servers did not come up\n");
        program.Kill();
        return 1;
    }
    Sleep(1000);

    std::vector<double> idle, busy;
    bool ok = Clicks(window, program.Pid(), &idle);
    // 停止ZRB: Apache at once, then MySQL's 20 s; the clicks come once MySQL has been told.
    HWND menu = ok ? driver::OpenTrayMenu(window, kStartMs) : nullptr;
    if (menu) driver::ChooseByMnemonic(menu, L't');
    ok = menu && driver::WaitForMenuClosed(program.Pid(), kStartMs) &&
         fixture::WaitUntil([&] { return !fixture::StandinServer(mysqld, mysql[0]).events.empty(); }, kStartMs);
    const double toldAt = bench::Milliseconds();
    ok = ok && Clicks(window, program.Pid(), &busy);
    const bool stillStopping = fixture::IsRunning(mysql[0]);
    const double spent = bench::Milliseconds() - toldAt;

    driver::SendExit(window, kStartMs);
    if (!program.Wait(kStartMs * 3)) program.Kill();
    if (!ok || !stillStopping) {
        printf("busy: %s\n", ok ? "the stop ended before the clicks were done" : "a click opened no menu");
        return 1;
    }
    printf("clicks: %d each, the busy ones within %.0f ms of MySQL's %lu ms shutdown\n", kClicks, spent,
           static_cast<unsigned long>(kCleanShutdownMs));
    printf("click to menu, idle:                      median %8.2f ms, best %8.2f ms\n", Median(idle),
           *std::min_element(idle.begin(), idle.end()));
    printf("click to menu, during the MySQL shutdown: median %8.2f ms, best %8.2f ms\n", Median(busy),
           *std::min_element(busy.begin(), busy.end()));
    printf("ratio (medians): %.2f\n", Median(idle) > 0 ? Median(busy) / Median(idle) : 0.0);
    return 0;
}
