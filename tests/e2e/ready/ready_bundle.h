// For the end-to-end tests of a server's start-up as Zorbel shows it: the stop tests' bundle
// (zorbel.exe and stand-ins as apache\bin\httpd.exe and mysql\bin\<name>) with the servers'
// configuration files naming their ports, so that Zorbel knows what each must listen on, and a
// GUI stand-in for AutoOpen to open.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/stops/stops_bundle.h"
#include "support/fixture.h"
#include "support/loopback.h"
#include "support/processes.h"
#include "support/tray.h"

namespace ready_e2e {

using stops_e2e::kWait;

// The texts of the tip and the busy step, as the string table has them.
const wchar_t kApacheStarting[] = L"Zorbel: Apache 正在启动, MySQL 未设置";
const wchar_t kApacheRuns[] = L"Zorbel: Apache 运行中, MySQL 未设置";
const wchar_t kMySQLStarting[] = L"Zorbel: Apache 未设置, MySQL 正在启动";
const wchar_t kWaitingForMySQL[] = L"Zorbel: 正在等待 MySQL 启动完成，然后停止...";

class ReadyBundle : public stops_e2e::Bundle {
public:
    // The install folder, with its trailing backslash (the stand-ins lie below it).
    std::wstring Dir() const {
        const std::wstring& exe = Httpd().empty() ? Mysqld() : Httpd();
        const size_t at = exe.find(Httpd().empty() ? L"mysql\\bin\\" : L"apache\\bin\\");
        return at == std::wstring::npos ? std::wstring() : exe.substr(0, at);
    }
    // apache\conf\httpd.conf, which Zorbel reads for Apache's ports when ApacheArgs names no -f.
    void WriteApacheListen(unsigned short port) {
        ASSERT_TRUE(fixture::MakeDirs(Dir() + L"apache\\conf"));
        ASSERT_TRUE(fixture::WriteBytes(Dir() + L"apache\\conf\\httpd.conf",
                                        "Listen 127.0.0.1:" + std::to_string(port) + "\r\n"));
    }
    // mysql\my.ini, the folder above MySQL's bin\, with the port of its [mysqld] section.
    void WriteMySQLPort(unsigned short port) {
        ASSERT_TRUE(fixture::WriteBytes(Dir() + L"mysql\\my.ini", "[mysqld]\r\nport=" + std::to_string(port) + "\r\n"));
    }
    // A GUI program for AutoOpen (it holds no event and logs its start).
    const std::wstring& InstallOpener() {
        opener_ = fixture::InstallStandin(Dir() + L"opener\\", L"opener.exe", fixture::StandinBuild::Gui);
        EXPECT_FALSE(opener_.empty());
        return opener_;
    }
    const std::wstring& Opener() const { return opener_; }

    // Answers every box the program shows with its default button until it has ended; gives its
    // exit code (99 when it did not end).
    DWORD ExitAnsweringBoxes() {
        driver::SendExit(Window(), kWait);
        DWORD code = 99;
        const DWORD began = GetTickCount();
        while (GetTickCount() - began < 2 * kWait) {
            if (fixture::WaitForExit(Pid(), 200, &code)) return code;
            for (HWND box : Boxes()) PostMessageW(box, WM_COMMAND, IDOK, 0);
        }
        return 99;
    }

private:
    std::wstring opener_;
};

// The system time now (100 ns units), the clock of the stand-ins' logs and the process times.
inline ULONGLONG NowFileTime() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return (static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

// The one server process of the exe once it has started (Apache's parent, MySQL's only one).
inline fixture::StandinStart FirstStart(const std::wstring& exe) {
    std::vector<fixture::StandinStart> starts;
    fixture::WaitUntil([&] { return !(starts = fixture::StandinStarts(exe)).empty(); }, kWait);
    return starts.empty() ? fixture::StandinStart() : starts[0];
}

}  // namespace ready_e2e
