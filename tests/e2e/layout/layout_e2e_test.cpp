#include <winsock2.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/driver.h"
#include "support/fixture.h"
#include "support/loopback.h"
#include "support/install.h"
#include "support/processes.h"
#include "support/tray.h"

using fixture::StandinGuard;

namespace {

using loopback::FreeLoopbackPort;
using loopback::IsListenedOn;

const DWORD kWait = 30000;
// How long an item that opens nothing is given to open something all the same.
const DWORD kNothingOpensMs = 2000;

// The user's programs for the bundle's files, the site and folders: each is the marker program,
// which logs the command line it was given. Wine 8 reads file types from HKLM\Software\Classes
// only (HKCU\Software\Classes does not count there), so they go there, in the test's own
// prefix, and every value is put back as it was at the end (the test runs alone).
class FileAssociations {
public:
    explicit FileAssociations(const std::wstring& program) {
        const std::wstring command = L"\"" + program + L"\" \"%1\"";
        for (const wchar_t* extension : {L".conf", L".ini", L".log", L".err"}) Set(extension, L"ZorbelTest.Text");
        for (const wchar_t* type : {L"ZorbelTest.Text", L"http", L"Folder"})
            Set(std::wstring(type) + L"\\shell\\open\\command", command);
    }
    ~FileAssociations() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            const std::wstring path = kClasses + it->key;
            if (it->existed) {
                RegSetKeyValueW(HKEY_LOCAL_MACHINE, path.c_str(), nullptr, REG_SZ, it->value.c_str(),
                                static_cast<DWORD>((it->value.size() + 1) * sizeof(wchar_t)));
            } else {
                // The whole type when the test made it, else only the key it added.
                const std::wstring made = it->topExisted ? path : kClasses + it->key.substr(0, it->key.find(L'\\'));
                RegDeleteTreeW(HKEY_LOCAL_MACHINE, made.c_str());
                RegDeleteKeyW(HKEY_LOCAL_MACHINE, made.c_str());
            }
        }
    }
    bool Ok() const { return ok_; }

private:
    struct Saved {
        std::wstring key;
        bool existed;
        std::wstring value;
        bool topExisted;
    };
    static bool Exists(const std::wstring& path) {
        HKEY k = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_QUERY_VALUE, &k) != ERROR_SUCCESS) return false;
        RegCloseKey(k);
        return true;
    }
    void Set(const std::wstring& key, const std::wstring& value) {
        const std::wstring path = kClasses + key;
        Saved saved = {key, false, L"", Exists(kClasses + key.substr(0, key.find(L'\\')))};
        wchar_t old[1024] = {};
        DWORD size = sizeof(old);
        HKEY existing = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_QUERY_VALUE, &existing) == ERROR_SUCCESS) {
            saved.existed = true;
            if (RegGetValueW(existing, nullptr, nullptr, RRF_RT_REG_SZ, nullptr, old, &size) == ERROR_SUCCESS)
                saved.value = old;
            RegCloseKey(existing);
        }
        saved_.push_back(saved);
        ok_ = ok_ && RegSetKeyValueW(HKEY_LOCAL_MACHINE, path.c_str(), nullptr, REG_SZ, value.c_str(),
                                     static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    }
    const std::wstring kClasses = L"Software\\Classes\\";
    std::vector<Saved> saved_;
    bool ok_ = true;
};

