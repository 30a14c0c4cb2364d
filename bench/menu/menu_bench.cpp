// Time from the button release over the icon to the tray menu waiting for input, with 20, 100
// and 200 extra idle processes running, against two bare Toolhelp walks of the same list (what
// the handler once walked, one walk for each server); and against its floor, one bare walk and
// the same menu shown with no walk before it. Before those, with no extra process: the same
// opening with a bundle's configuration files in place (a stock Apache 2.4 httpd.conf with ten
// Include files and a my.ini with two !includes; then a httpd.conf that includes a 4 MB file
// 400 times, also while its reading goes on beside the window's thread) against the same menu
// with no configuration file at all. The menu closes itself
// as soon as it is idle, so that each showing is measured whole without anyone clicking.
#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/win.h"

#include "support/program_state.h"
#include "config/settings.h"
#include "platform/text.h"
#include "config/install_folder.h"
#include "shell/tray/open_menu.h"
#include "shell/tray/tray_menu.h"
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
constexpr int kBundleRounds = 10;
// How long the reading of the biggest bundle is given to end before a baseline showing.
constexpr DWORD kReadingWaitMs = 120000;
constexpr int kBigIncludes = 400;
constexpr size_t kBigFileBytes = 4u * 1024 * 1024;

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


// One showing through the tray callback: milliseconds to the menu waiting for input, or -1.
double TimeOneOpening(HWND window) {
    gMenuInit = gMenuIdle = 0;
    const double start = bench::Milliseconds();
    OnTrayNotify(window, 0, WM_RBUTTONUP);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    return gMenuIdle == 0 ? -1 : gMenuIdle - start;
}

// The main part of Apache 2.4's own httpd.conf as its Windows builds ship it.
std::string StockHttpdConf(const std::string& root) {
    std::string conf =
        "# This is the main Apache HTTP server configuration file.  It contains the\n"
        "# configuration directives that give the server its instructions.\n"
        "# See <URL:http://httpd.apache.org/docs/2.4/> for detailed information.\n"
        "Define SRVROOT \"" + root + "\"\n"
        "ServerRoot \"${SRVROOT}\"\n"
        "#Listen 12.34.56.78:80\n"
        "Listen 80\n";
    const char* modules[] = {
        "access_compat", "actions", "alias", "allowmethods", "asis", "auth_basic", "authn_core", "authn_file",
        "authz_core", "authz_groupfile", "authz_host", "authz_user", "autoindex", "cgi", "dir", "env",
        "include", "isapi", "log_config", "mime", "negotiation", "rewrite", "setenvif", "headers", "deflate",
        "expires", "filter", "socache_shmcb", "ssl", "version"};
    for (const char* m : modules) conf += std::string("LoadModule ") + m + "_module modules/mod_" + m + ".so\n";
    conf += "#LoadModule proxy_module modules/mod_proxy.so\n#LoadModule proxy_http_module modules/mod_proxy_http.so\n"
            "LoadModule php_module \"${SRVROOT}/../php/php8apache2_4.dll\"\n"
            "<IfModule php_module>\n    PHPIniDir \"${SRVROOT}/../php\"\n    AddHandler application/x-httpd-php .php\n</IfModule>\n"
            "<IfModule unixd_module>\nUser daemon\nGroup daemon\n</IfModule>\n"
            "ServerAdmin admin@example.com\n#ServerName www.example.com:80\n"
            "<Directory />\n    AllowOverride none\n    Require all denied\n</Directory>\n"
            "DocumentRoot \"${SRVROOT}/htdocs\"\n"
            "<Directory \"${SRVROOT}/htdocs\">\n    Options Indexes FollowSymLinks\n    AllowOverride None\n"
            "    Require all granted\n</Directory>\n"
            "<IfModule dir_module>\n    DirectoryIndex index.html index.php\n</IfModule>\n"
            "<Files \".ht*\">\n    Require all denied\n</Files>\n"
            "ErrorLog \"logs/error.log\"\nLogLevel warn\n"
            "<IfModule log_config_module>\n"
            "    LogFormat \"%h %l %u %t \\\"%r\\\" %>s %b \\\"%{Referer}i\\\" \\\"%{User-Agent}i\\\"\" combined\n"
            "    LogFormat \"%h %l %u %t \\\"%r\\\" %>s %b\" common\n"
            "    <IfModule logio_module>\n"
            "      LogFormat \"%h %l %u %t \\\"%r\\\" %>s %b \\\"%{Referer}i\\\" \\\"%{User-Agent}i\\\" %I %O\" combinedio\n"
            "    </IfModule>\n    CustomLog \"logs/access.log\" common\n</IfModule>\n"
            "<IfModule alias_module>\n    ScriptAlias /cgi-bin/ \"${SRVROOT}/cgi-bin/\"\n</IfModule>\n"
            "<Directory \"${SRVROOT}/cgi-bin\">\n    AllowOverride None\n    Options None\n    Require all granted\n</Directory>\n"
            "<IfModule headers_module>\n    RequestHeader unset Proxy early\n</IfModule>\n"
            "<IfModule mime_module>\n    TypesConfig conf/mime.types\n    AddType application/x-compress .Z\n"
            "    AddType application/x-gzip .gz .tgz\n</IfModule>\n"
            "#EnableMMAP off\n#EnableSendfile on\n";
    const char* extras[] = {"mpm", "multilang-errordoc", "autoindex", "languages", "userdir",
                            "info", "vhosts", "manual", "dav", "default"};
    for (const char* e : extras) conf += std::string("Include conf/extra/httpd-") + e + ".conf\n";
    conf += "<IfModule ssl_module>\nSSLRandomSeed startup builtin\nSSLRandomSeed connect builtin\n</IfModule>\n";
    return conf;
}

