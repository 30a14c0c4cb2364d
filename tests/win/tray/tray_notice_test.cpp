#include <winsock2.h>
// After <winsock2.h>, for the address families.
#include <iphlpapi.h>

#include <string>
#include <vector>

#include "support/program_state.h"
#include "config/settings.h"
#include "shell/server_events.h"
#include "shell/tray_icon.h"
#include "support/program_state.h"
#include "tray_fixture.h"

namespace {

using tray::Dot;

const DWORD kWait = 10000;

// A loopback port that nobody listens on now: the system picks it.
unsigned short FreeLoopbackPort() {
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return 0;
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof(address);
    unsigned short port = 0;
    if (s != INVALID_SOCKET && bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
        port = ntohs(address.sin_port);
    }
    if (s != INVALID_SOCKET) closesocket(s);
    WSACleanup();
    return port;
}

// Whether something accepts connections on the loopback port.
bool IsListenedOn(unsigned short port) {
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return false;
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool listened = s != INVALID_SOCKET && connect(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    if (s != INVALID_SOCKET) closesocket(s);
    WSACleanup();
    return listened;
}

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
        const unsigned long before = ShownTrayNoticeCount();
        Run(c.step);
        ASSERT_TRUE(PumpUntil([&] { return ShownTrayNoticeCount() > before; }, kWait)) << fixture::Narrow(c.notice);
        // The second end comes while the first one's notice is still shown: it joins it. (A
        // line naming a port's holder may follow each headline, as this machine's ports are.)
        const std::wstring shown = ShownTrayNotice();
        EXPECT_EQ(shown.rfind(cases[0].notice, 0), 0u) << fixture::Narrow(shown);
        EXPECT_NE(shown.find(c.notice), std::wstring::npos) << fixture::Narrow(shown);
        EXPECT_EQ(tray::WaitForBalloon(c.notice, kWait), shown);
        EXPECT_EQ(tray::WaitForDot(Dot::Stopped, kWait), Dot::Stopped);
    }
    Pump(500);
    EXPECT_EQ(ShownTrayNoticeCount(), 2u) << "one notice per failed start";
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
        PumpUntil([&] { return ShownTrayNoticeCount() >= count; }, kWait);
        Pump(300);
        return ShownTrayNoticeCount();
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
    ASSERT_EQ(ShownTrayNoticeCount(), 0u);

    ChooseFromMenu(L's');  // 启动ZRB: both start, each after a generation
    EXPECT_EQ(fixture::ReadBytesOr(Etc() + L"httpd.conf"), "Listen 80\r\n");
    EXPECT_EQ(fixture::ReadBytesOr(Etc() + L"my.ini"), "[mysqld]\r\nport=3306\r\n");
    EXPECT_EQ(fixture::ReadBytesOr(Etc() + L"token.conf"), "datadir=D:\\old\\data\r\n");
    EXPECT_EQ(NoticesAfter(1), 1u) << "one notice for the two starts of one command";
    EXPECT_EQ(std::wstring(ShownTrayNotice()), kNotLatin1Notice);
    const std::wstring balloon = tray::WaitForBalloon(L"token.conf.template", kWait);
    EXPECT_NE(balloon.find(L"未能生成 etc\\token.conf.template"), std::wstring::npos)
        << fixture::Narrow(balloon);
    EXPECT_NE(balloon.find(L"Latin-1"), std::wstring::npos) << fixture::Narrow(balloon);
    ExpectShown(Dot::All, L"Zorbel: Apache 运行中, MySQL 运行中");

    ChooseFromMenu(L'r');  // 重启ZRB: two stops, two starts, one notice
    EXPECT_EQ(NoticesAfter(2), 2u);
    EXPECT_EQ(std::wstring(ShownTrayNotice()), kNotLatin1Notice);

    ChooseFromSubmenu(1);  // 单独停止 Apache: no generation, no notice
    EXPECT_EQ(NoticesAfter(2), 2u);
    ChooseFromSubmenu(0);  // 单独启动 Apache: a command of its own
    EXPECT_EQ(NoticesAfter(3), 3u);
    EXPECT_EQ(std::wstring(ShownTrayNotice()), kNotLatin1Notice);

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
        const unsigned long before = ShownTrayNoticeCount();

        Run(Command::StartApache);

        EXPECT_EQ(NoticesAfter(before + 1), before + 1);
        EXPECT_EQ(std::wstring(ShownTrayNotice()), c.notice);
        EXPECT_EQ(fixture::ReadBytesOr(Etc() + L"plain.conf"), "plain\r\n");
        Run(Command::StopApache);
    }
}

