#include <winsock2.h>
// After <winsock2.h>, for the address families.
#include <iphlpapi.h>

#include <string>
#include <vector>

#include "config/settings.h"
#include "shell/notices/server_notices.h"
#include "shell/tray/tray_icon.h"
#include "support/loopback.h"
#include "support/program_state.h"
#include "support/program_state.h"
#include "tray_fixture.h"

namespace {

using loopback::FreeLoopbackPort;
using loopback::IsListenedOn;

using tray::Dot;

const DWORD kWait = 10000;

// The owner that the system's table of TCP listeners gives for the port: 0 when nobody listens
// there, or when the table does not say.
DWORD ListedOwnerOf(unsigned short port) {
    DWORD size = 0;
    GetExtendedTcpTable(nullptr, &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_LISTENER, 0);
    std::vector<char> buffer(size + 4096);
    size = static_cast<DWORD>(buffer.size());
    if (GetExtendedTcpTable(buffer.data(), &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_LISTENER, 0) != NO_ERROR) return 0;
    const MIB_TCPTABLE_OWNER_PID* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buffer.data());
    for (DWORD i = 0; i < table->dwNumEntries; i++) {
        if (ntohs(static_cast<u_short>(table->table[i].dwLocalPort)) == port) return table->table[i].dwOwningPid;
    }
    return 0;
}

// A notice's lines.
std::vector<std::wstring> SplitLines(const std::wstring& text) {
    std::vector<std::wstring> lines(1);
    for (wchar_t c : text) {
        if (c == L'\n') lines.emplace_back();
        else lines.back() += c;
    }
    return lines;
}

class TrayNotice : public TrayFixture {};

TEST_F(TrayNotice, AServerThatEndsAtOnceAfterItsLaunchSaysItsStartFailed) {
    const struct {
        Command step;
        const wchar_t* notice;
    } cases[] = {
        {Command::StartApache, L"Apache 启动失败（代码 3）"},
        {Command::StartMySQL, L"MySQL 启动失败（代码 3）"},
    };
    ASSERT_TRUE(fixture::SetStandinMode(httpd_, L"crash"));
    ASSERT_TRUE(fixture::SetStandinMode(mysqld_, L"crash"));
    for (const auto& c : cases) {
        const unsigned long before = AppTrayIcon().ShownNoticeCount();
        Run(c.step);
        ASSERT_TRUE(PumpUntil([&] { return AppTrayIcon().ShownNoticeCount() > before; }, kWait)) << fixture::Narrow(c.notice);
        // The second end comes while the first one's notice is still shown: it joins it. Nothing
        // listens on the usual ports in the test's own network, so no holder line follows.
        const std::wstring shown = AppTrayIcon().ShownNotice();
        const std::wstring expected =
            c.step == Command::StartApache ? std::wstring(c.notice) : std::wstring(cases[0].notice) + L"\n" + c.notice;
        EXPECT_EQ(shown, expected);
        EXPECT_EQ(tray::WaitForBalloon(c.notice, kWait), shown);
        EXPECT_EQ(tray::WaitForDot(Dot::Stopped, kWait), Dot::Stopped);
    }
    Pump(500);
    EXPECT_EQ(AppTrayIcon().ShownNoticeCount(), 2u) << "one notice per failed start";
}

// Templates in an install folder of their own (below the stand-ins' folder), regenerated before
// each start.
class TemplateNotice : public TrayFixture {
protected:
    void UseInstallDir(const std::wstring& installDir) {
        installDir_ = installDir;
        SetInstallDir((installDir).c_str());
        ASSERT_TRUE(fixture::MakeDirs(Etc()));
        Settings.PrepareConfigFile = 1;
    }
    std::wstring Etc() const { return installDir_ + L"etc\\"; }

    // Waits until the count of notices shown reaches count, then a little longer, so that one
    // more would be seen too; gives the count.
    unsigned long NoticesAfter(unsigned long count) {
        PumpUntil([&] { return AppTrayIcon().ShownNoticeCount() >= count; }, kWait);
        Pump(300);
        return AppTrayIcon().ShownNoticeCount();
    }

    std::wstring installDir_;
};

const wchar_t kNotLatin1Notice[] =
    L"未能生成 etc\\token.conf.template\n"
    L"原因：安装文件夹的路径含有 Latin-1 以外的字符（如中文），无法代入 %ZORBL%。输出文件保持原样。";