// A bundle with both servers' configuration: Apache's httpd.conf (its site on a free loopback
// port, a web root, its error log, php.ini through PHPIniDir) and MySQL's my.ini (its port, data
// folder and error log).
class LayoutBundle : public ::testing::Test {
protected:
    void SetUp() override {
        WSADATA wsa;
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &wsa), 0);
        guard_.Watch(install_.Dir());
        ASSERT_TRUE(install_.Copied());
        const std::wstring dir = install_.Dir();
        httpd_ = fixture::InstallStandin(dir + L"apache\\bin\\", L"httpd.exe");
        mysqld_ = fixture::InstallStandin(dir + L"mysql\\bin\\", L"mysqld.exe");
        ASSERT_FALSE(httpd_.empty());
        ASSERT_FALSE(mysqld_.empty());
        apachePort_ = FreeLoopbackPort();
        // Two ports, never the same one twice.
        for (int attempt = 0; attempt < 8 && (mysqlPort_ == 0 || mysqlPort_ == apachePort_); attempt++)
            mysqlPort_ = FreeLoopbackPort();
        ASSERT_NE(mysqlPort_, apachePort_);
        ASSERT_NE(apachePort_, 0);
        ASSERT_NE(mysqlPort_, 0);
        ASSERT_TRUE(fixture::MakeDirs(dir + L"www\\"));
        ASSERT_TRUE(fixture::MakeDirs(dir + L"apache\\logs\\"));
        ASSERT_TRUE(fixture::MakeDirs(dir + L"apache\\conf\\"));
        ASSERT_TRUE(fixture::MakeDirs(dir + L"php\\"));
        ASSERT_TRUE(fixture::MakeDirs(dir + L"mysql\\data\\"));
        ASSERT_TRUE(fixture::WriteBytes(dir + L"apache\\conf\\httpd.conf",
                                        "Define SITE \"../www\"\r\n"
                                        "Listen 127.0.0.1:" + std::to_string(apachePort_) + "\r\n"
                                        "DocumentRoot \"${SITE}\"\r\n"
                                        "ErrorLog \"logs/error.log\"\r\n"
                                        "PHPIniDir \"../php\"\r\n"));
        ASSERT_TRUE(fixture::WriteBytes(dir + L"apache\\logs\\error.log", "[notice] earlier run\r\n"));
        ASSERT_TRUE(fixture::WriteBytes(dir + L"php\\php.ini", "[PHP]\r\n"));
        ASSERT_TRUE(fixture::WriteBytes(dir + L"mysql\\my.ini",
                                        "[client]\r\nport=1\r\n[mysqld]\r\nport=" + std::to_string(mysqlPort_) +
                                            "\r\nbind-address=127.0.0.1\r\ndatadir=data\r\nlog-error=\"mysql.err\"\r\n"));
        ASSERT_TRUE(install_.WriteOptions(L"ApacheFilename=%ZORBL%\\apache\\bin\\httpd.exe\r\nApacheArgs=\r\n"
                                          L"MySQLFilename=%ZORBL%\\mysql\\bin\\mysqld.exe\r\nMySQLArgs=\r\n"));
    }
    void TearDown() override { WSACleanup(); }

    std::wstring MySQLLog() const { return install_.Dir() + L"mysql\\data\\mysql.err"; }

    void StartProgram() {
        pid_ = guard_.Start(install_.Exe(), L"", 0);
        ASSERT_NE(pid_, 0u) << guard_.Failures();
        window_ = driver::WaitForMainWindow(pid_, kWait);
        ASSERT_NE(window_, nullptr);
        ASSERT_TRUE(fixture::WaitUntil([&] { return driver::HasTrayIcon(window_); }, kWait));
    }
    void WaitIdle() {
        DWORD_PTR result = 0;
        SendMessageTimeoutW(window_, WM_NULL, 0, 0, SMTO_NORMAL, kWait, &result);
    }
    void Choose(wchar_t mnemonic) {
        HWND menu = driver::OpenTrayMenu(window_, kWait);
        ASSERT_NE(menu, nullptr);
        driver::ChooseByMnemonic(menu, mnemonic);
        ASSERT_TRUE(driver::WaitForMenuClosed(pid_, kWait));
        WaitIdle();
    }
    void ChooseFromControl(int index) {
        HWND menu = driver::OpenTrayMenu(window_, kWait);
        ASSERT_NE(menu, nullptr);
        driver::ChooseFromSubmenu(menu, index);
        ASSERT_TRUE(driver::WaitForMenuClosed(pid_, kWait));
        WaitIdle();
    }
    void ChooseToOpen(int index) {
        HWND menu = driver::OpenTrayMenu(window_, kWait);
        ASSERT_NE(menu, nullptr);
        driver::ChooseFromOpenSubmenu(menu, index);
        ASSERT_TRUE(driver::WaitForMenuClosed(pid_, kWait));
        WaitIdle();
    }

    fixture::InstallFolder install_{L"layout"};
    StandinGuard guard_;
    std::wstring httpd_, mysqld_;
    unsigned short apachePort_ = 0, mysqlPort_ = 0;
    DWORD pid_ = 0;
    HWND window_ = nullptr;
};

// The command lines the marker logged, one a line.
std::vector<std::string> Opened(const std::wstring& log) {
    std::vector<std::string> lines;
    const std::string text = fixture::ReadBytesOr(log, "");
    size_t start = 0;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] != '\n') continue;
        lines.push_back(text.substr(start, i - start));
        start = i + 1;
    }
    return lines;
}

