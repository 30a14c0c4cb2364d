// Time from the button release over the icon to the tray menu waiting for input, with 20, 100
// and 200 extra idle processes running, against two bare Toolhelp walks of the same list (what
// the handler once walked, one walk for each server); and against its floor, one bare walk and
// the same menu shown with no walk before it. The menu closes itself as soon as it is
// idle, so that each showing is measured whole without anyone clicking.
#include <stdio.h>

#include <algorithm>
#include <vector>

#include "platform/win.h"

#include "support/program_state.h"
#include "config/settings.h"
#include "platform/text.h"
#include "shell/tray_menu.h"
#include "support/fixture.h"
#include "support/processes.h"
#include "support/test_window.h"
#include "timing.h"

using bench::BareWalk;
using bench::Best;
using bench::Median;

namespace {

constexpr int kRounds = 12;
const int kExtra[] = {20, 100, 200};

// Times of the showing in progress, written by the window procedure.
double gMenuInit = 0;  // WM_INITMENUPOPUP of the popup: the scans and the enabling are done
double gMenuIdle = 0;  // first WM_ENTERIDLE of the menu's loop: shown and waiting for input

LRESULT CALLBACK BenchWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITMENUPOPUP && gMenuInit == 0) gMenuInit = bench::Milliseconds();
    if (message == WM_ENTERIDLE && wParam == MSGF_MENU) {
        if (gMenuIdle == 0) gMenuIdle = bench::Milliseconds();
        EndMenu();
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int wmain() {
    fixture::TempDir dir(L"menubench");
    fixture::StandinGuard guard(dir.Path());
    std::wstring idle = fixture::InstallStandin(dir.Path(), L"worker.exe");
    if (idle.empty()) {
        printf("menu: cannot copy the stand-in\n");
        return 1;
    }
    // Both configured, neither running: each walk reads every path and finds nothing.
    Settings.ApacheEnabled = 1;
    Settings.MySQLEnabled = 1;
    CopyText(Settings.ApacheImagePath, CountOf(Settings.ApacheImagePath),
             L"C:\\nowhere\\bin\\httpd.exe");
    CopyText(Settings.MySQLImagePath, CountOf(Settings.MySQLImagePath),
             L"C:\\nowhere\\bin\\mysqld.exe");
    LoadTrayMenu();
    fixture::TestWindow benchWindow(L"ZorbelMenuBench", BenchWindowProc);
    HWND window = benchWindow.Get();
    if (!TrayMenu() || !window) {
        printf("menu: cannot set up the menu or the window\n");
        return 1;
    }

    printf("best of %d showings (median in brackets); floor = two bare Toolhelp walks\n", kRounds);
    printf("%6s %8s %14s %18s %18s %8s %8s\n", "extra", "entries", "2 walks ms", "scans+enable ms",
           "opening ms", "ratio", "scans");
    struct Floor {
        int extra;
        double walk, alone, opening;
    };
    std::vector<Floor> floors;
    int running = 0;
    for (int extra : kExtra) {
        while (running < extra) {
            if (guard.Start(idle, L"--standin=idle", DETACHED_PROCESS, fixture::StartWait::None) == 0) {
                printf("menu: cannot start stand-in %d: %s", running + 1, guard.Failures().c_str());
                return 1;
            }
            running++;
        }
        Sleep(500);  // let the starts settle
        const int entries = BareWalk();
        std::vector<double> walks, before, opening, alone;
        for (int i = 0; i < kRounds; i++) {
            double start = bench::Milliseconds();
            BareWalk();
            BareWalk();
            walks.push_back(bench::Milliseconds() - start);

            // The same popup shown with no walk before it: what the opening costs beside its walk.
            gMenuInit = gMenuIdle = 0;
            SetForegroundWindow(window);
            start = bench::Milliseconds();
            TrackPopupMenu(GetSubMenu(TrayMenu(), 0), TPM_RETURNCMD | TPM_BOTTOMALIGN | TPM_RIGHTALIGN, 0,
                           0, 0, window, nullptr);
            if (gMenuIdle == 0) {
                printf("menu: the menu alone was not seen open\n");
                return 1;
            }
            alone.push_back(gMenuIdle - start);
            MSG pending;
            while (PeekMessageW(&pending, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&pending);

            gMenuInit = gMenuIdle = 0;
            start = bench::Milliseconds();
            OnTrayNotify(window, 0, WM_RBUTTONUP);
            if (gMenuInit == 0 || gMenuIdle == 0) {
                printf("menu: the menu was not seen open\n");
                return 1;
            }
            before.push_back(gMenuInit - start);
            opening.push_back(gMenuIdle - start);
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        }
        printf("%6d %8d %6.2f (%5.2f) %8.2f (%7.2f) %8.2f (%7.2f) %8.2f %8.2f\n", extra, entries, Best(walks),
               Median(walks), Best(before), Median(before), Best(opening), Median(opening),
               Best(opening) / Best(walks), Best(before) / Best(walks));
        floors.push_back({extra, Best(walks) / 2, Best(alone), Best(opening)});
        fflush(stdout);
    }
    // The opening can cost no less than its one walk and the menu itself.
    printf("floor of the opening: one bare walk and the menu shown alone (best of %d)\n", kRounds);
    printf("%6s %12s %16s %14s %8s\n", "extra", "1 walk ms", "menu alone ms", "opening ms", "ratio");
    for (const Floor& f : floors)
        printf("%6d %12.2f %16.2f %14.2f %8.2f\n", f.extra, f.walk, f.alone, f.opening,
               f.opening / (f.walk + f.alone));
    DestroyMenu(TrayMenu());
    return 0;
}