// The install folder holds a Chinese character: the templates without the token are generated,
// the one with it cannot be and keeps its earlier output. Each start command shows one notice
// naming it, however many of its starts skip it; a stop shows none.
TEST_F(TemplateNotice, ATemplateThatCannotBeGeneratedGetsOneNoticePerStartCommand) {
    UseInstallDir(dir_.Path() + L"web\u4E2D\u6587\\");
    ASSERT_TRUE(fixture::WriteBytes(Etc() + L"httpd.conf.template", "Listen 80\r\n"));
    ASSERT_TRUE(fixture::WriteBytes(Etc() + L"token.conf.template", "datadir=%ZORBL%\\data\r\n"));
    ASSERT_TRUE(fixture::WriteBytes(Etc() + L"token.conf", "datadir=D:\\old\\data\r\n"));
    ASSERT_TRUE(fixture::WriteBytes(Etc() + L"my.ini.template", "[mysqld]\r\nport=3306\r\n"));
    ASSERT_EQ(AppTrayIcon().ShownNoticeCount(), 0u);

    ChooseFromMenu(L's');  // 启动ZRB: both start, each after a generation
    EXPECT_EQ(fixture::ReadBytesOr(Etc() + L"httpd.conf"), "Listen 80\r\n");
    EXPECT_EQ(fixture::ReadBytesOr(Etc() + L"my.ini"), "[mysqld]\r\nport=3306\r\n");
    EXPECT_EQ(fixture::ReadBytesOr(Etc() + L"token.conf"), "datadir=D:\\old\\data\r\n");
    EXPECT_EQ(NoticesAfter(1), 1u) << "one notice for the two starts of one command";
    EXPECT_EQ(std::wstring(AppTrayIcon().ShownNotice()), kNotLatin1Notice);
    const std::wstring balloon = tray::WaitForBalloon(L"token.conf.template", kWait);
    EXPECT_NE(balloon.find(L"未能生成 etc\\token.conf.template"), std::wstring::npos)
        << fixture::Narrow(balloon);
    EXPECT_NE(balloon.find(L"Latin-1"), std::wstring::npos) << fixture::Narrow(balloon);
    ExpectShown(Dot::All, L"Zorbel: Apache 运行中, MySQL 运行中");

    ChooseFromMenu(L'r');  // 重启ZRB: two stops, two starts, one notice
    EXPECT_EQ(NoticesAfter(2), 2u);
    EXPECT_EQ(std::wstring(AppTrayIcon().ShownNotice()), kNotLatin1Notice);

    ChooseFromSubmenu(1);  // 单独停止 Apache: no generation, no notice
    EXPECT_EQ(NoticesAfter(2), 2u);
    ChooseFromSubmenu(0);  // 单独启动 Apache: a command of its own
    EXPECT_EQ(NoticesAfter(3), 3u);
    EXPECT_EQ(std::wstring(AppTrayIcon().ShownNotice()), kNotLatin1Notice);

    ChooseFromMenu(L't');  // 停止ZRB
    EXPECT_EQ(NoticesAfter(3), 3u);
    EXPECT_EQ(fixture::ReadBytesOr(Etc() + L"token.conf"), "datadir=D:\\old\\data\r\n");

    // Without regeneration the templates are not read: nothing to tell.
    Settings.PrepareConfigFile = 0;
    ChooseFromMenu(L's');
    EXPECT_EQ(NoticesAfter(3), 3u);
    ChooseFromMenu(L't');
}