TEST_F(LayoutBundle, EachOpenItemOpensItsTargetWithTheUsersProgram) {
    const std::wstring markerDir = install_.Dir() + L"editor\\";
    ASSERT_TRUE(fixture::MakeDirs(markerDir));
    const std::wstring marker = markerDir + L"editor.exe";
    ASSERT_TRUE(CopyFileW((fixture::BinDir() + L"zorbel_open_marker.exe").c_str(), marker.c_str(), FALSE));
    FileAssociations associations(marker);
    ASSERT_TRUE(associations.Ok());
    ASSERT_TRUE(fixture::WriteBytes(MySQLLog(), "[Note] earlier run\r\n"));
    ASSERT_NO_FATAL_FAILURE(StartProgram());

    const std::string dir = fixture::Narrow(install_.Dir());
    const std::string expected[] = {
        "http://localhost:" + std::to_string(apachePort_) + "/",
        dir + "www",
        dir,
        dir + "apache\\conf\\httpd.conf",
        dir + "apache\\logs\\error.log",
        dir + "php\\php.ini",
        dir + "mysql\\my.ini",
        dir + "mysql\\data\\mysql.err",
    };
    const std::wstring log = markerDir + L"opened.txt";
    for (size_t item = 0; item < sizeof(expected) / sizeof(expected[0]); item++) {
        SCOPED_TRACE(expected[item]);
        ASSERT_NO_FATAL_FAILURE(ChooseToOpen(static_cast<int>(item)));
        std::vector<std::string> opened;
        ASSERT_TRUE(fixture::WaitUntil([&] { return (opened = Opened(log)).size() > item; }, kWait))
            << "nothing was opened";
        ASSERT_EQ(opened.size(), item + 1);
        // The program's command line holds the target, as the shell gave it.
        const std::string& line = opened[item];
        const std::string target = expected[item];
        bool found = line.find("\"" + target + "\"") != std::string::npos;
        // A folder may reach its program with its trailing backslash, or without it.
        if (!found && target.back() == '\\')
            found = line.find("\"" + target.substr(0, target.size() - 1) + "\"") != std::string::npos;
        EXPECT_TRUE(found) << line;
    }
}

TEST_F(LayoutBundle, AMissingLogIsGreyAndOpensNothing) {
    const std::wstring markerDir = install_.Dir() + L"editor\\";
    ASSERT_TRUE(fixture::MakeDirs(markerDir));
    const std::wstring marker = markerDir + L"editor.exe";
    ASSERT_TRUE(CopyFileW((fixture::BinDir() + L"zorbel_open_marker.exe").c_str(), marker.c_str(), FALSE));
    FileAssociations associations(marker);
    ASSERT_TRUE(associations.Ok());
    ASSERT_FALSE(fixture::FileExists(MySQLLog()));
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    const std::wstring log = markerDir + L"opened.txt";

    // MySQL 错误日志: the menu closes on the grey item, and nothing opens.
    ASSERT_NO_FATAL_FAILURE(ChooseToOpen(7));
    Sleep(kNothingOpensMs);
    EXPECT_TRUE(Opened(log).empty());

    // Once the log is there, the same item opens it: the files are read again beside the window
    // when the menu closes, so at the latest the showing after the next one offers it.
    ASSERT_TRUE(fixture::WriteBytes(MySQLLog(), "[Note] started\r\n"));
    std::vector<std::string> opened;
    for (int attempt = 0; attempt < 3 && opened.empty(); attempt++) {
        ASSERT_NO_FATAL_FAILURE(ChooseToOpen(7));
        fixture::WaitUntil([&] { return !(opened = Opened(log)).empty(); }, kNothingOpensMs);
    }
    ASSERT_FALSE(opened.empty());
    EXPECT_NE(opened[0].find(fixture::Narrow(MySQLLog())), std::string::npos) << opened[0];
}

TEST_F(LayoutBundle, AFileTypeWithoutAProgramOpensInNotepad) {
    // The test prefix has no program for .conf files.
    HKEY key = nullptr;
    ASSERT_NE(RegOpenKeyExW(HKEY_CLASSES_ROOT, L".conf", 0, KEY_QUERY_VALUE, &key), ERROR_SUCCESS)
        << "the prefix has a program for .conf files";
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(ChooseToOpen(3));  // Apache 配置文件
    HWND notepad = nullptr;
    ASSERT_TRUE(fixture::WaitUntil([&] { return (notepad = driver::NotepadWindowFor(L"httpd.conf")) != nullptr; }, kWait))
        << "no Notepad window for httpd.conf";
    DWORD notepadPid = 0;
    GetWindowThreadProcessId(notepad, &notepadPid);
    guard_.Adopt(notepadPid);
}

