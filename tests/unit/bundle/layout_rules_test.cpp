#include <gtest/gtest.h>

#include <utility>
#include <string>
#include <vector>

#include "bundle/layout_rules.h"

namespace {

// Texts by name, the last one set winning.
struct Texts {
    std::vector<std::pair<std::wstring, std::wstring>> items;
    std::wstring& operator[](const std::wstring& name) {
        for (auto& item : items)
            if (item.first == name) return item.second;
        items.emplace_back(name, L"");
        return items.back().second;
    }
    const std::wstring* Find(const std::wstring& name) const {
        for (const auto& item : items)
            if (item.first == name) return &item.second;
        return nullptr;
    }
};

// Files by path, as the rules read them; every read is counted.
struct Bundle {
    Texts files;
    Texts variables;
    // Sizes on disk other than a byte a unit, for the reading's budget.
    std::vector<std::pair<std::wstring, size_t>> sizes;
    std::vector<std::wstring> reads;

    TextFiles Files() {
        TextFiles f = {};
        f.Context = this;
        f.Read = [](void* context, const wchar_t* path, size_t maxBytes, const wchar_t** text, size_t* length,
                    size_t* bytes) {
            Bundle* b = static_cast<Bundle*>(context);
            b->reads.push_back(path);
            const std::wstring* found = b->files.Find(path);
            if (!found) return FileRead::Missing;
            // A unit a byte, as an ASCII file has it, unless it is said otherwise.
            size_t size = found->size();
            for (const auto& s : b->sizes)
                if (s.first == path) size = s.second;
            if (size > maxBytes) return FileRead::Unread;
            *text = found->data();
            *length = found->size();
            *bytes = size;
            return FileRead::Read;
        };
        f.Release = [](void*, const wchar_t*) {};
        f.Variable = [](void* context, const wchar_t* name, wchar_t* value, size_t capacity) {
            Bundle* b = static_cast<Bundle*>(context);
            const std::wstring* found = b->variables.Find(name);
            return found && CopyText(value, capacity, found->c_str()) != 0;
        };
        return f;
    }
};

const wchar_t kHttpd[] = L"D:\\Web\\apache\\bin\\httpd.exe";
const wchar_t kConf[] = L"D:\\Web\\apache\\conf\\httpd.conf";
const wchar_t kMysqld[] = L"D:\\Web\\mysql\\bin\\mysqld.exe";
const wchar_t kMyIni[] = L"D:\\Web\\mysql\\my.ini";
// Where the servers are started: the install folder, above apache\ and mysql\.
const wchar_t kStartFolder[] = L"D:\\Web\\";
const ServerVersion kNoVersion = {};

ApacheLayout Apache(Bundle& bundle, const wchar_t* arguments = L"") {
    ApacheLayout layout;
    WorkOutApacheLayout(kHttpd, arguments, kStartFolder, bundle.Files(), &layout);
    return layout;
}

MySQLLayout MySQL(Bundle& bundle, const wchar_t* arguments = L"", const ServerVersion& version = kNoVersion,
                  const wchar_t* executable = kMysqld) {
    MySQLLayout layout;
    WorkOutMySQLLayout(executable, arguments, kStartFolder, L"DEVBOX", version, bundle.Files(), &layout);
    return layout;
}

IpAddress Ip(const wchar_t* text) {
    IpAddress a = {};
    EXPECT_TRUE(ParseIpAddress(text, std::wstring(text).size(), &a)) << text;
    return a;
}

// "127.0.0.1:8080" and the like, as the layouts list them, for comparing.
std::wstring Listens(const ListenAddress* listens, size_t count) {
    std::wstring out;
    for (size_t i = 0; i < count; i++) {
        const IpAddress& a = listens[i].Address;
        if (!out.empty()) out += L" ";
        if (a.Family == 0) out += L"*";
        if (a.Family == 4) {
            for (int k = 0; k < 4; k++) out += (k ? L"." : L"") + std::to_wstring(a.Bytes[k]);
        }
        if (a.Family == 6) {
            out += L"[";
            for (int k = 0; k < 16; k += 2) out += (k ? L":" : L"") + std::to_wstring(a.Bytes[k] * 256 + a.Bytes[k + 1]);
            out += L"]";
        }
        out += L":" + std::to_wstring(listens[i].Port);
    }
    return out;
}

// A stock 2.4 configuration's lines that matter, as Apache Lounge ships it.
const wchar_t kStockConf[] =
    L"#\n# This is the main Apache HTTP server configuration file.\n#\n"
    L"Define SRVROOT \"c:/Apache24\"\n"
    L"ServerRoot \"${SRVROOT}\"\n"
    L"#Listen 12.34.56.78:80\n"
    L"Listen 80\n"
    L"LoadModule actions_module modules/mod_actions.so\n"
    L"LoadModule ssl_module modules/mod_ssl.so\n"
    L"<IfModule unixd_module>\nUser daemon\n</IfModule>\n"
    L"ServerAdmin admin@example.com\n"
    L"DocumentRoot \"${SRVROOT}/htdocs\"\n"
    L"<Directory \"${SRVROOT}/htdocs\">\n    Options Indexes FollowSymLinks\n</Directory>\n"
    L"ErrorLog \"logs/error.log\"\n"
    L"LogLevel warn\n"
    L"#Include conf/extra/httpd-vhosts.conf\n"
    L"<IfModule ssl_module>\nInclude conf/extra/httpd-ssl.conf\n</IfModule>\n";

const wchar_t kSslConf[] =
    L"Listen [::]:443\r\n"
    L"<VirtualHost _default_:443>\r\n"
    L"DocumentRoot \"${SRVROOT}/htdocs-ssl\"\r\n"
    L"ErrorLog \"${SRVROOT}/logs/ssl_error.log\"\r\n"
    L"Listen 127.0.0.1:8080\r\n"
    L"</VirtualHost>\r\n"
    L"Include conf/extra/deeper.conf\r\n";

TEST(ApacheLayout, AStockConfigurationWithItsSslInclude) {
    Bundle b;
    b.files[kConf] = kStockConf;
    b.files[L"c:\\Apache24\\conf\\extra\\httpd-ssl.conf"] = kSslConf;
    b.files[L"c:\\Apache24\\conf\\extra\\deeper.conf"] = L"Listen 9999\n";
    const ApacheLayout layout = Apache(b);
    EXPECT_STREQ(layout.ServerRoot, L"c:\\Apache24");
    EXPECT_STREQ(layout.ConfigFile, kConf);
    // A virtual host's Listen counts; its DocumentRoot and ErrorLog do not replace the main ones;
    // an include inside an include is read where it stands.
    EXPECT_EQ(Listens(layout.Listens, layout.ListenCount), L"*:80 [0:0:0:0:0:0:0:0]:443 127.0.0.1:8080 *:9999");
    EXPECT_TRUE(layout.ListensKnown);
    EXPECT_STREQ(layout.DocumentRoot, L"c:\\Apache24\\htdocs");
    EXPECT_STREQ(layout.ErrorLog, L"c:\\Apache24\\logs\\error.log");
    EXPECT_STREQ(layout.PhpIni, L"");
}

TEST(ApacheLayout, SettingsFromTheirLines) {
    const struct {
        const wchar_t* conf;
        const wchar_t* documentRoot;
        const wchar_t* errorLog;
        const wchar_t* phpIni;
        const wchar_t* listens;
    } cases[] = {
        // Nothing said: the defaults under the folder above bin\.
        {L"", L"", L"D:\\Web\\apache\\logs\\error.log", L"", L""},
        {L"DocumentRoot ../www\nErrorLog logs/apache.err\n", L"D:\\Web\\www", L"D:\\Web\\apache\\logs\\apache.err", L"", L""},
        // The last one wins; a quoted path with blanks; a continuation line.
        {L"DocumentRoot a\nDocumentRoot \"C:/my site\"\n", L"C:\\my site", L"D:\\Web\\apache\\logs\\error.log", L"", L""},
        {L"DocumentRoot \\\n   htdocs\n", L"D:\\Web\\apache\\htdocs", L"D:\\Web\\apache\\logs\\error.log", L"", L""},
        // An unknown variable leaves that setting unknown, and only that one.
        {L"DocumentRoot \"${NOPE}/htdocs\"\nErrorLog ${LOGS}/e.log\n", L"", L"D:\\Logs\\e.log", L"", L""},
        // A piped or system log is no file.
        {L"ErrorLog \"|bin/rotatelogs.exe logs/error.%Y.log 86400\"\n", L"", L"", L"", L""},
        {L"ErrorLog syslog:local7\n", L"", L"", L"", L""},
        // php.ini: PHPIniDir wins over the module's folder, in whatever order.
        {L"PHPIniDir \"C:/php\"\nLoadModule php_module \"D:/php/php8apache2_4.dll\"\n", L"",
         L"D:\\Web\\apache\\logs\\error.log", L"C:\\php\\php.ini", L""},
        {L"LoadModule php7_module \"../php/php7apache2_4.dll\"\n", L"", L"D:\\Web\\apache\\logs\\error.log",
         L"D:\\Web\\php\\php.ini", L""},
        {L"LoadModule rewrite_module modules/mod_rewrite.so\nLoadModule x \"D:/php/php8ts.dll\"\n", L"",
         L"D:\\Web\\apache\\logs\\error.log", L"", L""},
        // Comments are whole lines; a directive's name in any case.
        {L"  # DocumentRoot nope\nlisten 8080\nLISTEN 0.0.0.0:81 http\nListen [::1]:82\n", L"",
         L"D:\\Web\\apache\\logs\\error.log", L"", L"*:8080 0.0.0.0:81 [0:0:0:0:0:0:0:1]:82"},
        // Not an address, a port out of range, a name: none counts.
        {L"Listen 0\nListen 70000\nListen www.example.com:80\nListen ${PORT}\n", L"",
         L"D:\\Web\\apache\\logs\\error.log", L"", L""},
        // Blocks: their Listen counts, a virtual host's DocumentRoot does not, nested or not.
        {L"<IfModule core.c>\n<VirtualHost *:80>\n<Directory y>\n</Directory>\nDocumentRoot v\n</VirtualHost>\n"
         L"DocumentRoot main\nListen 88\n</IfModule>\n",
         L"D:\\Web\\apache\\main", L"D:\\Web\\apache\\logs\\error.log", L"", L"*:88"},
    };
    for (const auto& c : cases) {
        Bundle b;
        b.variables[L"LOGS"] = L"D:/Logs";
        b.files[kConf] = c.conf;
        const ApacheLayout layout = Apache(b);
        EXPECT_STREQ(layout.DocumentRoot, c.documentRoot) << c.conf;
        EXPECT_STREQ(layout.ErrorLog, c.errorLog) << c.conf;
        EXPECT_STREQ(layout.PhpIni, c.phpIni) << c.conf;
        EXPECT_EQ(Listens(layout.Listens, layout.ListenCount), c.listens) << c.conf;
    }
}

TEST(ApacheLayout, RootAndConfigurationFromTheArguments) {
    Bundle b;
    b.files[L"E:\\srv\\conf\\site.conf"] = L"Listen 8081\nDocumentRoot www\n";
    ApacheLayout layout = Apache(b, L"-d \"E:\\srv\" -f conf/site.conf -k run");
    EXPECT_STREQ(layout.ServerRoot, L"E:\\srv");
    EXPECT_STREQ(layout.ConfigFile, L"E:\\srv\\conf\\site.conf");
    EXPECT_STREQ(layout.DocumentRoot, L"E:\\srv\\www");
    EXPECT_EQ(Listens(layout.Listens, layout.ListenCount), L"*:8081");

    // Attached values, and directives before (-C) and after (-c) the file's.
    layout = Apache(b, L"-dE:\\srv -fconf\\site.conf -C \"Listen 1\" -c \"DocumentRoot late\"");
    EXPECT_EQ(Listens(layout.Listens, layout.ListenCount), L"*:1 *:8081");
    EXPECT_STREQ(layout.DocumentRoot, L"E:\\srv\\late");

    // A missing configuration: the defaults, no error.
    Bundle empty;
    layout = Apache(empty);
    EXPECT_STREQ(layout.ConfigFile, kConf);
    EXPECT_STREQ(layout.ErrorLog, L"D:\\Web\\apache\\logs\\error.log");
    EXPECT_EQ(layout.ListenCount, 0u);

    // A ServerRoot that cannot be resolved leaves every relative path unknown.
    b.files[kConf] = L"ServerRoot ${UNSET}\nDocumentRoot htdocs\nDocumentRoot C:/abs\nErrorLog x.log\n";
    layout = Apache(b);
    EXPECT_STREQ(layout.ServerRoot, L"");
    EXPECT_STREQ(layout.DocumentRoot, L"C:\\abs");
    EXPECT_STREQ(layout.ErrorLog, L"");
}

TEST(ApacheLayout, IncludesWithWildcardsOrVariablesAreNotReadAndLeaveTheListensUnknown) {
    Bundle b;
    b.files[kConf] = L"Listen 80\nIncludeOptional conf/missing.conf\n";
    EXPECT_TRUE(Apache(b).ListensKnown);
    for (const wchar_t* include :
         {L"Include conf/extra/*.conf\n", L"IncludeOptional conf/other?.conf\n", L"Include ${X}/a.conf\n"}) {
        b.reads.clear();
        b.files[kConf] = std::wstring(L"Listen 80\n") + include;
        const ApacheLayout layout = Apache(b);
        EXPECT_EQ(b.reads, std::vector<std::wstring>{kConf}) << include;
        EXPECT_EQ(Listens(layout.Listens, layout.ListenCount), L"*:80") << include;
        EXPECT_FALSE(layout.ListensKnown) << include;
        // What was not found may be in what was not read.
        EXPECT_STREQ(layout.ErrorLog, L"") << include;
    }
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

// "unknown" for a list that cannot be judged, else the list.
std::wstring ListensOrUnknown(const ListenAddress* listens, size_t count, bool known) {
    return known ? Listens(listens, count) : L"unknown";
}

TEST(ApacheLayout, BlocksCountAsHttpdDecidesThem) {
    const struct {
        const wchar_t* arguments;
        const wchar_t* conf;
        const wchar_t* listens;  // those that count; a line of a block not decided is left out
        const wchar_t* documentRoot;
    } cases[] = {
        // <IfModule> by identifier or source name, after the LoadModule lines read so far.
        {L"", L"<IfModule ssl_module>\nListen 443\nDocumentRoot ssl\n</IfModule>\nListen 80\n", L"*:80", L""},
        {L"", L"LoadModule ssl_module modules/mod_ssl.so\n<IfModule ssl_module>\nListen 443\n</IfModule>\n", L"*:443",
         L""},
        {L"", L"<IfModule ssl_module>\nListen 443\n</IfModule>\nLoadModule ssl_module modules/mod_ssl.so\n", L"", L""},
        {L"", L"LoadModule ssl_module modules/mod_ssl.so\n<IfModule mod_ssl.c>\nListen 1\n</IfModule>\n"
              L"<IfModule !mod_ssl.c>\nListen 2\n</IfModule>\n<IfModule !ssl_module>\nListen 3\n</IfModule>\n",
         L"*:1", L""},
        // httpd does not fold a module's name.
        {L"", L"LoadModule ssl_module modules/mod_ssl.so\n<IfModule SSL_module>\nListen 1\n</IfModule>\n", L"", L""},
        // Built into httpd for Windows.
        {L"", L"<IfModule mpm_winnt_module>\nListen 1\n</IfModule>\n<IfModule mod_win32.c>\nListen 2\n</IfModule>\n"
              L"<IfModule !so_module>\nListen 3\n</IfModule>\n<IfModule http_core.c>\nListen 4\n</IfModule>\n",
         L"*:1 *:2 *:4", L""},
        // <IfDefine> by -D and Define, UnDefine taking a name back, the ! forms.
        {L"-D SSL -DTEST", L"<IfDefine SSL>\nListen 1\n</IfDefine>\n<IfDefine TEST>\nListen 2\n</IfDefine>\n"
                           L"<IfDefine NEVER>\nListen 3\nDocumentRoot never\n</IfDefine>\n<IfDefine !NEVER>\nListen 4\n"
                           L"</IfDefine>\n",
         L"*:1 *:2 *:4", L""},
        {L"", L"Define ON\nDefine OFF\nUnDefine OFF\n<IfDefine ON>\nListen 1\n</IfDefine>\n<IfDefine OFF>\nListen 2\n"
              L"</IfDefine>\n<IfDefine !OFF>\nDocumentRoot on\n</IfDefine>\n",
         L"*:1", L"D:\\Web\\apache\\on"},
        // -D names no variable.
        {L"-D SITE", L"DocumentRoot ${SITE}\n", L"", L""},
        // Nested: a block inside one not in force is not in force, whatever it says.
        {L"-D A", L"<IfDefine A>\n<IfModule !x_module>\nListen 1\n</IfModule>\n</IfDefine>\n"
                  L"<IfDefine B>\n<IfDefine !B>\nListen 2\n</IfDefine>\n<IfVersion >= 2.4>\nListen 3\n</IfVersion>\n"
                  L"Listen 4\n</IfDefine>\nListen 5\n",
         L"*:1 *:5", L""},
        // Conditions that cannot be decided here: their lines are unknown, the others count.
        {L"", L"<IfVersion >= 2.4>\nListen 1\nDocumentRoot v\n</IfVersion>\n<If \"-f x\">\nListen 2\n</If>\n"
              L"<Else>\nListen 3\n</Else>\n<IfFile x>\nListen 4\n</IfFile>\n<IfDirective Foo>\nListen 5\n</IfDirective>\n"
              L"<IfSection Bar>\nListen 6\n</IfSection>\n<Macro M>\nListen 7\n</Macro>\n<Whatever>\nListen 8\n"
              L"</Whatever>\nListen 80\n",
         L"*:80", L""},
        // A later line in force replaces an unknown one; an unknown one makes the earlier unknown.
        {L"", L"<IfVersion 2.4>\nDocumentRoot v\n</IfVersion>\nDocumentRoot main\n", L"", L"D:\\Web\\apache\\main"},
        {L"", L"DocumentRoot main\n<IfVersion 2.4>\nDocumentRoot v\n</IfVersion>\n", L"", L""},
        // What an unknown block defines or loads is unknown too, and so are the blocks that ask.
        {L"", L"<IfVersion 2.4>\nDefine S\nLoadModule ssl_module modules/mod_ssl.so\n</IfVersion>\n"
              L"<IfDefine S>\nListen 1\n</IfDefine>\n<IfDefine !S>\nListen 2\n</IfDefine>\n"
              L"<IfModule ssl_module>\nListen 3\n</IfModule>\n<IfModule !mod_ssl.c>\nListen 4\n</IfModule>\nListen 5\n",
         L"*:5", L""},
        {L"", L"<IfVersion 2.4>\nDefine R www\n</IfVersion>\nDocumentRoot ${R}\n", L"", L""},
        // A ServerRoot in a block not in force does not count; one in an unknown block leaves the
        // relative paths after it unknown.
        {L"", L"<IfDefine NEVER>\nServerRoot C:/other\n</IfDefine>\nDocumentRoot htdocs\n", L"",
         L"D:\\Web\\apache\\htdocs"},
        {L"", L"<IfVersion 2.4>\nServerRoot C:/other\n</IfVersion>\nDocumentRoot htdocs\nDocumentRoot C:/abs\n", L"",
         L"C:\\abs"},
    };
    for (const auto& c : cases) {
        Bundle b;
        b.files[kConf] = c.conf;
        const ApacheLayout layout = Apache(b, c.arguments);
        EXPECT_EQ(ListensOrUnknown(layout.Listens, layout.ListenCount, layout.ListensKnown), c.listens)
            << c.arguments << " / " << c.conf;
        EXPECT_STREQ(layout.DocumentRoot, c.documentRoot) << c.arguments << " / " << c.conf;
    }

    // ErrorLog and PHPIniDir: in a block not in force they do not count, in an unknown one they
    // are unknown.
    Bundle b;
    b.files[kConf] = L"<IfDefine NEVER>\nErrorLog logs/never.log\nPHPIniDir C:/never\n</IfDefine>\n"
                     L"LoadModule php_module C:/php/php8apache2_4.dll\n";
    ApacheLayout layout = Apache(b);
    EXPECT_STREQ(layout.ErrorLog, L"D:\\Web\\apache\\logs\\error.log");
    EXPECT_STREQ(layout.PhpIni, L"C:\\php\\php.ini");
    b.files[kConf] = L"<IfVersion 2.4>\nErrorLog logs/v.log\nPHPIniDir C:/v\n</IfVersion>\n"
                     L"LoadModule php_module C:/php/php8apache2_4.dll\n";
    layout = Apache(b);
    EXPECT_STREQ(layout.ErrorLog, L"");
    EXPECT_STREQ(layout.PhpIni, L"");
}

TEST(ApacheLayout, RelativeRootsAreTheStartFolders) {
    Bundle b;
    b.files[L"D:\\Web\\apache\\conf\\httpd.conf"] = L"DocumentRoot htdocs\n";
    // -d as httpd takes it: from the folder it is started in.
    ApacheLayout layout = Apache(b, L"-d apache");
    EXPECT_STREQ(layout.ServerRoot, L"D:\\Web\\apache");
    EXPECT_STREQ(layout.ConfigFile, L"D:\\Web\\apache\\conf\\httpd.conf");
    EXPECT_STREQ(layout.DocumentRoot, L"D:\\Web\\apache\\htdocs");

    // A relative ServerRoot too; -f and the other paths are the root's.
    b.files[L"D:\\Web\\etc\\site.conf"] = L"ServerRoot \"apache\"\nDocumentRoot htdocs\nErrorLog logs/e.log\n";
    layout = Apache(b, L"-f D:/Web/etc/site.conf");
    EXPECT_STREQ(layout.ServerRoot, L"D:\\Web\\apache");
    EXPECT_STREQ(layout.DocumentRoot, L"D:\\Web\\apache\\htdocs");
    EXPECT_STREQ(layout.ErrorLog, L"D:\\Web\\apache\\logs\\e.log");

    // Without bin\ the root is the executable's own folder.
    ApacheLayout own;
    WorkOutApacheLayout(L"D:\\Web\\httpd\\httpd.exe", L"", kStartFolder, b.Files(), &own);
    EXPECT_STREQ(own.ServerRoot, L"D:\\Web\\httpd");

    // Without a known start folder a relative one is unknown.
    WorkOutApacheLayout(kHttpd, L"-d apache", L"", b.Files(), &own);
    EXPECT_STREQ(own.ServerRoot, L"");
    EXPECT_STREQ(own.ConfigFile, L"");
}

TEST(ApacheLayout, EachFileOnceWithinTheReadingsBounds) {
    // A file that includes itself and another twice: each is read once.
    Bundle b;
    b.files[kConf] = L"Listen 1\nInclude conf/httpd.conf\nInclude conf/a.conf\nInclude CONF/A.conf\n";
    b.files[L"D:\\Web\\apache\\conf\\a.conf"] = L"Listen 2\nInclude conf/httpd.conf\n";
    ApacheLayout layout = Apache(b);
    EXPECT_EQ(b.reads, (std::vector<std::wstring>{kConf, L"D:\\Web\\apache\\conf\\a.conf"}));
    EXPECT_EQ(ListensOrUnknown(layout.Listens, layout.ListenCount, layout.ListensKnown), L"*:1 *:2");

    // Every Listen up to the bound, the tenth as the first; one more and the list is unknown.
    std::wstring many;
    for (size_t i = 1; i <= kMaxListens; i++) many += L"Listen " + std::to_wstring(1000 + i) + L"\n";
    b.files[kConf] = many;
    layout = Apache(b);
    ASSERT_EQ(layout.ListenCount, kMaxListens);
    EXPECT_TRUE(layout.ListensKnown);
    EXPECT_EQ(layout.Listens[9].Port, 1010u);
    b.files[kConf] = many + L"Listen 2000\n";
    EXPECT_FALSE(Apache(b).ListensKnown);

    const struct {
        const char* name;
        size_t includes;      // a.conf, b.conf, ... each with one Listen
        size_t includeBytes;  // each one's size on disk
        bool chained;         // each includes the next, instead of the main file including all
        bool known;
    } cases[] = {
        {"sixty files besides the main one", 60, 100, false, true},
        {"more files than the bound", kMaxReadingFiles, 100, false, false},
        {"three of 4 MiB", 3, kMaxConfigurationBytes, false, true},
        {"four of 4 MiB: past the budget", 4, kMaxConfigurationBytes, false, false},
        {"one larger than a configuration", 1, kMaxConfigurationBytes + 1, false, false},
        {"includes ten deep", 10, 100, true, true},
        {"includes twenty deep", 20, 100, true, false},
    };
    for (const auto& c : cases) {
        Bundle big;
        std::wstring main = L"Listen 80\n";
        for (size_t i = 0; i < c.includes; i++) {
            const std::wstring name = L"inc" + std::to_wstring(i) + L".conf";
            const std::wstring path = L"D:\\Web\\apache\\conf\\" + name;
            std::wstring text = L"Listen " + std::to_wstring(2000 + i) + L"\n";
            if (c.chained && i + 1 < c.includes) text += L"Include conf/inc" + std::to_wstring(i + 1) + L".conf\n";
            big.files[path] = text;
            big.sizes.emplace_back(path, c.includeBytes);
            if (!c.chained || i == 0) main += L"Include conf/" + name + L"\n";
        }
        big.files[kConf] = main;
        layout = Apache(big);
        EXPECT_EQ(layout.ListensKnown, c.known) << c.name;
        // The default log is a guess once something was left unread.
        EXPECT_EQ(layout.ErrorLog[0] != 0, c.known) << c.name;
        EXPECT_LE(big.reads.size(), kMaxReadingFiles) << c.name;
    }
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

TEST(PortRules, AddressesOverlapAsWindowsSeesThem) {
    const struct {
        const wchar_t* a;
        const wchar_t* b;
        bool overlap;
    } cases[] = {
        {L"", L"127.0.0.1", true},  // every address of both families
        {L"*", L"::1", true},
        {L"0.0.0.0", L"127.0.0.1", true},
        {L"0.0.0.0", L"192.168.1.5", true},
        {L"::", L"::1", true},
        {L"[::]", L"[fe80::1]", true},
        {L"127.0.0.1", L"127.0.0.1", true},
        {L"127.0.0.1", L"127.0.0.2", false},
        {L"0.0.0.0", L"::1", false},  // a wildcard covers its own family
        {L"::", L"127.0.0.1", false},
        {L"::1", L"0:0:0:0:0:0:0:1", true},
        {L"2001:db8::1", L"2001:db8::2", false},
        {L"::ffff:127.0.0.1", L"::ffff:7f00:1", true},
        {L"localhost", L"127.0.0.1", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AddressesOverlap(Ip(c.a), Ip(c.b)), c.overlap) << c.a << " / " << c.b;
        EXPECT_EQ(AddressesOverlap(Ip(c.b), Ip(c.a)), c.overlap) << c.b << " / " << c.a;
    }
    for (const wchar_t* bad : {L"1.2.3", L"1.2.3.256", L"1.2.3.4.5", L":::", L"1::2::3", L"12345::", L"1:2:3:4:5:6:7:8:9",
                               L"example.com", L"1.2.3.4:80", L"::g", L":1", L"1:"}) {
        IpAddress a = {};
        EXPECT_FALSE(ParseIpAddress(bad, std::wstring(bad).size(), &a)) << bad;
    }
}

TEST(WebsiteAddress, FromAutoOpenElseFromTheFirstListen) {
    const struct {
        const wchar_t* autoOpen;
        const wchar_t* conf;
        const wchar_t* address;
    } cases[] = {
        {L"http://dev.local/app/", L"Listen 8080\n", L"http://dev.local/app/"},
        {L"", L"Listen 80\nListen 8080\n", L"http://localhost/"},
        {L"", L"Listen 8080\n", L"http://localhost:8080/"},
        {L"", L"Listen 127.0.0.1:8080\n", L"http://localhost:8080/"},
        {L"", L"Listen [::]:443\n", L"https://localhost/"},
        {L"", L"Listen 192.168.1.5:80\n", L"http://192.168.1.5/"},
        {L"", L"Listen [2001:db8::1]:81\n", L"http://[2001:db8:0:0:0:0:0:1]:81/"},
        {L"", L"", L""},
    };
    for (const auto& c : cases) {
        Bundle b;
        b.files[kConf] = c.conf;
        const ApacheLayout layout = Apache(b);
        wchar_t out[kTextCapacity];
        EXPECT_EQ(ComposeWebsiteAddress(c.autoOpen, layout, out, CountOf(out)), c.address[0] != 0) << c.conf;
        EXPECT_STREQ(out, c.address) << c.conf;
    }
}

TEST(PathRules, ArgumentsAndPaths) {
    const wchar_t* line = L"  -f \"C:\\my dir\\a.conf\" a\\\\\"b c\" \"x\"\"y\" \\\\server\\\"q";
    std::vector<std::wstring> words;
    wchar_t word[kTextCapacity];
    while (NextArgument(&line, word, CountOf(word))) words.push_back(word);
    EXPECT_EQ(words, (std::vector<std::wstring>{L"-f", L"C:\\my dir\\a.conf", L"a\\b c", L"x\"y", L"\\\\server\"q"}));

    const struct {
        const wchar_t* base;
        const wchar_t* path;
        const wchar_t* out;
    } cases[] = {
        {L"D:\\Web\\apache", L"conf/httpd.conf", L"D:\\Web\\apache\\conf\\httpd.conf"},
        {L"D:\\Web\\apache", L"../data/./x", L"D:\\Web\\data\\x"},
        {L"D:\\Web", L"../../../x", L"D:\\x"},
        {L"D:\\Web", L"C:/abs//dir/", L"C:\\abs\\dir"},
        {L"D:\\Web", L"/top", L"D:\\top"},
        {L"D:\\Web", L"\\\\srv\\share\\..\\x", L"\\\\srv\\share\\x"},
        {L"", L"rel", L""},
    };
    for (const auto& c : cases) {
        wchar_t out[kTextCapacity];
        EXPECT_EQ(ResolvePath(c.base, c.path, out, CountOf(out)), c.out[0] != 0) << c.path;
        EXPECT_STREQ(out, c.out) << c.base << L" + " << c.path;
    }
}

}  // namespace