// Each reason in words: a start of Apache alone over one template that cannot be generated.
TEST_F(TemplateNotice, TheNoticeSaysWhyTheTemplateWasSkipped) {
    struct ReasonCase {
        const char* name;
        void (*make)(const std::wstring& etc);
        const wchar_t* notice;
    };
    const ReasonCase cases[] = {
        {"template_is_a_folder",
         [](const std::wstring& etc) { fixture::MakeDirs(etc + L"site.conf.template"); },
         L"未能生成 etc\\site.conf.template\n"
         L"原因：无法读取模板（被占用、没有权限、路径太长、不是普通文件或以设备命名）。输出文件保持原样。"},
        {"output_is_a_folder",
         [](const std::wstring& etc) {
             fixture::WriteBytes(etc + L"site.conf.template", "x\r\n");
             fixture::MakeDirs(etc + L"site.conf");
         },
         L"未能生成 etc\\site.conf.template\n"
         L"原因：无法替换输出文件（只读、被占用、是文件夹或磁盘已满）。输出文件保持原样。"},
        // etc\options.ini a second name of the settings file, which no template replaces.
        {"output_is_the_settings_file",
         [](const std::wstring& etc) {
             const std::wstring ini = etc.substr(0, etc.size() - 4) + L"options.ini";
             SetSettingsPath(ini.c_str());
             fixture::WriteBytes(ini, "[ZORBL]\r\n");
             CreateHardLinkW((etc + L"options.ini").c_str(), ini.c_str(), nullptr);
             fixture::WriteBytes(etc + L"options.ini.template", "[ZORBL]\r\nAutoRun=true\r\n");
         },
         L"未能生成 etc\\options.ini.template\n"
         L"原因：输出文件就是 Zorbel 自己的设置文件 options.ini，模板不能覆盖它。输出文件保持原样。"},
        // The token and its backslash leave room for a folder of 39 characters.
        {"expansion_beyond_its_room",
         [](const std::wstring& etc) { fixture::WriteBytes(etc + L"site.conf.template", "%ZORBL%\\"); },
         L"未能生成 etc\\site.conf.template\n"
         L"原因：模板或代入 %ZORBL% 后的内容太大。输出文件保持原样。"},
    };
    ConfigureMySQL(L"");
    for (const ReasonCase& c : cases) {
        SCOPED_TRACE(c.name);
        UseInstallDir(dir_.Path() + std::wstring(40, L'i') + L"\\" + fixture::Widen(c.name) + L"\\");
        ASSERT_TRUE(fixture::WriteBytes(Etc() + L"plain.conf.template", "plain\r\n"));
        c.make(Etc());
        const unsigned long before = AppTrayIcon().ShownNoticeCount();

        Run(Command::StartApache);

        EXPECT_EQ(NoticesAfter(before + 1), before + 1);
        EXPECT_EQ(std::wstring(AppTrayIcon().ShownNotice()), c.notice);
        EXPECT_EQ(fixture::ReadBytesOr(Etc() + L"plain.conf"), "plain\r\n");
        Run(Command::StopApache);
    }
}