TEST_F(LayoutBundle, AStartIsSkippedWhileAnotherProgramHoldsItsPort) {
    // Another Apache-like program, from another folder, on Apache's address; it names itself in
    // the TCP table once it has set its listener's options.
    const std::wstring holder = fixture::InstallStandin(install_.Dir() + L"other\\", L"httpd.exe");
    ASSERT_TRUE(fixture::SetStandinMode(holder, L"port=" + std::to_wstring(apachePort_) + L" sockopts"));
    StandinGuard holderGuard;
    const DWORD holderPid = holderGuard.Start(holder);
    ASSERT_NE(holderPid, 0u) << holderGuard.Failures();
    ASSERT_TRUE(fixture::WaitUntil([&] { return IsListenedOn(apachePort_); }, kWait));
    ASSERT_NO_FATAL_FAILURE(StartProgram());

    // 启动ZRB: Apache is skipped with its notice; MySQL's start goes on.
    ASSERT_NO_FATAL_FAILURE(Choose(L's'));
    const std::wstring port = std::to_wstring(apachePort_);
    const std::wstring notice = tray::WaitForBalloon(L"Apache 未启动", kWait);
    EXPECT_TRUE(notice == L"Apache 未启动：端口 " + port + L" 已被 httpd.exe（PID " + std::to_wstring(holderPid) + L"）占用" ||
                notice == L"Apache 未启动：端口 " + port + L" 已被其他程序占用")
        << fixture::Narrow(notice);
    ASSERT_TRUE(fixture::WaitUntil([&] { return fixture::RootsOf(mysqld_).size() == 1; }, kWait));
    EXPECT_TRUE(fixture::StandinStarts(httpd_).empty()) << "Apache was launched";
    EXPECT_TRUE(fixture::RootsOf(httpd_).empty());

    // Once the port is free again, Apache starts.
    ASSERT_TRUE(holderGuard.EndAll());
    ASSERT_TRUE(fixture::WaitUntil([&] { return !IsListenedOn(apachePort_); }, kWait));
    ASSERT_NO_FATAL_FAILURE(ChooseFromControl(0));
    EXPECT_TRUE(fixture::WaitUntil([&] { return fixture::RootsOf(httpd_).size() == 1; }, kWait));
}

TEST_F(LayoutBundle, TheAutoRunChecksThePortsToo) {
    // A plain listener, as the servers have: Wine's table may not name its owner.
    const std::wstring holder = fixture::InstallStandin(install_.Dir() + L"other\\", L"mysqld.exe");
    ASSERT_TRUE(fixture::SetStandinMode(holder, L"port=" + std::to_wstring(mysqlPort_)));
    StandinGuard holderGuard;
    const DWORD holderPid = holderGuard.Start(holder);
    ASSERT_NE(holderPid, 0u) << holderGuard.Failures();
    ASSERT_TRUE(fixture::WaitUntil([&] { return IsListenedOn(mysqlPort_); }, kWait));
    ASSERT_TRUE(install_.WriteOptions(L"ApacheFilename=%ZORBL%\\apache\\bin\\httpd.exe\r\n"
                                      L"MySQLFilename=%ZORBL%\\mysql\\bin\\mysqld.exe\r\n"
                                      L"AutoRunApache=true\r\nAutoRunMySQL=true\r\n"));
    ASSERT_NO_FATAL_FAILURE(StartProgram());

    const std::wstring port = std::to_wstring(mysqlPort_);
    const std::wstring notice = tray::WaitForBalloon(L"MySQL 未启动", kWait);
    EXPECT_TRUE(notice == L"MySQL 未启动：端口 " + port + L" 已被 mysqld.exe（PID " + std::to_wstring(holderPid) + L"）占用" ||
                notice == L"MySQL 未启动：端口 " + port + L" 已被其他程序占用")
        << fixture::Narrow(notice);
    EXPECT_TRUE(fixture::WaitUntil([&] { return fixture::RootsOf(httpd_).size() == 1; }, kWait)) << "Apache did not start";
    EXPECT_TRUE(fixture::StandinStarts(mysqld_).empty()) << "MySQL was launched";
}

