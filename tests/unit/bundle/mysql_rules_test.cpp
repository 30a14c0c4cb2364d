#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bundle_fixture.h"
#include "bundle/mysql_rules.h"

namespace {

const wchar_t kMysqld[] = L"D:\\Web\\mysql\\bin\\mysqld.exe";
const wchar_t kMyIni[] = L"D:\\Web\\mysql\\my.ini";
const ServerVersion kNoVersion = {};

MySQLLayout MySQL(Bundle& bundle, const wchar_t* arguments = L"", const ServerVersion& version = kNoVersion,
                  const wchar_t* executable = kMysqld) {
    MySQLLayout layout;
    WorkOutMySQLLayout(executable, arguments, kStartFolder, L"DEVBOX", version, bundle.Files(), &layout);
    return layout;
}

TEST(MySQLLayout, AnOptionsFileWithItsServerSections) {
    Bundle b;
    b.files[kMyIni] =
        L"[client]\nport=3310\nsocket=x\n"
        L"[mysqld]\n"
        L"# the server\n"
        L"port=3307\n"
        L"log-error=\"C:/x/mysql.err\"\n"
        L"datadir=../data\n"
        L"[mysqldump]\nport=3311\n";
    MySQLLayout layout = MySQL(b);
    EXPECT_STREQ(layout.OptionsFile, kMyIni);
    EXPECT_STREQ(layout.DataDir, L"D:\\Web\\data");
    EXPECT_STREQ(layout.ErrorLog, L"C:\\x\\mysql.err");
    EXPECT_EQ(Listens(layout.Listens, layout.ListenCount), L"*:3307");
}

TEST(MySQLLayout, SettingsFromTheFileAndTheCommandLine) {
    const struct {
        const wchar_t* ini;
        const wchar_t* arguments;
        const wchar_t* dataDir;
        const wchar_t* errorLog;
        const wchar_t* listens;
    } cases[] = {
        // No file: the defaults; the log is named after the computer; the port is unknown unless
        // the command line names it.
        {nullptr, L"", L"D:\\Web\\mysql\\data", L"D:\\Web\\mysql\\data\\DEVBOX.err", L""},
        {nullptr, L"--port=3309", L"D:\\Web\\mysql\\data", L"D:\\Web\\mysql\\data\\DEVBOX.err", L"*:3309"},
        // Only [client]: nothing counts.
        {L"[client]\nport=3310\n", L"", L"D:\\Web\\mysql\\data", L"D:\\Web\\mysql\\data\\DEVBOX.err", L"*:3306"},
        // [server] counts, '_' and '-' alike, blanks around '=', a trailing comment.
        {L"[server]\nlog_error = mariadb.log  # here\n[mysqld]\nbind_address=127.0.0.1\nPort = 3308\n", L"",
         L"D:\\Web\\mysql\\data", L"D:\\Web\\mysql\\data\\mariadb.log", L"127.0.0.1:3308"},
        // A name without an extension gets ".err"; a log-error without a value is the default.
        {L"[mysqld]\nlog-error=mysql\n", L"", L"D:\\Web\\mysql\\data", L"D:\\Web\\mysql\\data\\mysql.err", L"*:3306"},
        {L"[mysqld]\nlog-error\n", L"", L"D:\\Web\\mysql\\data", L"D:\\Web\\mysql\\data\\DEVBOX.err", L"*:3306"},
        // basedir moves the data folder; a quoted value with blanks; single quotes.
        {L"[mysqld]\nbasedir=\"E:/db server\"\ndatadir='data2'\n", L"", L"E:\\db server\\data2",
         L"E:\\db server\\data2\\DEVBOX.err", L"*:3306"},
        // MySQL 8's list of addresses; "::" and "*" are every address; a name does not count.
        {L"[mysqld]\nbind-address=127.0.0.1, ::1,db.example.com\n", L"", L"D:\\Web\\mysql\\data",
         L"D:\\Web\\mysql\\data\\DEVBOX.err", L"127.0.0.1:3306 [0:0:0:0:0:0:0:1]:3306"},
        {L"[mysqld]\nbind-address=::\n", L"", L"D:\\Web\\mysql\\data", L"D:\\Web\\mysql\\data\\DEVBOX.err", L"*:3306"},
        {L"[mysqld]\nskip-networking\n", L"", L"D:\\Web\\mysql\\data", L"D:\\Web\\mysql\\data\\DEVBOX.err", L""},
        {L"[mysqld]\nskip-networking=0\nport=0\n", L"", L"D:\\Web\\mysql\\data",
         L"D:\\Web\\mysql\\data\\DEVBOX.err", L"*:3306"},
        // The command line wins: each form of an option.
        {L"[mysqld]\nport=3307\ndatadir=x\n", L"--port=3309 --datadir \"F:\\d\"", L"F:\\d", L"F:\\d\\DEVBOX.err",
         L"*:3309"},
        {L"[mysqld]\nport=3307\n", L"-P3312 --loose-log_error=C:\\l\\e.err --console", L"D:\\Web\\mysql\\data",
         L"C:\\l\\e.err", L"*:3312"},
        {L"[mysqld]\nport=3307\n", L"-P 3313 --skip-networking", L"D:\\Web\\mysql\\data",
         L"D:\\Web\\mysql\\data\\DEVBOX.err", L""},
        // An unreadable port leaves the default.
        {L"[mysqld]\nport=abc\n", L"", L"D:\\Web\\mysql\\data", L"D:\\Web\\mysql\\data\\DEVBOX.err", L"*:3306"},
    };
    for (const auto& c : cases) {
        Bundle b;
        if (c.ini) b.files[kMyIni] = c.ini;
        const MySQLLayout layout = MySQL(b, c.arguments);
        const std::wstring what = std::wstring(c.ini ? c.ini : L"(none)") + L" / " + c.arguments;
        EXPECT_STREQ(layout.DataDir, c.dataDir) << what;
        EXPECT_STREQ(layout.ErrorLog, c.errorLog) << what;
        EXPECT_EQ(Listens(layout.Listens, layout.ListenCount), c.listens) << what;
    }
}

TEST(MySQLLayout, DefaultsFilesAndIncludes) {
    Bundle b;
    b.files[kMyIni] = L"[mysqld]\nport=3307\n";
    b.files[L"D:\\Web\\etc\\my.ini"] = L"[mysqld]\n!include extra.cnf\nport=3320\n";
    b.files[L"D:\\Web\\etc\\extra.cnf"] = L"[mysqld]\ndatadir=D:/db\n!include deeper.cnf\n";
    b.files[L"D:\\Web\\etc\\deeper.cnf"] = L"[mysqld]\nport=1\n";
    b.files[L"D:\\Web\\etc\\more.ini"] = L"[mysqld]\nlog-error=more.err\n";

    // --defaults-file: only that file (and what it includes, at any depth, where it stands).
    MySQLLayout layout = MySQL(b, L"--defaults-file=\"D:\\Web\\etc\\my.ini\"");
    EXPECT_STREQ(layout.OptionsFile, L"D:\\Web\\etc\\my.ini");
    EXPECT_STREQ(layout.DataDir, L"D:\\db");
    EXPECT_EQ(Listens(layout.Listens, layout.ListenCount), L"*:3320");
    b.files[L"D:\\Web\\etc\\my.ini"] = L"[mysqld]\nport=3320\n!include extra.cnf\n";
    layout = MySQL(b, L"--defaults-file=\"D:\\Web\\etc\\my.ini\"");
    EXPECT_EQ(Listens(layout.Listens, layout.ListenCount), L"*:1");

    // A relative one is the start folder's, as the server reads it there.
    for (const wchar_t* relative : {L"--defaults-file=etc\\my.ini", L"--defaults-file=./etc/my.ini"}) {
        layout = MySQL(b, relative);
        EXPECT_STREQ(layout.OptionsFile, L"D:\\Web\\etc\\my.ini") << relative;
        EXPECT_STREQ(layout.DataDir, L"D:\\db") << relative;
    }

    // --defaults-extra-file: my.ini first, then the extra file, which is the one named.
    layout = MySQL(b, L"--defaults-extra-file=etc/more.ini");
    EXPECT_STREQ(layout.OptionsFile, L"D:\\Web\\etc\\more.ini");
    EXPECT_STREQ(layout.ErrorLog, L"D:\\Web\\mysql\\data\\more.err");
    EXPECT_EQ(Listens(layout.Listens, layout.ListenCount), L"*:3307");

    // Escapes of the option files: \\ and \s; any other backslash stays.
    b.files[kMyIni] = L"[mysqld]\ndatadir=\"C:\\\\my\\sdata\"\nlog-error=C:\\x\\y.err\n";
    layout = MySQL(b);
    EXPECT_STREQ(layout.DataDir, L"C:\\my data");
    EXPECT_STREQ(layout.ErrorLog, L"C:\\x\\y.err");
}

// A version resource as the linker writes it: VS_VERSIONINFO, its fixed part, and a
// StringFileInfo with one ProductName.
std::vector<unsigned char> VersionResource(unsigned major, unsigned minor, const std::wstring& product,
                                           unsigned long signature = 0xFEEF04BD) {
    std::vector<unsigned char> out;
    auto word = [&](unsigned v) {
        out.push_back(static_cast<unsigned char>(v & 0xFF));
        out.push_back(static_cast<unsigned char>(v >> 8));
    };
    auto text = [&](const std::wstring& t) {
        for (wchar_t c : t) word(c);
        word(0);
    };
    auto pad = [&] {
        while (out.size() % 4) out.push_back(0);
    };
    word(0);  // length, set at the end
    word(52);
    word(0);
    text(L"VS_VERSION_INFO");
    pad();
    const unsigned long fixed[13] = {signature, 0x10000, (major << 16) | minor, 36 << 16, (major << 16) | minor, 0};
    for (unsigned long v : fixed) {
        word(v & 0xFFFF);
        word(v >> 16);
    }
    word(0);
    word(0);
    word(1);
    text(L"StringFileInfo");
    pad();
    word(0);
    word(0);
    word(1);
    text(L"080404b0");
    pad();
    word(0);
    word(static_cast<unsigned>(product.size() + 1));
    word(1);
    text(L"ProductName");
    pad();
    text(product);
    pad();
    out[0] = static_cast<unsigned char>(out.size() & 0xFF);
    out[1] = static_cast<unsigned char>(out.size() >> 8);
    return out;
}

TEST(ServerVersion, FromTheVersionResource) {
    ServerVersion v = {};
    std::vector<unsigned char> bytes = VersionResource(8, 0, L"MySQL Server");
    ASSERT_TRUE(ParseVersionResource(bytes.data(), bytes.size(), &v));
    EXPECT_TRUE(v.Known);
    EXPECT_EQ(v.Major, 8u);
    EXPECT_EQ(v.Minor, 0u);
    EXPECT_FALSE(v.MariaDB);
    bytes = VersionResource(10, 11, L"MariaDB Server");
    ASSERT_TRUE(ParseVersionResource(bytes.data(), bytes.size(), &v));
    EXPECT_EQ(v.Major, 10u);
    EXPECT_EQ(v.Minor, 11u);
    EXPECT_TRUE(v.MariaDB);
    // Not one: another signature, or cut short.
    ServerVersion untouched = {true, 7, 7, false};
    bytes = VersionResource(8, 0, L"MySQL Server", 0x12345678);
    EXPECT_FALSE(ParseVersionResource(bytes.data(), bytes.size(), &untouched));
    bytes = VersionResource(8, 0, L"MySQL Server");
    EXPECT_FALSE(ParseVersionResource(bytes.data(), 60, &untouched));
    EXPECT_FALSE(ParseVersionResource(nullptr, 0, &untouched));
    EXPECT_EQ(untouched.Major, 7u);
}

TEST(MySQLLayout, SectionsAsEachServerReadsThem) {
    const ServerVersion mysql80 = {true, 8, 0, false};
    const ServerVersion mysql57 = {true, 5, 7, false};
    const ServerVersion mariadb106 = {true, 10, 6, true};
    const wchar_t* const mariadbd = L"D:\\Web\\mysql\\bin\\mariadbd.exe";
    const struct {
        const wchar_t* ini;
        ServerVersion version;
        const wchar_t* executable;
        const wchar_t* arguments;
        const wchar_t* listens;
        const wchar_t* dataDir;
    } cases[] = {
        // [mysqld-X.Y] for that version only; without a known version what it sets is unknown.
        {L"[mysqld]\nport=3301\n[mysqld-8.0]\nport=3302\n", mysql80, kMysqld, L"", L"*:3302", L"D:\\Web\\mysql\\data"},
        {L"[mysqld]\nport=3301\n[mysqld-8.0]\nport=3302\n", mysql57, kMysqld, L"", L"*:3301", L"D:\\Web\\mysql\\data"},
        {L"[mysqld]\nport=3301\n[mysqld-8.0]\nport=3302\n", kNoVersion, kMysqld, L"", L"unknown",
         L"D:\\Web\\mysql\\data"},
        {L"[mysqld-8.0]\ndatadir=D:/v\n", kNoVersion, kMysqld, L"", L"*:3306", L""},
        // A later line that is known replaces the unknown one; the command line wins over both.
        {L"[mysqld-8.0]\nport=3302\n[mysqld]\nport=3301\n", kNoVersion, kMysqld, L"", L"*:3301", L"D:\\Web\\mysql\\data"},
        {L"[mysqld-8.0]\nport=3302\n", kNoVersion, kMysqld, L"--port=3303", L"*:3303", L"D:\\Web\\mysql\\data"},
        {L"[mysqld-8.0]\nskip-networking\n", kNoVersion, kMysqld, L"", L"unknown", L"D:\\Web\\mysql\\data"},
        // MariaDB's own sections: its server reads them, MySQL's does not; an unknown one may.
        {L"[client-server]\nport=3304\n", mariadb106, kMysqld, L"", L"*:3304", L"D:\\Web\\mysql\\data"},
        {L"[client-server]\nport=3304\n", kNoVersion, mariadbd, L"", L"*:3304", L"D:\\Web\\mysql\\data"},
        {L"[client-server]\nport=3304\n", mysql80, kMysqld, L"", L"*:3306", L"D:\\Web\\mysql\\data"},
        {L"[client-server]\nport=3304\n", kNoVersion, kMysqld, L"", L"unknown", L"D:\\Web\\mysql\\data"},
        {L"[mariadb]\nport=3305\n[mariadbd]\nbind-address=127.0.0.1\n", kNoVersion, mariadbd, L"", L"127.0.0.1:3305",
         L"D:\\Web\\mysql\\data"},
        {L"[mariadb]\nport=3305\n", mysql80, kMysqld, L"", L"*:3306", L"D:\\Web\\mysql\\data"},
        {L"[mariadb-10.6]\nport=3307\n[mariadb-10.5]\nport=3308\n[mysqld-10.6]\ndatadir=D:/m\n", mariadb106, kMysqld,
         L"", L"*:3307", L"D:\\m"},
        {L"[mariadb-10.6]\nport=3307\n", mysql80, kMysqld, L"", L"*:3306", L"D:\\Web\\mysql\\data"},
        {L"[mariadb-10.6]\nport=3307\n", kNoVersion, mariadbd, L"", L"unknown", L"D:\\Web\\mysql\\data"},
        // Sections of other programs never count.
        {L"[mysqld-8.0x]\nport=1\n[mysqladmin]\nport=2\n[client]\nport=3\n", kNoVersion, kMysqld, L"", L"*:3306",
         L"D:\\Web\\mysql\\data"},
    };
    for (const auto& c : cases) {
        Bundle b;
        b.files[kMyIni] = c.ini;
        const MySQLLayout layout = MySQL(b, c.arguments, c.version, c.executable);
        const std::wstring what = std::wstring(c.ini) + L" / " + c.executable + L" " +
                                  (c.version.Known ? std::to_wstring(c.version.Major) : L"no version");
        EXPECT_EQ(ListensOrUnknown(layout.Listens, layout.ListenCount, layout.ListensKnown), c.listens) << what;
        EXPECT_STREQ(layout.DataDir, c.dataDir) << what;
    }
}

TEST(MySQLLayout, EachFileOnceWithinTheReadingsBounds) {
    Bundle b;
    b.files[kMyIni] = L"[mysqld]\nport=3307\n!include my.ini\n!include D:/Web/mysql/MY.INI\n";
    MySQLLayout layout = MySQL(b);
    EXPECT_EQ(b.reads, std::vector<std::wstring>{kMyIni});
    EXPECT_EQ(ListensOrUnknown(layout.Listens, layout.ListenCount, layout.ListensKnown), L"*:3307");

    // A folder's files cannot be listed: what is not found before it is unknown.
    b.files[kMyIni] = L"[mysqld]\nport=3307\n!includedir conf.d\n";
    layout = MySQL(b);
    EXPECT_FALSE(layout.ListensKnown);
    EXPECT_STREQ(layout.DataDir, L"");
    EXPECT_STREQ(layout.ErrorLog, L"");

    // A file too large, or past the budget.
    b.files[kMyIni] = L"[mysqld]\nport=3307\n";
    b.sizes.emplace_back(kMyIni, kMaxConfigurationBytes + 1);
    EXPECT_FALSE(MySQL(b).ListensKnown);

    // Every address of bind-address; one too long to hold leaves the list unknown, never cut.
    std::wstring addresses;
    for (size_t i = 1; i <= 20; i++) addresses += (i > 1 ? L"," : L"") + std::wstring(L"127.0.0.") + std::to_wstring(i);
    Bundle many;
    many.files[kMyIni] = L"[mysqld]\nbind-address=" + addresses + L"\n";
    layout = MySQL(many);
    EXPECT_TRUE(layout.ListensKnown);
    EXPECT_EQ(layout.ListenCount, 20u);
    many.files[kMyIni] = L"[mysqld]\nbind-address=" + addresses + L"," + addresses + L"\n";
    EXPECT_FALSE(MySQL(many).ListensKnown);
}

}  // namespace