// Another program, started by the test from a folder of its own, listens on a port first; then a
// server wants the same port: it writes the lines its real kind writes and ends with code 1. The
// notice shows the line that tells why (not the last one, which names neither reason nor port)
// and names the holder of the port those lines name, by its file name and process id.
// - A holder that sets options on its listening socket once it listens: the table names its
//   owner on Windows and under Wine alike, and the notice must name it.
// - A holder that only binds and listens, as the servers do. Wine's table gives such a listener
//   owner 0 (Wine holds the socket's Unix descriptor in its server, not in the owner's process,
//   until the owner uses it itself), and the notice then names the port alone; Windows names
//   the owner.
TEST_F(TrayNotice, AFailedStartGivesTheLineThatTellsWhyAndTheProcessThatHoldsItsPort) {
    const struct {
        const char* name;
        const wchar_t* server;  // the failing server's file name; "mysqld.exe" is MySQL 8 here
        const wchar_t* holderFile;
        const wchar_t* holderMode;  // after its port
        bool ownerListed;  // the table must name the holder
        const wchar_t* head;
        std::wstring telling;  // the start of the line shown (then the port, for Apache)
    } cases[] = {
        {"apache_tuned_listener", L"httpd.exe", L"httpd.exe", L" sockopts", true, L"Apache 启动失败（代码 1）",
         L"(OS 10048)"},
        {"mysql8_plain_listener", L"mysqld.exe", L"mysqld.exe", L"", false, L"MySQL 启动失败（代码 1）",
         L"Z 0 [ERROR] [MY-010262] [Server] Can't start server: Bind on TCP/IP port: No such file or directory"},
        {"mariadb_tuned_listener", L"mariadbd.exe", L"httpd.exe", L" sockopts", true, L"MySQL 启动失败（代码 1）",
         L" 0 [ERROR] Can't start server: Bind on TCP/IP port. Got error: 10048: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool apache = std::wstring(c.server) == L"httpd.exe";
        const unsigned short port = FreeLoopbackPort();
        ASSERT_NE(port, 0);
        const std::wstring portText = std::to_wstring(port);
        const std::wstring holder =
            fixture::InstallStandin(dir_.Path() + L"other_" + fixture::Widen(c.name) + L"\\", c.holderFile);
        ASSERT_TRUE(fixture::SetStandinMode(holder, L"port=" + portText + c.holderMode));
        const DWORD holderPid = guard_.Start(holder);
        ASSERT_NE(holderPid, 0u) << guard_.Failures();
        ASSERT_TRUE(fixture::WaitUntil([&] { return IsListenedOn(port); }, kWait));
        const DWORD listed = ListedOwnerOf(port);
        if (c.ownerListed) {
            ASSERT_EQ(listed, holderPid) << "the TCP table does not name the holder";
        } else {
            EXPECT_TRUE(listed == holderPid || listed == 0) << "the TCP table names " << listed;
        }

        const std::wstring server =
            fixture::InstallStandin(dir_.Path() + L"failing_" + fixture::Widen(c.name) + L"\\", c.server);
        ASSERT_TRUE(fixture::SetStandinMode(server, L"port=" + portText + (apache ? L"" : L" mysql8")));
        ConfigureApache(apache ? server : L"");
        ConfigureMySQL(apache ? L"" : server);
        // The last case's notice has gone: each case's notice stands alone, not joined to it.
        AppTrayIcon().NoticeGone();
        const unsigned long before = AppTrayIcon().ShownNoticeCount();
        Run(apache ? Command::StartApache : Command::StartMySQL);
        ASSERT_TRUE(PumpUntil([&] { return AppTrayIcon().ShownNoticeCount() > before; }, kWait));

        const std::wstring notice = AppTrayIcon().ShownNotice();
        const std::wstring holderLine = listed == holderPid ? L"端口 " + portText + L" 已被 " + c.holderFile + L"（PID " +
                                                                  std::to_wstring(holderPid) + L"）占用"
                                                            : L"端口 " + portText + L" 已被其他程序占用";
        const std::vector<std::wstring> lines = SplitLines(notice);
        ASSERT_EQ(lines.size(), 3u) << fixture::Narrow(notice);
        EXPECT_EQ(lines[0], c.head);
        EXPECT_NE(lines[1].find(c.telling), std::wstring::npos) << fixture::Narrow(lines[1]);
        if (apache) {
            const std::wstring bind = L": AH00072: make_sock: could not bind to address 127.0.0.1:" + portText;
            EXPECT_EQ(lines[1].substr(lines[1].size() - std::min(lines[1].size(), bind.size())), bind)
                << fixture::Narrow(lines[1]);
        }
        EXPECT_EQ(lines[2], holderLine);
        EXPECT_EQ(tray::WaitForBalloon(holderLine, kWait), notice);
        EXPECT_EQ(AppTrayIcon().ShownNoticeCount(), before + 1);
    }
}

// What a server writes in another encoding shows as its text: UTF-8 (MySQL 8, a data folder with
// Chinese in it) and UTF-16LE; a line longer than the notice is cut, and the holder line stays.
TEST_F(TrayNotice, AFailedStartsLineShowsInItsEncodingAndIsCutBeforeTheHolderLine) {
    const unsigned short port = FreeLoopbackPort();
    ASSERT_NE(port, 0);
    const std::string portText = std::to_string(port);
    const std::wstring holder = fixture::InstallStandin(dir_.Path() + L"other\\", L"httpd.exe");
    ASSERT_TRUE(fixture::SetStandinMode(holder, L"port=" + fixture::Widen(portText) + L" sockopts"));
    const DWORD holderPid = guard_.Start(holder);
    ASSERT_NE(holderPid, 0u) << guard_.Failures();
    ASSERT_TRUE(fixture::WaitUntil([&] { return IsListenedOn(port); }, kWait));
    ASSERT_EQ(ListedOwnerOf(port), holderPid) << "the TCP table does not name the holder";
    const std::wstring holderLine = L"端口 " + fixture::Widen(portText) + L" 已被 httpd.exe（PID " +
                                    std::to_wstring(holderPid) + L"）占用";

    auto utf16 = [](const std::wstring& text) {
        std::string bytes = "\xFF\xFE";
        for (wchar_t c : text) {
            bytes += static_cast<char>(c & 0xFF);
            bytes += static_cast<char>((c >> 8) & 0xFF);
        }
        return bytes;
    };
    const std::wstring wideLine = L"[ERROR] Can't open C:\\\u6570\u636E\\ibdata1 on port " + fixture::Widen(portText);
    const std::string longFolder(300, 'd');
    const struct {
        const char* name;
        std::string bytes;
        std::wstring line;  // the notice's second line
    } cases[] = {
        {"utf8",
         "2024-01-01T10:05:33.123456Z 0 [System] [MY-010116] [Server] starting\n"
         "2024-01-01T10:05:33.123456Z 0 [ERROR] [MY-010338] [Server] Can't open C:\\\xE6\x95\xB0\xE6\x8D\xAE\\ibdata1 "
         "on port " + portText + "\n2024-01-01T10:05:33.123456Z 0 [ERROR] [MY-010119] [Server] Aborting\n",
         L"2024-01-01T10:05:33.123456Z 0 [ERROR] [MY-010338] [Server] Can't open C:\\\u6570\u636E\\ibdata1 on port " +
             fixture::Widen(portText)},
        {"utf16", utf16(wideLine + L"\r\n"), wideLine},
        {"too_long",
         "[ERROR] Can't open C:\\" + longFolder + "\\ibdata1 on port " + portText + "\n",
         L""},  // cut: checked below
    };
    ConfigureApache(L"");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(fixture::WriteBytes(mysqld_ + L".stderr", c.bytes));
        ASSERT_TRUE(fixture::SetStandinMode(mysqld_, L"exit=1 after=300"));
        const unsigned long before = AppTrayIcon().ShownNoticeCount();
        Run(Command::StartMySQL);
        ASSERT_TRUE(PumpUntil([&] { return AppTrayIcon().ShownNoticeCount() > before; }, kWait));
        const std::wstring notice = AppTrayIcon().ShownNotice();
        const std::vector<std::wstring> lines = SplitLines(notice);
        ASSERT_EQ(lines.size(), 3u) << fixture::Narrow(notice);
        EXPECT_EQ(lines[0], L"MySQL 启动失败（代码 1）");
        if (!c.line.empty()) {
            EXPECT_EQ(lines[1], c.line) << fixture::Narrow(lines[1]);
        } else {
            EXPECT_LE(notice.size(), 255u);
            EXPECT_EQ(lines[1].rfind(L"[ERROR] Can't open C:\\ddd", 0), 0u) << fixture::Narrow(lines[1]);
            EXPECT_EQ(lines[1].back(), L'\u2026') << fixture::Narrow(lines[1]);
        }
        EXPECT_EQ(lines[2], holderLine);
        EXPECT_EQ(tray::WaitForBalloon(holderLine, kWait), notice);
    }
}