TEST_F(LayoutBundle, AFailedStartQuotesWhatItsErrorLogGainedSinceTheLaunch) {
    ASSERT_TRUE(fixture::WriteBytes(MySQLLog(), "[ERROR] a failure of an earlier run\r\n"));
    ASSERT_NO_FATAL_FAILURE(StartProgram());

    // A start that writes nothing there: the notice has the exit code alone, not the old line.
    ASSERT_TRUE(fixture::SetStandinMode(mysqld_, L"crash"));
    ASSERT_NO_FATAL_FAILURE(ChooseFromControl(2));
    // (A line naming the holder of MySQL's usual port may follow, when the machine has one.)
    const std::wstring first = tray::WaitForBalloon(L"MySQL 启动失败", kWait);
    EXPECT_EQ(first.substr(0, first.find(L'\n')), L"MySQL 启动失败（代码 3）") << fixture::Narrow(first);
    EXPECT_EQ(first.find(L"earlier run"), std::wstring::npos) << fixture::Narrow(first);

    // MySQL without a console says why only in its .err file.
    const std::string reason = "2026-12-19T05:00:00.000000Z 0 [ERROR] [MY-010262] [Server] Can't start server: "
                               "Bind on TCP/IP port: Address already in use";
    ASSERT_TRUE(fixture::SetStandinMode(mysqld_, L"crash\r\nerrorlog=" + MySQLLog() + L"\r\nerrorline=" +
                                                     fixture::Widen(reason) + L"\r\n"));
    ASSERT_NO_FATAL_FAILURE(ChooseFromControl(2));
    const std::wstring second = tray::WaitForBalloon(L"MY-010262", kWait);
    const std::wstring expected = L"MySQL 启动失败（代码 3）\n" + fixture::Widen(reason);
    EXPECT_EQ(second.substr(0, expected.size()), expected) << fixture::Narrow(second);
}

// A held port where the configuration's lines say it: in blocks not in force, in a version
// section, in MariaDB's section, on a tenth Listen line, in a file named relative to the
// install folder.
class HeldPort : public LayoutBundle {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(LayoutBundle::SetUp());
        for (int attempt = 0; attempt < 8 && (held_ == 0 || held_ == apachePort_ || held_ == mysqlPort_); attempt++)
            held_ = FreeLoopbackPort();
        ASSERT_NE(held_, 0);
        ASSERT_NE(held_, apachePort_);
        ASSERT_NE(held_, mysqlPort_);
        const std::wstring holder = fixture::InstallStandin(install_.Dir() + L"other\\", L"httpd.exe");
        ASSERT_TRUE(fixture::SetStandinMode(holder, L"port=" + std::to_wstring(held_)));
        ASSERT_NE(holderGuard_.Start(holder), 0u) << holderGuard_.Failures();
        ASSERT_TRUE(fixture::WaitUntil([&] { return IsListenedOn(held_); }, kWait));
    }
    std::string Held() const { return std::to_string(held_); }
    void WriteFile(const std::wstring& relative, const std::string& text) {
        ASSERT_TRUE(fixture::WriteBytes(install_.Dir() + relative, text));
    }
    // Starts one server from the control submenu: true when it was skipped for the held port
    // (its notice shown, nothing launched), false when it was launched.
    bool StartSkipped(int item, const wchar_t* server, const std::wstring& exe) {
        const std::wstring skipped = std::wstring(server) + L" 未启动：端口 " + std::to_wstring(held_);
        ChooseFromControl(item);
        bool noticed = false;
        fixture::WaitUntil(
            [&] {
                for (const std::wstring& text : tray::BalloonTexts()) noticed = noticed || text.find(skipped) == 0;
                return noticed || !fixture::StandinStarts(exe).empty();
            },
            kWait);
        return noticed && fixture::StandinStarts(exe).empty();
    }

    unsigned short held_ = 0;
    StandinGuard holderGuard_;
};

TEST_F(HeldPort, ListenLinesOfBlocksNotInForceAreNotChecked) {
    ASSERT_NO_FATAL_FAILURE(WriteFile(L"apache\\conf\\httpd.conf",
                                      "Listen 127.0.0.1:" + std::to_string(apachePort_) + "\r\n"
                                      "<IfModule ssl_module>\r\nListen 127.0.0.1:" + Held() + "\r\n</IfModule>\r\n"
                                      "<IfDefine NEVER>\r\nListen " + Held() + "\r\n</IfDefine>\r\n"
                                      "<IfVersion >= 2.4>\r\nListen " + Held() + "\r\n</IfVersion>\r\n"));
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    EXPECT_FALSE(StartSkipped(0, L"Apache", httpd_)) << "Apache was skipped";
    EXPECT_TRUE(fixture::WaitUntil([&] { return fixture::RootsOf(httpd_).size() == 1; }, kWait));
}

