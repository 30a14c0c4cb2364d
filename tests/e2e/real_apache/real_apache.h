// For the end-to-end tests with a real Apache httpd 2.4 (built by scripts/real-apache; the ctest
// fixture real_apache_bundle copies its bundle to bin\real-apache\ beside the tests): an install
// folder with zorbel.exe, that bundle as apache\, etc\httpd.conf.template on a loopback port that
// was free when the test began, and an options.ini that starts httpd with
// -f "%ZORBL%\etc\httpd.conf"; the program is started and driven from outside, and the server is
// judged by what it serves and what its error log says.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/driver.h"
#include "support/fixture.h"
#include "support/loopback.h"
#include "support/processes.h"

namespace real_apache {

const DWORD kWait = 60000;  // generous: a cold Wine start, and the stops' own waits

// Why the real httpd is not there to test with (the reason scripts/real-apache gave, or that its
// bundle is missing); empty when it is.
std::wstring Unavailable();

class Bundle {
public:
    // extraLines go at the end of the configuration template, each on a line of its own.
    explicit Bundle(const std::vector<std::string>& extraLines = {});

    // Whether the folder was laid out (the failure is already reported when not).
    bool Ready() const { return ready_; }
    unsigned short Port() const { return port_; }
    const std::wstring& Dir() const { return dir_.Path(); }
    const std::wstring& Httpd() const { return httpd_; }
    // The configuration's line count, so that a line added by a test has a known number.
    size_t TemplateLines() const { return templateLines_; }
    std::wstring Conf() const { return dir_.Path() + L"etc\\httpd.conf"; }

    // options.ini: Apache as above, no MySQL, templates on, AutoRunApache as given.
    ::testing::AssertionResult WriteOptions(bool autoRunApache) const;

    // Starts the program and waits for its icon.
    void StartProgram();
    // Ends the program from outside, as a crash or the task manager does; httpd runs on.
    void KillProgram();
    // The menu's exit command; gives the program's exit code once it has ended (99 when not).
    DWORD Exit();
    // Opens the menu and chooses by mnemonic; the menu has closed when it returns.
    void Choose(wchar_t mnemonic);
    // Waits until the program answers a sent message (true), at most timeoutMs.
    bool Answers(DWORD timeoutMs = kWait) const;
    std::vector<HWND> Boxes() const { return fixture::WindowsOfProcess(pid_, L"#32770"); }
    DWORD Pid() const { return pid_; }
    HWND Window() const { return window_; }

    // httpd's parent (the process whose parent is not an httpd of the bundle) and its one child,
    // once both run and the page is served; false when that did not happen within timeoutMs.
    bool WaitServing(DWORD* parent, DWORD* child, DWORD timeoutMs = kWait) const;
    // The common start of a test: the folder laid out, options.ini without the auto-run, the
    // program started, Apache started from the menu and serving; its parent and child.
    void StartServing(DWORD* parent, DWORD* child);
    // Whether no httpd of the bundle runs, waiting up to timeoutMs.
    bool WaitNoHttpd(DWORD timeoutMs) const;

    // The error log as it stands ("" when there is none).
    std::string ErrorLog() const;
    // Lines of the error log that hold the text.
    std::vector<std::string> LogLines(const std::string& part) const;
    // A failure unless the log shows the clean end of this parent and its child: the shutdown
    // received, the child's exit as a success, and the PID file removed by the parent, which
    // is the last thing a parent that finishes its own exit does.
    ::testing::AssertionResult ShowsCleanStop(DWORD parent, DWORD child) const;

    fixture::StandinGuard& Guard() { return guard_; }

private:
    fixture::TempDir dir_{L"rapache"};
    fixture::StandinGuard guard_;  // after the folder: ends every process before it goes
    std::wstring exe_, httpd_;
    unsigned short port_ = 0;
    size_t templateLines_ = 0;
    bool ready_ = false;
    DWORD pid_ = 0;
    HWND window_ = nullptr;
};

// Copies the real bundle (bin\httpd.exe, conf\mime.types, htdocs\index.html, an empty logs\) to
// the folder (with its trailing backslash); false when a file could not be copied.
bool CopyRealBundle(const std::wstring& folder);

// The bundle's index.html, as the server should serve it.
std::string IndexHtml();

// "<pid>" in the form the error log writes it.
std::string PidText(DWORD pid);

}  // namespace real_apache

// The real-server tests need the built httpd; without it they say why and skip.
#define REAL_APACHE_OR_SKIP()                                                         \
    do {                                                                              \
        const std::wstring why_ = real_apache::Unavailable();                         \
        if (!why_.empty()) GTEST_SKIP() << "no real Apache httpd: " << fixture::Narrow(why_); \
    } while (0)