TEST_F(TrayNotice, AFailedStartWithoutAPortInItsLineChecksTheServersUsualPorts) {
    ConfigureApache(L"");
    ASSERT_TRUE(fixture::SetStandinMode(mysqld_, L"exit=7 after=300\nstderr=[ERROR] Aborting"));
    Run(Command::StartMySQL);
    ASSERT_TRUE(PumpUntil([] { return AppTrayIcon().ShownNoticeCount() > 0; }, kWait));
    const std::wstring notice = AppTrayIcon().ShownNotice();
    const std::wstring start = L"MySQL 启动失败（代码 7）\n[ERROR] Aborting";
    EXPECT_EQ(notice.substr(0, start.size()), start) << fixture::Narrow(notice);
    // No holder line: nothing listens on 3306 in the test's own network.
    EXPECT_EQ(notice, start);
}

// Both servers end at the same moment (each a failed start, half a second after its launch): the
// second notice must not take the place of the first, so the notice names both.
TEST_F(TrayNotice, TwoServersThatEndTogetherAreBothNamed) {
    ASSERT_TRUE(fixture::SetStandinMode(httpd_, L"exit=5 after=500"));
    ASSERT_TRUE(fixture::SetStandinMode(mysqld_, L"exit=6 after=500"));
    Run(Command::Start);
    ASSERT_TRUE(PumpUntil([] { return AppTrayIcon().ShownNoticeCount() >= 2; }, kWait));
    Pump(500);
    const std::wstring notice = AppTrayIcon().ShownNotice();
    EXPECT_NE(notice.find(L"Apache 启动失败（代码 5）"), std::wstring::npos) << fixture::Narrow(notice);
    EXPECT_NE(notice.find(L"MySQL 启动失败（代码 6）"), std::wstring::npos) << fixture::Narrow(notice);
    EXPECT_EQ(tray::WaitForBalloon(L"MySQL 启动失败", kWait), notice);
}

}  // namespace
