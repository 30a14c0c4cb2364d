/*
 * Lays out a temporary install folder around a real httpd and drives zorbel.exe in it from
 * outside. The constructor does the file work and leaves the outcome in ready_; StartServing shows
 * the order a test follows after that: options.ini, the program, the menu's start, then the wait
 * for a served page. StartProgram sets pid_ and window_, through which the later steps reach the
 * program. The server's processes are looked up afresh by the path in httpd_, so they are found
 * even when the program that launched them is gone, and the error log tells how they ended.
 */
#include "real_apache.h"

#include <algorithm>

namespace real_apache {

namespace {

const char kIndexName[] = "htdocs\\index.html";

std::wstring RealBundleDir() { return fixture::BinDir() + L"real-apache\\"; }

}  // namespace

std::wstring Unavailable() {
    if (fixture::FileExists(RealBundleDir() + L"bin\\httpd.exe")) return L"";
    std::string reason;
    std::wstring marker = RealBundleDir();
    marker.pop_back();
    if (fixture::ReadBytes(marker + L".unavailable", &reason)) {
        while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
        return fixture::Widen(reason);
    }
    return L"bin\\real-apache\\bin\\httpd.exe is missing (scripts/real-apache builds it; the ctest fixture "
           L"real_apache_bundle copies it here)";
}

bool CopyRealBundle(const std::wstring& folder) {
    const std::wstring from = RealBundleDir();
    if (!fixture::MakeDirs(folder + L"bin") || !fixture::MakeDirs(folder + L"conf") ||
        !fixture::MakeDirs(folder + L"htdocs") || !fixture::MakeDirs(folder + L"logs")) {
        return false;
    }
    for (const wchar_t* file : {L"bin\\httpd.exe", L"conf\\mime.types", L"htdocs\\index.html"}) {
        // FALSE lets the copy replace a file that is already there. The first failure ends the
        // loop and leaves the earlier copies in place.
        if (!CopyFileW((from + file).c_str(), (folder + file).c_str(), FALSE)) return false;
    }
    return true;
}

std::string IndexHtml() { return fixture::ReadBytesOr(RealBundleDir() + fixture::Widen(kIndexName), ""); }

std::string PidText(DWORD pid) { return std::to_string(pid); }

// dir_ is declared before exe_, so its path is ready when this initializer runs.
Bundle::Bundle(const std::vector<std::string>& extraLines) : exe_(dir_.Path() + L"zorbel.exe") {
    guard_.Watch(dir_.Path());
    httpd_ = dir_.Path() + L"apache\\bin\\httpd.exe";
    port_ = loopback::FreeLoopbackPort();
    // A constructor cannot use the ASSERT_ macros, which return a value-less result from the
    // function; failures are reported with EXPECT_ and the work goes on.
    EXPECT_NE(port_, 0) << "no free loopback port";
    EXPECT_TRUE(CopyFileW((fixture::BinDir() + L"zorbel.exe").c_str(), exe_.c_str(), FALSE));
    const bool copied = CopyRealBundle(dir_.Path() + L"apache\\");
    EXPECT_TRUE(copied) << "the real bundle could not be copied from " << fixture::Narrow(RealBundleDir());
    // Zorbel writes etc\httpd.conf from this before each start; httpd takes the backslashes of
    // the quoted root as they are, and every other path is relative to that root.
    std::vector<std::string> lines = {
        "# etc\\httpd.conf.template of an end-to-end test",
        "ServerRoot \"%ZORBL%\\apache\"",
        "Listen 127.0.0.1:" + std::to_string(port_),
        "ServerName localhost",
        "DocumentRoot \"htdocs\"",
        "DirectoryIndex index.html",
        "TypesConfig \"conf/mime.types\"",
        "ErrorLog \"logs/error.log\"",
        "LogLevel info",
        "PidFile \"logs/httpd.pid\"",
        "ThreadsPerChild 16",
    };
    lines.insert(lines.end(), extraLines.begin(), extraLines.end());
    templateLines_ = lines.size();
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    const bool etc = fixture::MakeDirs(dir_.Path() + L"etc");
    const bool written = etc && fixture::WriteBytes(dir_.Path() + L"etc\\httpd.conf.template", text);
    EXPECT_TRUE(written);
    ready_ = port_ != 0 && copied && written;
}

::testing::AssertionResult Bundle::WriteOptions(bool autoRunApache) const {
    // %ZORBL% is written as it stands, for the program to replace. The quotes keep the -f path one
    // argument when the folder's name holds a space.
    const std::wstring body =
        L"[ZORBL]\r\n"
        L"Language=zh-CN\r\n"
        L"ApacheFilename=%ZORBL%\\apache\\bin\\httpd.exe\r\n"
        L"ApacheArgs=-f \"%ZORBL%\\etc\\httpd.conf\"\r\n"
        L"MySQLFilename=\r\nMySQLArgs=\r\nAutoOpen=\r\nAutoRun=false\r\n"
        L"AutoRunApache=" +
        std::wstring(autoRunApache ? L"true" : L"false") +
        L"\r\nAutoRunMySQL=false\r\nPrepareConfigFile=true\r\n";
    if (fixture::WriteUtf16File(dir_.Path() + L"options.ini", body)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "options.ini could not be written";
}

void Bundle::StartProgram() {
    pid_ = guard_.Start(exe_, L"", 0);
    ASSERT_NE(pid_, 0u) << guard_.Failures();
    window_ = driver::WaitForMainWindow(pid_, kWait);
    ASSERT_NE(window_, nullptr);
    // The window can be there before its icon, and the next step of a test is usually the tray
    // menu.
    ASSERT_TRUE(fixture::WaitUntil([&] { return driver::HasTrayIcon(window_); }, kWait));
}

void Bundle::KillProgram() {
    // SYNCHRONIZE is needed for the wait below. TerminateProcess only begins the end, so without
    // that wait a following StartProgram could meet the old process.
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid_);
    ASSERT_NE(process, nullptr);
    TerminateProcess(process, 1);
    WaitForSingleObject(process, kWait);
    CloseHandle(process);
}

DWORD Bundle::Exit() {
    driver::SendExit(window_, kWait);
    DWORD code = 99;
    if (!fixture::WaitForExit(pid_, kWait, &code)) return 99;
    return code;
}

void Bundle::Choose(wchar_t mnemonic) {
    HWND menu = driver::OpenTrayMenu(window_, kWait);
    ASSERT_NE(menu, nullptr) << "no menu for " << static_cast<char>(mnemonic);
    driver::ChooseByMnemonic(menu, mnemonic);
    // Only the menu's closing is awaited, not the command's effect: a stop may go on for many
    // seconds after this, so callers wait for the result themselves.
    ASSERT_TRUE(driver::WaitForMenuClosed(pid_, kWait));
}

bool Bundle::Answers(DWORD timeoutMs) const {
    DWORD_PTR result = 0;
    // WM_NULL asks nothing of the window, so a nonzero return means just that its thread handled a
    // message in time.
    return SendMessageTimeoutW(window_, WM_NULL, 0, 0, SMTO_NORMAL, timeoutMs, &result) != 0;
}

void Bundle::StartServing(DWORD* parent, DWORD* child) {
    ASSERT_TRUE(Ready());
    ASSERT_TRUE(WriteOptions(false));
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(Choose(L's'));
    ASSERT_TRUE(WaitServing(parent, child)) << ErrorLog();
}

bool Bundle::WaitServing(DWORD* parent, DWORD* child, DWORD timeoutMs) const {
    const DWORD start = GetTickCount();
    std::vector<DWORD> roots, all;
    // A parent without its child (one root, one process) does not count, nor do two servers at
    // once (two roots). Both lists keep the values of the poll that was accepted.
    const bool pair = fixture::WaitUntil(
        [&] {
            roots = fixture::RootsOf(httpd_);
            all = fixture::ProcessesOf(httpd_);
            return roots.size() == 1 && all.size() == 2;
        },
        timeoutMs);
    // The outputs are untouched here, but they are already set if the wait for the page fails
    // later.
    if (!pair) return false;
    *parent = roots[0];
    *child = all[0] == roots[0] ? all[1] : all[0];
    // Both waits share one limit: of 60000 ms, 12000 used leave 48000. After 61000 the min makes
    // it 60000 - 60000 = 0, where a plain unsigned subtraction would wrap to a huge wait.
    const DWORD left = timeoutMs - std::min(timeoutMs, GetTickCount() - start);
    return fixture::WaitUntil([&] { return loopback::HttpGet(port_).status == 200; }, left);
}

bool Bundle::WaitNoHttpd(DWORD timeoutMs) const {
    // Matches by full path, so an httpd run from another folder, such as a test's port holder,
    // does not count.
    return fixture::WaitUntil([&] { return fixture::ProcessesOf(httpd_).empty(); }, timeoutMs);
}

std::string Bundle::ErrorLog() const { return fixture::ReadBytesOr(dir_.Path() + L"apache\\logs\\error.log", ""); }

std::vector<std::string> Bundle::LogLines(const std::string& part) const {
    std::vector<std::string> found;
    const std::string log = ErrorLog();
    size_t at = 0;
    while (at < log.size()) {
        size_t end = log.find('\n', at);
        // A last line without a line end still counts: in "a\r\nb" the second search finds
        // nothing, end becomes 4, "b" is checked and at = 5 ends the loop.
        if (end == std::string::npos) end = log.size();
        std::string line = log.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find(part) != std::string::npos) found.push_back(line);
        at = end + 1;
    }
    return found;
}

::testing::AssertionResult Bundle::ShowsCleanStop(DWORD parent, DWORD child) const {
    // The colon closes the number, so parent 12 does not match a line of "[pid 123:".
    const std::string pid = "[pid " + PidText(parent) + ":";
    auto fromParent = [&](const std::string& part) {
        // Text and PID must be on the same line: after a restart the log holds the lines of two
        // parents.
        for (const std::string& line : LogLines(part)) {
            if (line.find(pid) != std::string::npos) return true;
        }
        return false;
    };
    // Only the first missing step is named, in the order a clean stop writes them.
    const char* missing = nullptr;
    if (!fromParent("AH00422: Parent: Received shutdown signal")) {
        missing = "AH00422 (shutdown received)";
    } else if (!fromParent("AH00430: Parent: Child process " + PidText(child) + " exited successfully.")) {
        missing = "AH00430 (the child exited successfully)";
    } else if (!fromParent("AH00096: removed PID file")) {
        missing = "AH00096 (the parent finished its exit)";
    }
    if (!missing) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no " << missing << " of parent " << parent << " and child " << child
                                         << " in the error log:\n"
                                         << ErrorLog();
}

}  // namespace real_apache
