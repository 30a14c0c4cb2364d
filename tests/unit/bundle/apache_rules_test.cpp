#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bundle/apache_rules.h"
#include "bundle_fixture.h"

namespace {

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

}  // namespace