// Another program, started by the test from a folder of its own, listens on a port first; then
// Apache wants the same port: it says so on its standard error and ends with code 1, and the
// notice names the holder by its file name and process id.
// - A holder that sets options on its listening socket once it listens: the table names its
//   owner on Windows and under Wine alike, and the notice must name it.
// - A holder that only binds and listens, as the servers do. Wine's table gives such a listener
//   owner 0 (Wine holds the socket's Unix descriptor in its server, not in the owner's process,
//   until the owner uses it itself), and the notice then names the port alone; Windows names
//   the owner.
TEST_F(TrayNotice, AFailedStartGivesItsLastErrorLineAndTheProcessThatHoldsItsPort) {
    const struct {
        const char* name;
        const wchar_t* holderFile;
        const wchar_t* holderMode;  // after its port
        bool ownerListed;  // the table must name the holder
    } cases[] = {
        {"tuned_listener", L"httpd.exe", L" sockopts", true},
        {"plain_listener", L"mysqld.exe", L"", false},
    };
    ConfigureMySQL(L"");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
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

        const unsigned long before = ShownTrayNoticeCount();
        ASSERT_TRUE(fixture::SetStandinMode(httpd_, L"port=" + portText));
        Run(Command::StartApache);
        ASSERT_TRUE(PumpUntil([&] { return ShownTrayNoticeCount() > before; }, kWait));

        std::wstring expected = L"Apache 启动失败（代码 1）\ncould not bind to 127.0.0.1:" + portText + L"\n";
        if (listed == holderPid) {
            expected += L"端口 " + portText + L" 已被 " + c.holderFile + L"（PID " + std::to_wstring(holderPid) + L"）占用";
        } else {
            expected += L"端口 " + portText + L" 已被其他程序占用";
        }
        EXPECT_EQ(std::wstring(ShownTrayNotice()), expected) << fixture::Narrow(ShownTrayNotice());
        EXPECT_EQ(tray::WaitForBalloon(L"could not bind to 127.0.0.1:" + portText, kWait), expected);
        EXPECT_EQ(ShownTrayNoticeCount(), before + 1);
    }
}

TEST_F(TrayNotice, AFailedStartWithoutAPortInItsLineChecksTheServersUsualPorts) {
    ConfigureApache(L"");
    ASSERT_TRUE(fixture::SetStandinMode(mysqld_, L"exit=7 after=300\nstderr=[ERROR] Aborting"));
    Run(Command::StartMySQL);
    ASSERT_TRUE(PumpUntil([] { return ShownTrayNoticeCount() > 0; }, kWait));
    const std::wstring notice = ShownTrayNotice();
    const std::wstring start = L"MySQL 启动失败（代码 7）\n[ERROR] Aborting";
    EXPECT_EQ(notice.substr(0, start.size()), start) << fixture::Narrow(notice);
    // A line of its own only when something on this machine listens on 3306.
    const std::wstring rest = notice.substr(std::min(notice.size(), start.size()));
    if (IsListenedOn(3306)) {
        EXPECT_EQ(rest.find(L"\n端口 3306 "), 0u) << fixture::Narrow(rest);
    } else {
        EXPECT_TRUE(rest.empty()) << fixture::Narrow(rest);
    }
}

// Both servers end at the same moment (each a failed start, half a second after its launch): the
// second notice must not take the place of the first, so the notice names both.
TEST_F(TrayNotice, TwoServersThatEndTogetherAreBothNamed) {
    ASSERT_TRUE(fixture::SetStandinMode(httpd_, L"exit=5 after=500"));
    ASSERT_TRUE(fixture::SetStandinMode(mysqld_, L"exit=6 after=500"));
    Run(Command::Start);
    ASSERT_TRUE(PumpUntil([] { return ShownTrayNoticeCount() >= 2; }, kWait));
    Pump(500);
    const std::wstring notice = ShownTrayNotice();
    EXPECT_NE(notice.find(L"Apache 启动失败（代码 5）"), std::wstring::npos) << fixture::Narrow(notice);
    EXPECT_NE(notice.find(L"MySQL 启动失败（代码 6）"), std::wstring::npos) << fixture::Narrow(notice);
    EXPECT_EQ(tray::WaitForBalloon(L"MySQL 启动失败", kWait), notice);
}

}  // namespace
