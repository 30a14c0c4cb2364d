// zorbel_tour <bundle folder> [<screenshot folder> [<screenshot name suffix>]]
// Starts the bundle's zorbel.exe (which auto-runs both servers), then: opens the tray menu,
// stops and starts MySQL alone, stops both servers, starts them again, stops Apache alone while
// its stop takes the real httpd's 2 s (the busy icon), opens the options dialog and cancels it,
// and exits.
// The tray icon is captured in each state. Prints every step; exits 0 only when every step did
// what it should. When the bundle holds the real Apache httpd (apache\htdocs\ beside its bin\),
// the tour also fetches the page it serves and prints its title.
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "resource.h"
#include "support/driver.h"
#include "support/fixture.h"
#include "support/loopback.h"
#include "support/processes.h"
#include "support/screen.h"
#include "support/tray.h"

namespace {

const DWORD kWait = 30000;
// The stand-in Apache's mode for the busy stop: the real httpd's stop when idle.
const wchar_t kApacheStopLikeReal[] = L"shutdown=2000";
int gFailures = 0;

void Step(bool ok, const char* what) {
    printf("tour: %-58s %s\n", what, ok ? "ok" : "FAILED");
    fflush(stdout);
    if (!ok) gFailures++;
}

bool gRealApache = false;  // the bundle's Apache is the real httpd, not the stand-in

// That many servers of the exe run (Apache's parent with its child counts once), each ready: the
// stand-in says so in its log, the real httpd by holding its shutdown event.
bool RunningCount(const std::wstring& exe, size_t count) {
    if (!fixture::WaitUntil([&] { return fixture::RootsOf(exe).size() == count; }, kWait)) return false;
    const bool real = gRealApache && exe.size() >= 9 && exe.compare(exe.size() - 9, 9, L"httpd.exe") == 0;
    for (DWORD pid : fixture::RootsOf(exe)) {
        const std::wstring event = L"ap" + std::to_wstring(pid) + L"_shutdown";
        if (real ? !fixture::WaitUntil([&] { return fixture::EventExists(event); }, kWait)
                 : fixture::WaitForStandinReady(exe, pid, kWait).pid == 0) {
            return false;
        }
    }
    return true;
}

// The port of the configuration's "Listen 127.0.0.1:<port>" line; 0 when there is none.
unsigned short ListenPort(const std::string& conf) {
    const std::string key = "Listen 127.0.0.1:";
    const size_t at = conf.find(key);
    return at == std::string::npos ? 0 : static_cast<unsigned short>(atoi(conf.c_str() + at + key.size()));
}

// The text of the page's <title>, or empty.
std::string TitleOf(const std::string& page) {
    const size_t open = page.find("<title>");
    const size_t close = page.find("</title>");
    if (open == std::string::npos || close == std::string::npos || close < open) return "";
    return page.substr(open + 7, close - open - 7);
}

void Shot(const std::wstring& folder, const wchar_t* name, DWORD pid, const wchar_t* className) {
    if (folder.empty()) return;
    RECT bounds;
    bool ok = fixture::BoundsOfWindows(pid, className, &bounds) &&
              fixture::CaptureScreen(folder + name, bounds, className == std::wstring(L"#32768") ? 24 : 8);
    printf("tour:   screenshot %s%s\n", fixture::Narrow(folder + name).c_str(), ok ? "" : " (could not be taken)");
}

// The notification area's icon, in the state it should show now.
bool ShotOfTray(const std::wstring& folder, const std::wstring& name, tray::Dot dot) {
    tray::Dot seen = tray::WaitForDot(dot, kWait);
    if (folder.empty() || seen != dot) return seen == dot;
    Sleep(300);
    RECT bounds;
    HWND icon = tray::TheIconWindow();
    bool ok = icon && GetWindowRect(icon, &bounds) && fixture::CaptureScreen(folder + name, bounds, 6);
    printf("tour:   screenshot %s%s\n", fixture::Narrow(folder + name).c_str(), ok ? "" : " (could not be taken)");
    return true;
}

HWND OpenMenu(HWND window) {
    HWND menu = driver::OpenTrayMenu(window, kWait);
    Sleep(300);  // let it paint before a screenshot or a key
    return menu;
}

// Returns once the program's command has finished: its worker runs it while the program answers,
// and the icon shows the busy state until it is done.
bool WaitForCommand(HWND window) {
    DWORD_PTR result = 0;
    return SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, kWait, &result) != 0 &&
           tray::WaitUntilNotBusy(kWait);
}

