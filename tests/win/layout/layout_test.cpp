#include <winsock2.h>

#include <gtest/gtest.h>

#include <string>

#include "bundle/layout.h"
#include "config/settings.h"
#include "output/error_log.h"
#include "ports/port_holder.h"
#include "support/fixture.h"
#include "support/loopback.h"
#include "support/processes.h"
#include "support/program_state.h"

using fixture::StandinGuard;
using fixture::TempDir;

namespace {

using loopback::FreeLoopbackPort;

const DWORD kWait = 20000;

class Layout : public ::testing::Test {
protected:
    // The reset comes first so that the values set after it stand. Neither executable is created:
    // the layouts are worked out from the image paths, and only the folders that receive files
    // must exist.
    void SetUp() override {
        fixture::ResetProgramState(dir_.Path());
        Settings.ApacheEnabled = 1;
        Settings.MySQLEnabled = 1;
        fixture::SetText(Settings.ApacheImagePath, dir_.Path() + L"apache\\bin\\httpd.exe");
        fixture::SetText(Settings.MySQLImagePath, dir_.Path() + L"mysql\\bin\\mysqld.exe");
        ASSERT_TRUE(fixture::MakeDirs(dir_.Path() + L"apache\\conf\\"));
        ASSERT_TRUE(fixture::MakeDirs(dir_.Path() + L"mysql\\"));
    }
    std::wstring Conf() const { return dir_.Path() + L"apache\\conf\\httpd.conf"; }
    TempDir dir_{L"layout"};
};

TEST_F(Layout, ConfigurationFilesInEachEncodingTheServersRead) {
    const std::wstring root = dir_.Path();
    // The UTF-16 text holds zero bytes, so its length is given: 2 for the mark and 36 for 18
    // characters. The marks stand in literals of their own because the D after them would be read
    // as one more hex digit.
    const struct {
        const char* name;
        std::string bytes;
        std::wstring documentRoot;
    } cases[] = {
        {"ASCII", "DocumentRoot \"C:/site\"\r\n", L"C:\\site"},
        {"UTF-8 with its mark", "\xEF\xBB\xBF" "DocumentRoot \"C:/\xE7\xBD\x91\xE7\xAB\x99\"\n", L"C:\\\u7F51\u7AD9"},
        {"UTF-8", "DocumentRoot \"C:/caf\xC3\xA9\"\n", L"C:\\caf\u00E9"},
        {"UTF-16LE with its mark", std::string("\xFF\xFE" "D\0o\0c\0u\0m\0e\0n\0t\0R\0o\0o\0t\0 \0C\0:\0/\0\x51\x7F\n\0", 38),
         L"C:\\\u7F51"},
        // Not UTF-8: the ANSI code page (1252 here).
        {"ANSI", "DocumentRoot \"C:/caf\xE9\"\n", L"C:\\caf\u00E9"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(fixture::WriteBytes(Conf(), c.bytes));
        ApacheLayout layout;
        ReadApacheLayout(Settings, &layout);
        EXPECT_EQ(std::wstring(layout.DocumentRoot), c.documentRoot) << c.name;
    }

    // The arguments with the token; a server that is not configured has no layout.
    ASSERT_TRUE(fixture::WriteBytes(root + L"site.conf", "Listen 8088\n"));
    // The httpd.conf of the last case is still in place, so a match shows that -f wins over the
    // default file.
    fixture::SetText(Settings.ApacheArgs, L"-f \"%ZORBL%\\site.conf\"");
    ApacheLayout layout;
    ReadApacheLayout(Settings, &layout);
    EXPECT_EQ(std::wstring(layout.ConfigFile), root + L"site.conf");
    ASSERT_EQ(layout.ListenCount, 1u);
    EXPECT_EQ(layout.Listens[0].Port, 8088u);
    // The same layout is read again, so an empty path shows that the read clears what the earlier
    // one left.
    Settings.ApacheEnabled = 0;
    ReadApacheLayout(Settings, &layout);
    EXPECT_EQ(layout.ConfigFile[0], 0);

    // MySQL's default log is named after the computer's host name.
    ASSERT_TRUE(fixture::WriteBytes(root + L"mysql\\my.ini", "[mysqld]\nport=3399\n"));
    MySQLLayout mysql;
    ReadMySQLLayout(Settings, &mysql);
    wchar_t host[256] = {};
    DWORD size = 256;
    ASSERT_TRUE(GetComputerNameExW(ComputerNameDnsHostname, host, &size));
    EXPECT_EQ(std::wstring(mysql.ErrorLog), root + L"mysql\\data\\" + host + L".err");
    ASSERT_EQ(mysql.ListenCount, 1u);
    EXPECT_EQ(mysql.Listens[0].Port, 3399u);
}

TEST_F(Layout, RelativePathsAreTheInstallFoldersWhereTheServersStart) {
    const std::wstring root = dir_.Path();
    ASSERT_TRUE(fixture::MakeDirs(root + L"etc\\"));
    ASSERT_TRUE(fixture::WriteBytes(root + L"etc\\my.ini", "[mysqld]\nport=3391\n"));
    for (const wchar_t* arguments : {L"--defaults-file=etc\\my.ini", L"--defaults-file=./etc/my.ini"}) {
        fixture::SetText(Settings.MySQLArgs, arguments);
        MySQLLayout mysql;
        ReadMySQLLayout(Settings, &mysql);
        EXPECT_EQ(std::wstring(mysql.OptionsFile), root + L"etc\\my.ini") << fixture::Narrow(arguments);
        ASSERT_EQ(mysql.ListenCount, 1u);
        EXPECT_EQ(mysql.Listens[0].Port, 3391u);
    }

    // httpd takes a relative -d, and a relative ServerRoot, from its current folder.
    ASSERT_TRUE(fixture::WriteBytes(Conf(), "Listen 8091\nDocumentRoot htdocs\n"));
    fixture::SetText(Settings.ApacheArgs, L"-d apache");
    ApacheLayout apache;
    ReadApacheLayout(Settings, &apache);
    EXPECT_EQ(std::wstring(apache.ConfigFile), Conf());
    EXPECT_EQ(std::wstring(apache.DocumentRoot), root + L"apache\\htdocs");
    ASSERT_TRUE(fixture::WriteBytes(root + L"etc\\httpd.conf", "ServerRoot \"apache\"\nDocumentRoot htdocs\n"));
    fixture::SetText(Settings.ApacheArgs, L"-f \"%ZORBL%\\etc\\httpd.conf\"");
    ReadApacheLayout(Settings, &apache);
    EXPECT_EQ(std::wstring(apache.ServerRoot), root + L"apache");
    EXPECT_EQ(std::wstring(apache.DocumentRoot), root + L"apache\\htdocs");
}

TEST_F(Layout, TheServersVersionResourceChoosesItsSections) {
    const std::wstring root = dir_.Path();
    const std::string versioned = "[mysqld]\nport=3392\n[mysqld-8.0]\nport=3393\n[client-server]\nport=3394\n";
    const std::string mariadb = "[mysqld]\nport=3392\n[client-server]\nbind-address=127.0.0.1\n";
    const struct {
        const char* name;
        const wchar_t* file;
        fixture::StandinBuild build;
        const std::string* ini;
        size_t listens;  // 0: unknown
        unsigned long port;
        int family;
    } cases[] = {
        // A MySQL 8.0 server reads [mysqld-8.0], never [client-server].
        {"MySQL 8.0", L"mysqld.exe", fixture::StandinBuild::MySQL80, &versioned, 1, 3393, 0},
        // Without a version resource [mysqld-8.0] may count or not, and so may [client-server].
        {"no version", L"mysqld.exe", fixture::StandinBuild::Bits32, &versioned, 0, 0, 0},
        {"no version, MariaDB's section", L"mysqld.exe", fixture::StandinBuild::Bits32, &mariadb, 0, 0, 0},
        // MariaDB's server reads [client-server] too.
        {"MariaDB by its name", L"mariadbd.exe", fixture::StandinBuild::Bits32, &mariadb, 1, 3392, 4},
    };
    for (const auto& c : cases) {
        const std::wstring exe = fixture::InstallStandin(root + L"mysql\\bin\\", c.file, c.build);
        ASSERT_FALSE(exe.empty()) << c.name;
        ASSERT_TRUE(fixture::WriteBytes(root + L"mysql\\my.ini", *c.ini));
        fixture::SetText(Settings.MySQLImagePath, exe);
        MySQLLayout mysql;
        ReadMySQLLayout(Settings, &mysql);
        ServerFiles files;
        ReadServerFiles(Settings, ServerId::MySQL, &files);
        EXPECT_EQ(mysql.ListensKnown, c.listens != 0) << c.name;
        ASSERT_EQ(files.ListenCount, c.listens) << c.name;
        if (c.listens == 0) continue;
        EXPECT_EQ(files.Listens[0].Port, c.port) << c.name;
        EXPECT_EQ(files.Listens[0].Address.Family, c.family) << c.name;
    }
}

TEST_F(Layout, TheErrorLogsReasonIsWhatItGainedSinceTheLaunch) {
    const std::wstring log = dir_.Path() + L"mysql.err";
    // In the rotated case the log shrinks from 201 bytes to 16, so all of it counts as new. The
    // long run makes 70034 bytes; its last 65536 begin at offset 4498, inside the run of y, which
    // leaves the first error out of reach.
    const struct {
        const char* name;
        std::string before;  // at the launch; "<missing>" for no file
        std::string after;
        std::wstring reason;
    } cases[] = {
        {"nothing new", "[ERROR] old\r\n", "[ERROR] old\r\n", L""},
        {"a new line", "[ERROR] old\r\n", "[ERROR] old\r\n[ERROR] new one\r\n", L"[ERROR] new one"},
        {"a log made by the start", "<missing>", "[ERROR] first\n", L"[ERROR] first"},
        {"a log emptied and written again", std::string(200, 'x') + "\n", "[ERROR] rotated\n", L"[ERROR] rotated"},
        // Only the last 64 KiB count, from the first whole line in them.
        {"a long run", "", "[ERROR] far back\n" + std::string(70000, 'y') + "\n[ERROR] the end\n", L"[ERROR] the end"},
        {"no log", "<missing>", "<missing>", L""},
    };
    for (const auto& c : cases) {
        DeleteFileW(log.c_str());
        if (c.before != "<missing>") {
            ASSERT_TRUE(fixture::WriteBytes(log, c.before));
        }
        ErrorLogMark mark;
        NoteErrorLogAtLaunch(log.c_str(), &mark);
        // The log is replaced, not appended to, so the mark must not depend on it being the same
        // file.
        DeleteFileW(log.c_str());
        if (c.after != "<missing>") {
            ASSERT_TRUE(fixture::WriteBytes(log, c.after));
        }
        StartOutput said;
        ReadErrorLogReason(mark, &said);
        EXPECT_EQ(std::wstring(said.TellingLine), c.reason) << c.name;
    }
    // A server without a known log has no reason.
    ErrorLogMark unknown;
    NoteErrorLogAtLaunch(L"", &unknown);
    StartOutput said;
    ReadErrorLogReason(unknown, &said);
    EXPECT_EQ(said.TellingLine[0], 0);
}

// Uses EXPECT because ASSERT can't be used in a function that returns a value. Empty text must
// parse too: it stands for every address.
ListenAddress Listen(const wchar_t* address, unsigned long port) {
    ListenAddress listen = {};
    EXPECT_TRUE(ParseIpAddress(address, wcslen(address), &listen.Address)) << address;
    listen.Port = port;
    return listen;
}

TEST(PortConflict, AnotherProgramOnAnOverlappingAddressOfThePort) {
    WSADATA wsa;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &wsa), 0);
    TempDir dir(L"ports");
    StandinGuard guard(dir.Path());
    const unsigned short port = FreeLoopbackPort();
    ASSERT_NE(port, 0);
    // A port that nothing listens on, for the case of another port.
    unsigned short otherPort = 0;
    // Nothing holds the first port yet, so the same number can come back; hence the retries.
    for (int attempt = 0; attempt < 8 && (otherPort == 0 || otherPort == port); attempt++) otherPort = FreeLoopbackPort();
    ASSERT_NE(otherPort, port);
    // Named in the TCP table: it sets its listener's options once it listens.
    const std::wstring holder = fixture::InstallStandin(dir.Path() + L"other\\", L"httpd.exe");
    ASSERT_TRUE(fixture::SetStandinMode(holder, L"port=" + std::to_wstring(port) + L" sockopts"));
    const DWORD pid = guard.Start(holder);
    ASSERT_NE(pid, 0u) << guard.Failures();
    const std::wstring server = dir.Path() + L"apache\\bin\\httpd.exe";

