/*
 * Feeds made-up configuration texts, command lines and addresses to the layout, port, address and
 * path rules and compares what they work out, without touching the disk. A test fills a Bundle
 * with texts by path, then calls Apache or MySQL, which pass the bundle's callbacks to the rules
 * and give back a filled layout. The bundle has to be filled before that call, since the rules
 * read it while they run. Listens turns a layout's listen addresses into one string, so that their
 * order and number are compared along with their values. The later tables call the overlap,
 * website address, argument and path rules directly, with the inputs of each case in its failure
 * message.
 */
#include <gtest/gtest.h>

#include <utility>
#include <string>
#include <vector>

#include "servers/layout_rules.h"

namespace {

// Texts by name, the last one set winning.
struct Texts {
    // Kept in the order of first use and searched from the front; operator[] adds a name only when
    // it is not there yet, so a name has one entry.
    std::vector<std::pair<std::wstring, std::wstring>> items;
    // An unknown name is added with an empty text. The reference points into the vector, so it
    // must be used before another name is added, as the assignments in the tests do.
    std::wstring& operator[](const std::wstring& name) {
        for (auto& item : items)
            if (item.first == name) return item.second;
        items.emplace_back(name, L"");
        return items.back().second;
    }
    // Compares exactly, unlike Windows paths: a test must spell a path as the rules resolve it,
    // with the same case and with backslashes, or the file counts as missing. Unlike operator[], a
    // lookup adds nothing.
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
    // Holds the paths in the order asked for, with those that were not found and with repeats.
    std::vector<std::wstring> reads;

    // The callbacks capture nothing and find their bundle through Context, so the bundle must stay
    // alive and in place as long as the returned struct is used.
    TextFiles Files() {
        TextFiles f = {};
        f.Context = this;
        f.Read = [](void* context, const wchar_t* path, const wchar_t** text, size_t* length) {
            Bundle* b = static_cast<Bundle*>(context);
            // Recorded before the lookup, so that an attempt to read a missing file shows as well.
            b->reads.push_back(path);
            const std::wstring* found = b->files.Find(path);
            // A missing file is reported by false alone; text and length are left as they were.
            if (!found) return false;
            *text = found->data();
            *length = found->size();
            return true;
        };
        // Read lends out the bundle's own characters instead of a copy, so there is nothing to
        // free here.
        f.Release = [](void*, const wchar_t*) {};
        f.Variable = [](void* context, const wchar_t* name, wchar_t* value, size_t capacity) {
            Bundle* b = static_cast<Bundle*>(context);
            const std::wstring* found = b->variables.Find(name);
            // A name that is not set and a value that CopyText answers with 0 look the same to the
            // rules: the variable is unknown.
            return found && CopyText(value, capacity, found->c_str()) != 0;
        };
        return f;
    }
};

const wchar_t kHttpd[] = L"D:\\Web\\apache\\bin\\httpd.exe";
const wchar_t kConf[] = L"D:\\Web\\apache\\conf\\httpd.conf";
const wchar_t kMysqld[] = L"D:\\Web\\mysql\\bin\\mysqld.exe";
const wchar_t kMyIni[] = L"D:\\Web\\mysql\\my.ini";

ApacheLayout Apache(Bundle& bundle, const wchar_t* arguments = L"") {
    ApacheLayout layout;
    WorkOutApacheLayout(kHttpd, arguments, bundle.Files(), &layout);
    return layout;
}

// The computer name is fixed to DEVBOX, so the default error log is DEVBOX.err on whatever machine
// the tests run.
MySQLLayout MySQL(Bundle& bundle, const wchar_t* arguments = L"") {
    MySQLLayout layout;
    WorkOutMySQLLayout(kMysqld, arguments, L"DEVBOX", bundle.Files(), &layout);
    return layout;
}

// The expectation does not stop the test: after a text that fails to parse, the caller still goes
// on with the address returned here.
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
            // Each pair of bytes, high byte first, makes one group, written in decimal and without
            // "::": the bytes 0x20 0x01 give 32 * 256 + 1 = 8193, not 2001. Expected strings with
            // larger groups must follow this.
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
    L"<IfModule unixd_module>\nUser daemon\n</IfModule>\n"
    L"ServerAdmin admin@example.com\n"
    L"DocumentRoot \"${SRVROOT}/htdocs\"\n"
    L"<Directory \"${SRVROOT}/htdocs\">\n    Options Indexes FollowSymLinks\n</Directory>\n"
    L"ErrorLog \"logs/error.log\"\n"
    L"LogLevel warn\n"
    L"#Include conf/extra/httpd-vhosts.conf\n"
    L"<IfModule ssl_module>\nInclude conf/extra/httpd-ssl.conf\n</IfModule>\n";

// Lines end in CR LF here and in LF alone in the main file, so the stock test covers both endings.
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
    // The key lies under c:\Apache24 because the include is relative and ServerRoot, through the
    // defined SRVROOT, has replaced the default root by then. The include stands inside an
    // IfModule block whose module is not loaded in the main file; it is read all the same.
    b.files[L"c:\\Apache24\\conf\\extra\\httpd-ssl.conf"] = kSslConf;
    // If this file were followed, *:9999 would turn up in the listen list.
    b.files[L"c:\\Apache24\\conf\\extra\\deeper.conf"] = L"Listen 9999\n";
    const ApacheLayout layout = Apache(b);
    EXPECT_STREQ(layout.ServerRoot, L"c:\\Apache24");
    // The configuration was found under the default root before its ServerRoot line was read, so
    // that line does not change the path reported here.
    EXPECT_STREQ(layout.ConfigFile, kConf);
    // A virtual host's Listen counts; its DocumentRoot and ErrorLog do not replace the main ones;
    // an include inside an include is not followed.
    EXPECT_EQ(Listens(layout.Listens, layout.ListenCount), L"*:80 [0:0:0:0:0:0:0:0]:443 127.0.0.1:8080");
    EXPECT_STREQ(layout.DocumentRoot, L"c:\\Apache24\\htdocs");
    EXPECT_STREQ(layout.ErrorLog, L"c:\\Apache24\\logs\\error.log");
    EXPECT_STREQ(layout.PhpIni, L"");
    // Checks that the nested file is not even asked for, which the listen list alone would not
    // show.
    for (const std::wstring& read : b.reads) EXPECT_NE(read, L"c:\\Apache24\\conf\\extra\\deeper.conf");
}