// Chooses from the menu and waits until the command has finished.
bool Choose(HWND window, DWORD pid, wchar_t mnemonic) {
    HWND menu = OpenMenu(window);
    if (!menu) return false;
    driver::ChooseByMnemonic(menu, mnemonic);
    return driver::WaitForMenuClosed(pid, kWait) && WaitForCommand(window);
}

// The same with an item (0-3) of the "Apache/MySQL" submenu.
bool ChooseFromSubmenu(HWND window, DWORD pid, int index) {
    HWND menu = OpenMenu(window);
    if (!menu) return false;
    driver::ChooseFromSubmenu(menu, index);
    return driver::WaitForMenuClosed(pid, kWait) && WaitForCommand(window);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        printf("usage: zorbel_tour <bundle folder> [<screenshot folder>]\n");
        return 2;
    }
    std::wstring bundle = argv[1];
    if (bundle.back() != L'\\') bundle += L'\\';
    std::wstring shots = argc > 2 ? argv[2] : L"";
    if (!shots.empty() && shots.back() != L'\\') shots += L'\\';
    const std::wstring suffix = argc > 3 ? argv[3] : L"";
    auto shotName = [&](const wchar_t* name) { return name + suffix + L".bmp"; };
    const std::wstring httpd = bundle + L"apache\\bin\\httpd.exe";
    const std::wstring mysqld = bundle + L"mysql\\bin\\mysqld.exe";
    gRealApache = fixture::FileExists(bundle + L"apache\\htdocs\\index.html");

    fixture::Process program;
    bool started = program.Start(L"\"" + bundle + L"zorbel.exe\"", bundle.c_str());
    Step(started, "start zorbel.exe from the bundle");
    if (!started) return 1;
    HWND window = driver::WaitForMainWindow(program.Pid(), kWait);
    Step(window && fixture::WaitUntil([&] { return driver::HasTrayIcon(window); }, kWait), "tray icon shown");
    if (!window) return 1;
    Step(RunningCount(httpd, 1) && RunningCount(mysqld, 1), "auto-run started Apache and MySQL");
    Step(ShotOfTray(shots, shotName(L"tray-all"), tray::Dot::All), "tray icon: all running (green)");
    std::string conf = fixture::ReadBytesOr(bundle + L"etc\\httpd.conf", "");
    Step(conf.find(fixture::Narrow(bundle)) != std::string::npos,
         "etc\\httpd.conf generated from its template, naming the bundle");
    if (gRealApache) {
        const unsigned short port = ListenPort(conf);
        loopback::Response page;
        fixture::WaitUntil([&] { return (page = loopback::HttpGet(port)).status == 200; }, kWait);
        Step(page.status == 200, "the real Apache httpd serves its page");
        printf("tour:   http://127.0.0.1:%u/ has the title \"%s\"\n", port, TitleOf(page.body).c_str());
    }

    HWND menu = OpenMenu(window);
    Step(menu != nullptr, "menu opens on a click of the icon");
    Shot(shots, shotName(L"menu").c_str(), program.Pid(), L"#32768");
    if (menu) {
        driver::DismissMenu(menu);
        driver::WaitForMenuClosed(program.Pid(), kWait);
    }
    // The open submenu beside the menu: its mnemonic opens it.
    menu = OpenMenu(window);
    if (menu) {
        driver::ChooseByMnemonic(menu, L'p');
        Sleep(300);
    }
    Step(menu && fixture::WindowsOfProcess(program.Pid(), L"#32768").size() == 2, "open submenu (P) shows");
    Shot(shots, shotName(L"menu-open").c_str(), program.Pid(), L"#32768");
    if (menu) {
        driver::DismissMenu(menu);
        driver::DismissMenu(menu);
        driver::WaitForMenuClosed(program.Pid(), kWait);
    }

    Step(ChooseFromSubmenu(window, program.Pid(), 3) && RunningCount(mysqld, 0), "stop MySQL alone");
    Step(ShotOfTray(shots, shotName(L"tray-some"), tray::Dot::Some), "tray icon: some running (amber)");
    Step(ChooseFromSubmenu(window, program.Pid(), 2) && RunningCount(mysqld, 1), "start MySQL alone");

    Step(Choose(window, program.Pid(), L't') && RunningCount(httpd, 0) && RunningCount(mysqld, 0),
         "stop ZRB (T): both servers stopped");
    Step(ShotOfTray(shots, shotName(L"tray-stopped"), tray::Dot::Stopped), "tray icon: stopped (grey)");
    // The real httpd's own stop takes 2 s, which shows the busy icon; the stand-in now takes as
    // long. (One that ignored its event would take the 35 s that a told server gets, and more
    // than the tour waits for one step.)
    // The demo's stand-in listens on its port (its mode file says which), as the real server
    // does: without it Zorbel would show it starting for good.
    const std::wstring demoMode = fixture::Widen(fixture::ReadBytesOr(httpd + L".mode", ""));
    if (!gRealApache) fixture::SetStandinMode(httpd, demoMode + L" " + kApacheStopLikeReal);
    Step(Choose(window, program.Pid(), L's') && RunningCount(httpd, 1) && RunningCount(mysqld, 1),
         "start ZRB (S): both servers running again");
    menu = OpenMenu(window);
    if (menu) driver::ChooseFromSubmenu(menu, 1);
    Step(menu && ShotOfTray(shots, shotName(L"tray-busy"), tray::Dot::Busy), "stop Apache alone: tray icon busy (blue)");
    Step(WaitForCommand(window) && RunningCount(httpd, 0), "stop Apache alone: ended after its wait");
    if (!gRealApache) fixture::SetStandinMode(httpd, demoMode);
    Step(ChooseFromSubmenu(window, program.Pid(), 0) && RunningCount(httpd, 1), "start Apache alone");

    menu = OpenMenu(window);
    HWND dialog = nullptr;
    if (menu) {
        driver::ChooseByMnemonic(menu, L'o');
        dialog = fixture::WaitForWindowOfProcess(program.Pid(), L"#32770", kWait);
    }
    // The caption of the language that the bundle's options.ini pins (scripts/make-demo).
    wchar_t language[16] = {};
    GetPrivateProfileStringW(L"ZORBL", L"Language", L"", language, 16, (bundle + L"options.ini").c_str());
    const wchar_t* caption = lstrcmpiW(language, L"en") == 0 ? L"Zorbel Options" : L"Zorbel 选项";
    Step(dialog && fixture::TextOf(dialog) == caption, "options (O): the dialog opens");
    if (dialog) {
        Sleep(500);
        Shot(shots, shotName(L"options").c_str(), program.Pid(), L"#32770");
        fixture::ClickButton(dialog, IDCANCEL);
        Step(fixture::WaitForNoWindowOfProcess(program.Pid(), L"#32770", kWait), "options: cancelled");
    }

    menu = OpenMenu(window);
    if (menu) driver::ChooseByMnemonic(menu, L'x');
    DWORD code = 99;
    Step(menu && program.Wait(kWait, &code) && code == 0, "exit (X): zorbel.exe ended with code 0");
    Step(RunningCount(httpd, 0) && RunningCount(mysqld, 0), "exit stopped both servers");

    printf("tour: %s\n", gFailures == 0 ? "all steps worked" : "some steps FAILED");
    return gFailures == 0 ? 0 : 1;
}