// An Include file of the stock set: a few blocks of the kind the real ones hold.
std::string StockExtraConf(const char* name) {
    std::string conf = std::string("# ") + name + ": settings of the stock extra configuration\n";
    for (int i = 0; i < 6; i++) {
        conf += "<IfModule mpm_winnt_module>\n    ThreadsPerChild        150\n    MaxConnectionsPerChild   0\n</IfModule>\n"
                "<Directory \"${SRVROOT}/manual\">\n    Options Indexes\n    AllowOverride None\n"
                "    Require all granted\n    <Files *.html>\n        SetHandler type-map\n    </Files>\n</Directory>\n"
                "#<VirtualHost *:80>\n#    ServerAdmin webmaster@dummy-host.example.com\n"
                "#    DocumentRoot \"${SRVROOT}/docs/dummy-host.example.com\"\n#</VirtualHost>\n";
    }
    return conf;
}

bool WriteStockBundle(const std::wstring& root) {
    std::string slashed = fixture::Narrow(root);
    for (char& c : slashed)
        if (c == '\\') c = '/';
    if (!fixture::MakeDirs(root + L"apache\\conf\\extra\\") || !fixture::MakeDirs(root + L"mysql\\data\\") ||
        !fixture::MakeDirs(root + L"apache\\htdocs\\") || !fixture::MakeDirs(root + L"apache\\logs\\"))
        return false;
    if (!fixture::WriteBytes(root + L"apache\\conf\\httpd.conf", StockHttpdConf(slashed + "apache")))
        return false;
    const wchar_t* extras[] = {L"mpm", L"multilang-errordoc", L"autoindex", L"languages", L"userdir",
                               L"info", L"vhosts", L"manual", L"dav", L"default"};
    for (const wchar_t* e : extras)
        if (!fixture::WriteBytes(root + L"apache\\conf\\extra\\httpd-" + e + L".conf", StockExtraConf("extra")))
            return false;
    return fixture::WriteBytes(root + L"apache\\logs\\error.log", "[notice] started\n") &&
           fixture::WriteBytes(root + L"mysql\\my.ini",
                               "[client]\nport=3306\n[mysqld]\nport=3306\nbasedir=\"" + slashed +
                                   "mysql\"\ndatadir=data\nlog-error=mysql.err\nkey_buffer_size=16M\n"
                                   "max_allowed_packet=1M\nsort_buffer_size=512K\n!include " + slashed +
                                   "mysql/tuning.cnf\n!include " + slashed + "mysql/local.cnf\n[mysqldump]\nquick\n") &&
           fixture::WriteBytes(root + L"mysql\\tuning.cnf", "[mysqld]\ninnodb_buffer_pool_size=128M\nmax_connections=100\n") &&
           fixture::WriteBytes(root + L"mysql\\local.cnf", "[mysqld]\nbind-address=127.0.0.1\n") &&
           fixture::WriteBytes(root + L"mysql\\data\\mysql.err", "[Note] ready\n");
}