TEST_F(HeldPort, AHeldPortOnTheTenthListenLineIsSeen) {
    std::string conf;
    for (int i = 0; i < 9; i++) conf += "Listen 127.0.0.1:" + std::to_string(apachePort_) + "\r\n";
    conf += "LoadModule ssl_module modules/mod_ssl.so\r\n<IfModule ssl_module>\r\nListen 127.0.0.1:" + Held() +
            "\r\n</IfModule>\r\n";
    ASSERT_NO_FATAL_FAILURE(WriteFile(L"apache\\conf\\httpd.conf", conf));
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    EXPECT_TRUE(StartSkipped(0, L"Apache", httpd_));
}

TEST_F(HeldPort, RelativeFilesAreReadFromTheInstallFolder) {
    // -d apache: its conf\httpd.conf, which includes the held port from a ServerRoot-relative file.
    ASSERT_NO_FATAL_FAILURE(WriteFile(L"apache\\conf\\httpd.conf", "ServerRoot \"apache\"\r\nInclude conf/ports.conf\r\n"));
    ASSERT_NO_FATAL_FAILURE(WriteFile(L"apache\\conf\\ports.conf", "Listen 127.0.0.1:" + Held() + "\r\n"));
    ASSERT_TRUE(fixture::MakeDirs(install_.Dir() + L"etc\\"));
    ASSERT_NO_FATAL_FAILURE(WriteFile(L"etc\\my.ini", "[mysqld]\r\nport=" + Held() + "\r\n"));
    ASSERT_TRUE(install_.WriteOptions(L"ApacheFilename=%ZORBL%\\apache\\bin\\httpd.exe\r\nApacheArgs=-d apache\r\n"
                                      L"MySQLFilename=%ZORBL%\\mysql\\bin\\mysqld.exe\r\n"
                                      L"MySQLArgs=--defaults-file=etc\\my.ini\r\n"));
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    EXPECT_TRUE(StartSkipped(0, L"Apache", httpd_));
    EXPECT_TRUE(StartSkipped(2, L"MySQL", mysqld_));
}

TEST_F(HeldPort, MySQLSectionsAsTheServerOfThatVersionReadsThem) {
    // MySQL 8.0 listens where [mysqld-8.0] says, not on the held port of [mysqld].
    const std::wstring mysql80 =
        fixture::InstallStandin(install_.Dir() + L"mysql\\bin\\", L"mysqld.exe", fixture::StandinBuild::MySQL80);
    ASSERT_FALSE(mysql80.empty());
    ASSERT_TRUE(fixture::SetStandinMode(mysql80, L"mysql8"));
    ASSERT_NO_FATAL_FAILURE(WriteFile(L"mysql\\my.ini", "[mysqld]\r\nport=" + Held() + "\r\n[mysqld-8.0]\r\nport=" +
                                                            std::to_string(mysqlPort_) + "\r\n"));
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    EXPECT_FALSE(StartSkipped(2, L"MySQL", mysql80)) << "MySQL 8.0 was skipped";
    EXPECT_TRUE(fixture::WaitUntil([&] { return fixture::RootsOf(mysql80).size() == 1; }, kWait));
}

TEST_F(HeldPort, MariaDBsServerReadsClientServer) {
    const std::wstring mariadbd = fixture::InstallStandin(install_.Dir() + L"mysql\\bin\\", L"mariadbd.exe");
    ASSERT_FALSE(mariadbd.empty());
    ASSERT_NO_FATAL_FAILURE(WriteFile(L"mysql\\my.ini", "[mysqld]\r\nbind-address=127.0.0.1\r\n[client-server]\r\nport=" +
                                                            Held() + "\r\n"));
    ASSERT_TRUE(install_.WriteOptions(L"MySQLFilename=%ZORBL%\\mysql\\bin\\mariadbd.exe\r\nMySQLArgs=\r\n"));
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    EXPECT_TRUE(StartSkipped(2, L"MySQL", mariadbd));
}

}  // namespace