TEST(ApacheLayout, SettingsFromTheirLines) {
    const struct {
        const wchar_t* conf;
        const wchar_t* documentRoot;
        const wchar_t* errorLog;
        // Without PHPIniDir the module's path is resolved, its file name dropped and php.ini put
        // in its place: "../php/php7apache2_4.dll" gives D:\Web\php\php.ini.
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
        {L"<IfModule x>\n<VirtualHost *:80>\n<Directory y>\n</Directory>\nDocumentRoot v\n</VirtualHost>\n"
         L"DocumentRoot main\nListen 88\n</IfModule>\n",
         L"D:\\Web\\apache\\main", L"D:\\Web\\apache\\logs\\error.log", L"", L"*:88"},
    };
    for (const auto& c : cases) {
        Bundle b;
        // The one variable set for these cases: ${LOGS}/e.log becomes D:\Logs\e.log, while ${NOPE}
        // and ${PORT} stay unresolved.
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
    // The root from -d applies before -f is resolved: E:\srv and conf/site.conf give
    // E:\srv\conf\site.conf. "-k run" has no effect on the layout.
    ApacheLayout layout = Apache(b, L"-d \"E:\\srv\" -f conf/site.conf -k run");
    EXPECT_STREQ(layout.ServerRoot, L"E:\\srv");
    EXPECT_STREQ(layout.ConfigFile, L"E:\\srv\\conf\\site.conf");
    EXPECT_STREQ(layout.DocumentRoot, L"E:\\srv\\www");
    EXPECT_EQ(Listens(layout.Listens, layout.ListenCount), L"*:8081");

    // Attached values, and directives before (-C) and after (-c) the file's.
    layout = Apache(b, L"-dE:\\srv -fconf\\site.conf -C \"Listen 1\" -c \"DocumentRoot late\"");
    // The -C directive comes first in the list because listens are kept in the order they are met.
    EXPECT_EQ(Listens(layout.Listens, layout.ListenCount), L"*:1 *:8081");
    // The file says www, but the -c directive is taken after it and the last DocumentRoot wins.
    EXPECT_STREQ(layout.DocumentRoot, L"E:\\srv\\late");

    // A missing configuration: the defaults, no error.
    Bundle empty;
    layout = Apache(empty);
    // The path is still reported when the file is not there, so a filled ConfigFile does not mean
    // that it was read.
    EXPECT_STREQ(layout.ConfigFile, kConf);
    EXPECT_STREQ(layout.ErrorLog, L"D:\\Web\\apache\\logs\\error.log");
    // No port 80 is assumed when no Listen line was seen.
    EXPECT_EQ(layout.ListenCount, 0u);

    // A ServerRoot that cannot be resolved leaves every relative path unknown.
    b.files[kConf] = L"ServerRoot ${UNSET}\nDocumentRoot htdocs\nDocumentRoot C:/abs\nErrorLog x.log\n";
    // Without arguments the configuration is looked for under the default root again, so the text
    // just set is read and not site.conf.
    layout = Apache(b);
    EXPECT_STREQ(layout.ServerRoot, L"");
    // The absolute path needs no root, and it replaces the earlier htdocs, which could not be
    // resolved.
    EXPECT_STREQ(layout.DocumentRoot, L"C:\\abs");
    // A log that is named but cannot be resolved is unknown; it does not fall back to the default
    // logs\error.log.
    EXPECT_STREQ(layout.ErrorLog, L"");
}

TEST(ApacheLayout, IncludesWithWildcardsOrVariablesAreNotRead) {
    Bundle b;
    b.files[kConf] = L"Include conf/extra/*.conf\nIncludeOptional conf/other?.conf\nInclude ${X}/a.conf\n"
                     L"IncludeOptional conf/missing.conf\n";
    Apache(b);
    // The whole list is compared: the three includes with a wildcard or a variable must cause no
    // read at all, while missing.conf, a plain path, is tried once and its absence passed over. A
    // second read of the main file would fail here too.
    EXPECT_EQ(b.reads, (std::vector<std::wstring>{kConf, L"D:\\Web\\apache\\conf\\missing.conf"}));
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
    // Relative data folders start at the server's folder, not at that of the bin: D:\Web\mysql and
    // ../data give D:\Web\data.
    EXPECT_STREQ(layout.DataDir, L"D:\\Web\\data");
    EXPECT_STREQ(layout.ErrorLog, L"C:\\x\\mysql.err");
    // The ports 3310 and 3311 of the client and dump sections must not appear. Without a
    // bind-address the port is open on every address, hence the star.
    EXPECT_EQ(Listens(layout.Listens, layout.ListenCount), L"*:3307");
}

TEST(MySQLLayout, SettingsFromTheFileAndTheCommandLine) {
    const struct {
        // Null means that there is no options file, which differs from a file without server
        // settings: with null the port stays unknown, with a file it is 3306.
        const wchar_t* ini;
        const wchar_t* arguments;
        // A relative datadir starts at basedir where one is given: "E:/db server" and data2 give
        // E:\db server\data2.
        const wchar_t* dataDir;
        // A relative log name starts at the data folder, not at the server's: log-error=mysql
        // gives D:\Web\mysql\data\mysql.err. Moving the data folder therefore moves the default
        // log with it.
        const wchar_t* errorLog;
        // One entry for each usable bind address, all with the same port. Empty means that the
        // port is unknown or networking is off; "skip-networking=0" leaves it on, and port=0
        // leaves 3306.
        const wchar_t* listens;
    } cases[] = {
        // No file: the defaults; the log is named after the computer; the port is unknown unless
        // the command line names it.
        {nullptr, L"", L"D:\\Web\\mysql\\data", L"D:\\Web\\mysql\\data\\DEVBOX.err", L""},
        {nullptr, L"--port=3309", L"D:\\Web\\mysql\\data", L"D:\\Web\\mysql\\data\\DEVBOX.err", L"*:3309"},
        // Only [client]: nothing counts.
        {L"[client]\nport=3310\n", L"", L"D:\\Web\\mysql\\data", L"D:\\Web\\mysql\\data\\DEVBOX.err", L"*:3306"},
        // [server] and [mariadb] count, '_' and '-' alike, blanks around '=', a trailing comment.
        {L"[server]\nlog_error = mariadb.log  # here\n[mariadb]\nbind_address=127.0.0.1\nPort = 3308\n", L"",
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
        // Assigning even an empty text would make the file exist, so a null case must leave the
        // bundle untouched.
        if (c.ini) b.files[kMyIni] = c.ini;
        const MySQLLayout layout = MySQL(b, c.arguments);
        // A null ini is replaced before the string is built, since a std::wstring must not be made
        // from a null pointer.
        const std::wstring what = std::wstring(c.ini ? c.ini : L"(none)") + L" / " + c.arguments;
        EXPECT_STREQ(layout.DataDir, c.dataDir) << what;
        EXPECT_STREQ(layout.ErrorLog, c.errorLog) << what;
        EXPECT_EQ(Listens(layout.Listens, layout.ListenCount), c.listens) << what;
    }
}

TEST(MySQLLayout, DefaultsFilesAndIncludes) {
    Bundle b;
    b.files[kMyIni] = L"[mysqld]\nport=3307\n";
    // The include name is relative to the folder of the file that holds it, so extra.cnf is looked
    // for in D:\Web\etc. The port line after it still belongs to [mysqld].
    b.files[L"D:\\Web\\etc\\my.ini"] = L"[mysqld]\n!include extra.cnf\nport=3320\n";
    b.files[L"D:\\Web\\etc\\extra.cnf"] = L"[mysqld]\ndatadir=D:/db\n!include deeper.cnf\n";
    b.files[L"D:\\Web\\etc\\deeper.cnf"] = L"[mysqld]\nport=1\n";
    b.files[L"D:\\Web\\etc\\more.ini"] = L"[mysqld]\nlog-error=more.err\n";

    // --defaults-file: only that file (and what it includes, one level deep).
    MySQLLayout layout = MySQL(b, L"--defaults-file=\"D:\\Web\\etc\\my.ini\"");
    EXPECT_STREQ(layout.OptionsFile, L"D:\\Web\\etc\\my.ini");
    EXPECT_STREQ(layout.DataDir, L"D:\\db");
    // The port 3307 of the default my.ini would show here if that file were read as well.
    EXPECT_EQ(Listens(layout.Listens, layout.ListenCount), L"*:3320");

    // --defaults-extra-file: my.ini first, then the extra file, which is the one named.
    layout = MySQL(b, L"--defaults-extra-file=../etc/more.ini");
    // The relative name starts at the server's folder: D:\Web\mysql and ../etc/more.ini give
    // D:\Web\etc\more.ini.
    EXPECT_STREQ(layout.OptionsFile, L"D:\\Web\\etc\\more.ini");
    EXPECT_STREQ(layout.ErrorLog, L"D:\\Web\\mysql\\data\\more.err");
    // more.ini names no port, so 3307 shows that my.ini was read too, although OptionsFile names
    // the other one.
    EXPECT_EQ(Listens(layout.Listens, layout.ListenCount), L"*:3307");

    // Escapes of the option files: \\ and \s; any other backslash stays.
    b.files[kMyIni] = L"[mysqld]\ndatadir=\"C:\\\\my\\sdata\"\nlog-error=C:\\x\\y.err\n";
    layout = MySQL(b);
    // With the C++ escapes taken off, the file holds "C:\\my\sdata": the double backslash becomes
    // one and \s a blank. A folder whose name starts with s therefore needs a doubled backslash in
    // such a text.
    EXPECT_STREQ(layout.DataDir, L"C:\\my data");
    EXPECT_STREQ(layout.ErrorLog, L"C:\\x\\y.err");
}

TEST(PortRules, AddressesOverlapAsWindowsSeesThem) {
    const struct {
        // An empty text, "*" and an address in brackets parse as well. The last two groups of
        // ::ffff:7f00:1 are the bytes 127, 0, 0 and 1, so it equals ::ffff:127.0.0.1.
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
        // Each pair is tried both ways round, since the answer must not depend on which address
        // comes first.
        EXPECT_EQ(AddressesOverlap(Ip(c.a), Ip(c.b)), c.overlap) << c.a << " / " << c.b;
        EXPECT_EQ(AddressesOverlap(Ip(c.b), Ip(c.a)), c.overlap) << c.b << " / " << c.a;
    }
    // Among these are a number over 255, a second "::", a group of five digits and a ninth group.
    // A port is no part of an address here, so it has to be split off before parsing.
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
        // Every address and loopback become localhost, and port 443 gives https. The ports 80 and
        // 443 are left out as the defaults of their schemes. IPv6 groups are in hexadecimal here,
        // unlike those from Listens.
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
        // Left unset on purpose of the check below: even when there is no address, the call must
        // write an empty string.
        wchar_t out[kTextCapacity];
        EXPECT_EQ(ComposeWebsiteAddress(c.autoOpen, layout, out, CountOf(out)), c.address[0] != 0) << c.conf;
        EXPECT_STREQ(out, c.address) << c.conf;
    }
}

TEST(PathRules, ArgumentsAndPaths) {
    // Before a quote two backslashes make one and the quote still counts, so a\\"b c" is a\b c;
    // one backslash makes the quote a plain character. Backslashes elsewhere stay, as in \\server.
    // A doubled quote inside quotes gives one quote.
    const wchar_t* line = L"  -f \"C:\\my dir\\a.conf\" a\\\\\"b c\" \"x\"\"y\" \\\\server\\\"q";
    std::vector<std::wstring> words;
    wchar_t word[kTextCapacity];
    while (NextArgument(&line, word, CountOf(word))) words.push_back(word);
    EXPECT_EQ(words, (std::vector<std::wstring>{L"-f", L"C:\\my dir\\a.conf", L"a\\b c", L"x\"y", L"\\\\server\"q"}));

    const struct {
        // A path that starts with a slash takes only the drive from the base. ".." stops at the
        // drive root, or at the share of a network path: \\srv\share\..\x stays under \\srv\share.
        const wchar_t* base;
        const wchar_t* path;
        // Empty where the call must fail: a relative path without a base. The output must then be
        // an empty string too, and the false result is derived from it.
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
