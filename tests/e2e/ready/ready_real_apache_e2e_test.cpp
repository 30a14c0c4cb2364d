// The real httpd under Wine, started by the auto-run: the tip says 正在启动 while httpd reads a
// large configuration, then 运行中, and at that moment the page is served already.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/real_apache/real_apache.h"
#include "support/tray.h"

using real_apache::Bundle;
using real_apache::kWait;

namespace {

const wchar_t kStarting[] = L"Zorbel: Apache 正在启动, MySQL 未设置";
const wchar_t kRuns[] = L"Zorbel: Apache 运行中, MySQL 未设置";
// Comments that httpd reads before it binds its port and creates its event: a start-up of a few
// seconds, as a bundle with many modules has, long enough to read the tip meanwhile.
const size_t kSlowConfigurationBytes = 96u * 1024 * 1024;

bool WriteSlowConfiguration(const std::wstring& path) {
    std::string line(1023, '#');
    line += '\n';
    std::string block;
    for (int i = 0; i < 1024; i++) block += line;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool ok = true;
    for (size_t written = 0; ok && written < kSlowConfigurationBytes; written += block.size()) {
        DWORD n = 0;
        ok = WriteFile(file, block.data(), static_cast<DWORD>(block.size()), &n, nullptr) && n == block.size();
    }
    CloseHandle(file);
    return ok;
}

TEST(ReadyRealApache, TheTipSaysStartingUntilThePageIsServed) {
    REAL_APACHE_OR_SKIP();
    Bundle bundle({"Include \"%ZORBL%\\etc\\slow.conf\""});
    ASSERT_TRUE(bundle.Ready());
    ASSERT_TRUE(WriteSlowConfiguration(bundle.Dir() + L"etc\\slow.conf"));
    ASSERT_TRUE(bundle.WriteOptions(true));
    ASSERT_NO_FATAL_FAILURE(bundle.StartProgram());

    std::wstring tip;
    EXPECT_TRUE(tray::WaitForTip(kStarting, kWait, &tip)) << fixture::Narrow(tip);
    // The icon turns with the tip (one call gives both): read it as often as it can be read, and
    // ask for the page the moment it shows the server running.
    const DWORD began = GetTickCount();
    while (tray::DotShown(tray::TheIconWindow()) != tray::Dot::All && GetTickCount() - began < kWait) {
    }
    loopback::Response page = loopback::HttpGet(bundle.Port());
    EXPECT_EQ(page.status, 200) << "the tip said running before the page was served";
    EXPECT_EQ(page.body, real_apache::IndexHtml());
    EXPECT_TRUE(tray::WaitForTip(kRuns, kWait, &tip)) << fixture::Narrow(tip);
    EXPECT_TRUE(bundle.Boxes().empty());
    EXPECT_EQ(bundle.Exit(), 0u);
}

}  // namespace
