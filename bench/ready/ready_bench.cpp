// Ready: the time from the moment a stand-in Apache listens and holds its event to the moment
// zorbel.exe's icon and tip say it runs (one NIM_MODIFY brings both; the icon's pixels are read
// from outside), against the same time for minimal_ready.exe, which only waits for the two with
// the same 100 ms look. The look's phase against the server's readiness differs from round to
// round (the ready delay varies), the same for both. Goal: the medians' ratio at most 1.2.
#include <stdio.h>

#include <string>
#include <vector>

#include "platform/win.h"
#include "support/driver.h"
#include "support/fixture.h"
#include "support/install.h"
#include "support/loopback.h"
#include "support/processes.h"
#include "support/tray.h"
#include "timing.h"

using bench::Best;
using bench::Median;

namespace {

const int kRounds = 12;
const DWORD kStartMs = 30000;
const DWORD kBaseReadyMs = 1500;
const DWORD kReadyStepMs = 37;  // moves the readiness against the look's 100 ms from round to round

ULONGLONG SystemTimeNow() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return (static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

// The later of the server's listener and event: from then on it serves.
ULONGLONG ServesSince(const fixture::StandinStart& server) {
    return server.listenedAt > server.readyAt ? server.listenedAt : server.readyAt;
}

std::wstring ModeFor(unsigned short port, int round) {
    return L"port=" + std::to_wstring(port) + L" ready=" + std::to_wstring(kBaseReadyMs + kReadyStepMs * round);
}

// One start of zorbel.exe with Apache's auto-run: the milliseconds from the server's readiness to
// the running icon (negative: the icon said so too early); *why says what failed, if anything.
double ZorbelRound(int round, std::string* why) {
    fixture::InstallFolder install(L"readybench");
    fixture::StandinGuard guard(install.Dir());
    const std::wstring httpd = fixture::InstallStandin(install.Dir() + L"apache\\bin\\", L"httpd.exe");
    const unsigned short port = loopback::FreeLoopbackPort();
    const std::string conf = "Listen 127.0.0.1:" + std::to_string(port) + "\r\n";
    if (httpd.empty() || !install.Copied() || port == 0 || !fixture::SetStandinMode(httpd, ModeFor(port, round)) ||
        !fixture::MakeDirs(install.Dir() + L"apache\\conf") ||
        !fixture::WriteBytes(install.Dir() + L"apache\\conf\\httpd.conf", conf) ||
        !install.WriteOptions(L"ApacheFilename=" + httpd + L"\r\nAutoRunApache=true\r\n")) {
        *why = "cannot set up the bundle";
        return -1;
    }
    fixture::Process program;
    if (!program.Start(install.CommandLine(), install.WorkDir().c_str())) {
        *why = "cannot start zorbel.exe";
        return -1;
    }
    HWND window = driver::WaitForMainWindow(program.Pid(), kStartMs);
    std::vector<DWORD> roots;
    bool ok = window && fixture::WaitUntil([&] { return driver::HasTrayIcon(window); }, kStartMs) &&
              fixture::WaitUntil([&] { return (roots = fixture::RootsOf(httpd)).size() == 1; }, kStartMs);
    ULONGLONG shownAt = 0;
    const double t0 = bench::Milliseconds();
    while (ok && shownAt == 0 && bench::Milliseconds() - t0 < kStartMs) {
        // Read as often as the pixels can be read: the reading's own delay adds to Zorbel's figure.
        if (tray::DotShown(tray::TheIconWindow()) == tray::Dot::All) shownAt = SystemTimeNow();
    }
    const fixture::StandinStart server = ok ? fixture::StandinServer(httpd, roots[0]) : fixture::StandinStart();
    driver::SendExit(window, kStartMs);
    if (!program.Wait(kStartMs)) program.Kill();
    if (!ok || shownAt == 0 || server.readyAt == 0) {
        *why = !ok ? "the program or its server did not come up" : "the icon never showed the server running";
        return -1;
    }
    return static_cast<double>(static_cast<LONGLONG>(shownAt - ServesSince(server))) / 1e4;
}

// One run of minimal_ready.exe on the same stand-in: the milliseconds from the readiness to its
// look's finding; *why says what failed, if anything.
double MinimalRound(int round, std::string* why) {
    fixture::TempDir dir(L"readyfloor");
    fixture::StandinGuard guard(dir.Path());
    const std::wstring httpd = fixture::InstallStandin(dir.Path() + L"bin\\", L"httpd.exe");
    const unsigned short port = loopback::FreeLoopbackPort();
    if (httpd.empty() || port == 0 || !fixture::SetStandinMode(httpd, ModeFor(port, round))) {
        *why = "cannot install the stand-in";
        return -1;
    }
    const std::wstring out = dir.Path() + L"found.txt";
    fixture::Process minimal;
    if (!minimal.Start(L"\"" + fixture::BinDir() + L"minimal_ready.exe\" \"" + httpd + L"\" " + std::to_wstring(port) +
                           L" \"" + out + L"\"",
                       nullptr) ||
        !minimal.Wait(kStartMs)) {
        *why = "minimal_ready.exe did not finish";
        return -1;
    }
    std::string text;
    const std::vector<fixture::StandinStart> starts = fixture::StandinStarts(httpd);
    if (!fixture::ReadBytes(out, &text) || starts.empty() || starts[0].readyAt == 0) {
        *why = "minimal_ready.exe found nothing";
        return -1;
    }
    const ULONGLONG foundAt = strtoull(text.c_str(), nullptr, 10);
    return static_cast<double>(static_cast<LONGLONG>(foundAt - ServesSince(starts[0]))) / 1e4;
}

}  // namespace

int wmain() {
    std::vector<double> zorbel, minimal;
    for (int round = 0; round < kRounds; round++) {
        std::string why;
        const double z = ZorbelRound(round, &why);
        const double m = why.empty() ? MinimalRound(round, &why) : 0;
        if (!why.empty()) {
            printf("ready: round %d: %s\n", round, why.c_str());
            return 1;
        }
        zorbel.push_back(z);
        minimal.push_back(m);
    }
    printf("rounds: %d, ready delays %lu..%lu ms\n", kRounds, static_cast<unsigned long>(kBaseReadyMs),
           static_cast<unsigned long>(kBaseReadyMs + kReadyStepMs * (kRounds - 1)));
    printf("zorbel.exe, ready to running icon:   median %8.2f ms, best %8.2f ms\n", Median(zorbel), Best(zorbel));
    printf("minimal_ready.exe, ready to found:   median %8.2f ms, best %8.2f ms\n", Median(minimal), Best(minimal));
    printf("ratio (medians): %.2f\n", Median(minimal) > 0 ? Median(zorbel) / Median(minimal) : 0.0);
    return 0;
}