bool WriteBigBundle(const std::wstring& root) {
    if (!fixture::MakeDirs(root + L"apache\\conf\\")) return false;
    std::string big;
    const std::string line = "# " + std::string(76, 'x') + "\n";
    while (big.size() + line.size() <= kBigFileBytes) big += line;
    std::string conf = "Listen 80\nErrorLog logs/error.log\n";
    for (int i = 0; i < kBigIncludes; i++) conf += "Include conf/big.conf\n";
    return fixture::WriteBytes(root + L"apache\\conf\\big.conf", big) &&
           fixture::WriteBytes(root + L"apache\\conf\\httpd.conf", conf);
}

// Both servers configured in root (nothing runs from there).
void ConfigureIn(const std::wstring& root) {
    Settings.ApacheEnabled = 1;
    Settings.MySQLEnabled = 1;
    CopyText(Settings.ApacheImagePath, CountOf(Settings.ApacheImagePath), (root + L"apache\\bin\\httpd.exe").c_str());
    CopyText(Settings.MySQLImagePath, CountOf(Settings.MySQLImagePath), (root + L"mysql\\bin\\mysqld.exe").c_str());
    SetInstallDir(root.c_str());
}

// The openings with each bundle's files in place against those with none, each once the
// reading of its files has ended (as when the user clicks again later); and the biggest bundle's
// once more at once after its menu closed, while the reading that the close asked for goes on.
bool MeasureBundles(const fixture::TempDir& dir, HWND window) {
    const std::wstring none = dir.Path() + L"none\\", stock = dir.Path() + L"conf\\", big = dir.Path() + L"huge\\";
    if (!fixture::MakeDirs(none) || !WriteStockBundle(stock) || !WriteBigBundle(big)) {
        printf("menu: cannot write the bundles\n");
        return false;
    }
    struct Variant {
        const char* name;
        std::wstring root;
        bool quiet;  // shown once no reading goes on
        std::vector<double> openings;
    } variants[] = {{"no configuration files", none, true, {}},
                    {"stock httpd.conf, 10 Includes, my.ini with 2 !includes", stock, true, {}},
                    {"httpd.conf with 400 x Include of a 4 MB file", big, true, {}},
                    {"the same, while its reading goes on", big, false, {}}};
    const int order[] = {0, 1, 0, 2, 3};
    for (int round = 0; round < kBundleRounds; round++) {
        for (int v : order) {
            Variant& variant = variants[v];
            if (variant.quiet) {
                ConfigureIn(variant.root);
                RefreshOpenMenu(Settings);
                if (!WaitForOpenMenuRead(kReadingWaitMs)) {
                    printf("menu: a reading did not end\n");
                    return false;
                }
            }
            const double opening = TimeOneOpening(window);
            if (opening < 0) {
                printf("menu: the menu was not seen open\n");
                return false;
            }
            variant.openings.push_back(opening);
        }
    }
    WaitForOpenMenuRead(kReadingWaitMs);
    printf("opening with a bundle's configuration files, best of %d (median in brackets), no extra process\n",
           kBundleRounds);
    const Variant& floor = variants[0];
    printf("bundle %s: %.2f ms (%.2f)\n", floor.name, Best(floor.openings), Median(floor.openings));
    for (int v = 1; v < 4; v++) {
        const Variant& variant = variants[v];
        printf("bundle %s: %.2f ms (%.2f) against %.2f ms, ratio %.2f (of medians %.2f)\n", variant.name,
               Best(variant.openings), Median(variant.openings), Best(floor.openings),
               Best(variant.openings) / Best(floor.openings), Median(variant.openings) / Median(floor.openings));
    }
    fflush(stdout);
    return true;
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

    if (!MeasureBundles(dir, window)) return 1;
    // The process counts below with the bundle of no configuration files.
    ConfigureIn(dir.Path() + L"none\\");
    CopyText(Settings.ApacheImagePath, CountOf(Settings.ApacheImagePath), L"C:\\nowhere\\bin\\httpd.exe");
    CopyText(Settings.MySQLImagePath, CountOf(Settings.MySQLImagePath), L"C:\\nowhere\\bin\\mysqld.exe");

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