    const struct {
        const char* name;
        ListenAddress listen;
        const std::wstring* image;
        bool conflict;
    } cases[] = {
        {"the same address", Listen(L"127.0.0.1", port), &server, true},
        {"the IPv4 wildcard", Listen(L"0.0.0.0", port), &server, true},
        {"every address", Listen(L"", port), &server, true},
        {"another loopback address", Listen(L"127.0.0.2", port), &server, false},
        {"IPv6 only", Listen(L"::1", port), &server, false},
        {"another port", Listen(L"127.0.0.1", otherPort), &server, false},
        {"the server itself, already running", Listen(L"127.0.0.1", port), &holder, false},
    };
    for (const auto& c : cases) {
        PortConflict conflict = {};
        // A value no case expects, to show that the result is left alone when nothing is found.
        conflict.Port = 7;
        const bool found = FindPortConflict(&c.listen, 1, c.image->c_str(), &conflict);
        EXPECT_EQ(found, c.conflict) << c.name;
        if (!found) {
            EXPECT_EQ(conflict.Port, 7u) << c.name << ": touched without a conflict";
            continue;
        }
        EXPECT_EQ(conflict.Port, port) << c.name;
        // Wine names the owner once it has set its options; Windows always.
        if (conflict.ProcessId != 0) {
            EXPECT_EQ(conflict.ProcessId, pid) << c.name;
            EXPECT_EQ(std::wstring(conflict.FileName), L"httpd.exe") << c.name;
        }
    }
    WSACleanup();
}

}  // namespace
