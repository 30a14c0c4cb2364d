/*
 * Checks how the captured output of a failed server start becomes one telling line and a list of
 * ports. ReadStartOutput takes raw bytes, a code page and a conversion function, and fills a
 * StartOutput; PortsToCheck then picks the ports to look at from that result. The tests reach it
 * mostly through Read, which passes FakeAnsi as the conversion, so the results do not hang on the
 * code pages of the machine. FakeAnsi leaves the code page it was given in gAskedCodePage, which a
 * test must reset before it relies on it. DetectOutputEncoding and FindPortsInLine are also tested
 * on their own.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/output_rules.h"

namespace {

// A stand-in for the system's ANSI conversion: code page 936 (GBK) for the few characters the
// cases use, every other code page Latin-1. It records the code page it was asked for.
unsigned int gAskedCodePage = 0;
// Returns the number of units written, at most capacity, and adds no NUL. With code page 936 the
// bytes CA FD BE DD give two units; with 1252 the same bytes give four.
size_t FakeAnsi(unsigned int codePage, const char* bytes, size_t count, wchar_t* out, size_t capacity) {
    gAskedCodePage = codePage;
    const struct {
        unsigned char lead, trail;
        wchar_t unit;
    } gbk[] = {{0xCA, 0xFD, L'\u6570'}, {0xBE, 0xDD, L'\u636E'}};  // 数据
    size_t n = 0;
    for (size_t i = 0; i < count && n < capacity; i++) {
        // Plain char may be signed, and 0xCA would then be negative and fail the comparison with
        // 0x81.
        const unsigned char b = static_cast<unsigned char>(bytes[i]);
        wchar_t unit = static_cast<wchar_t>(b);
        if (codePage == 936 && b >= 0x81 && i + 1 < count) {
            // Stays in place for a pair missing from the table, so an unexpected character shows
            // up in the result as a question mark.
            unit = L'?';
            for (const auto& g : gbk)
                if (g.lead == b && g.trail == static_cast<unsigned char>(bytes[i + 1])) unit = g.unit;
            // The trail byte belongs to the pair just handled and must not be read again as a
            // character. A lead byte at the very end has no trail and is passed through as
            // Latin-1.
            i++;
        }
        out[n++] = unit;
    }
    return n;
}

StartOutput Read(const std::string& bytes, unsigned int codePage = 1252) {
    StartOutput out;
    ReadStartOutput(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), codePage, FakeAnsi, &out);
    return out;
}

// Takes the first PortCount entries, so that unused places in the array do not enter a comparison.
std::vector<unsigned long> PortsOf(const StartOutput& out) {
    return std::vector<unsigned long>(out.Ports, out.Ports + out.PortCount);
}

// U+1F600 as its UTF-16 pair, the form the program's text has (also where wchar_t is wider).
const std::wstring kGrinning = {static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDE00)};

// Writes the low byte first whatever the byte order of the machine, and with mark set puts FF FE
// in front. Just the low 16 bits of a wchar_t are kept, so a character beyond the BMP must come as
// its surrogate pair.
std::string Utf16(const std::wstring& text, bool mark) {
    std::string bytes = mark ? std::string("\xFF\xFE") : std::string();
    for (wchar_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>((c >> 8) & 0xFF);
    }
    return bytes;
}

// What the real servers write when their start fails, and what the notice is to take from it.
const char kMySQL8[] =
    "2024-01-01T10:05:33.123456Z 0 [System] [MY-010116] [Server] C:\\mysql\\bin\\mysqld.exe (mysqld 8.0.36) "
    "starting as process 4242\r\n"
    "2024-01-01T10:05:33.123456Z 0 [ERROR] [MY-010262] [Server] Can't start server: Bind on TCP/IP port: No such "
    "file or directory\r\n"
    "2024-01-01T10:05:33.123456Z 0 [ERROR] [MY-010257] [Server] Do you already have another mysqld server running "
    "on port: 3306 ?\r\n"
    "2024-01-01T10:05:33.123456Z 0 [ERROR] [MY-010119] [Server] Aborting\r\n"
    "2024-01-01T10:05:33.123456Z 0 [System] [MY-010910] [Server] C:\\mysql\\bin\\mysqld.exe: Shutdown complete "
    "(mysqld 8.0.36)  MySQL Community Server - GPL.\r\n";
// Port 80 is named twice, for the IPv6 and the IPv4 address, but is expected once. The last line
// must not win: it tells less than the first.
const char kApacheWindows[] =
    "(OS 10048)Only one usage of each socket address (protocol/network address/port) is normally permitted.  : "
    "AH00072: make_sock: could not bind to address [::]:80\r\n"
    "(OS 10048)Only one usage of each socket address (protocol/network address/port) is normally permitted.  : "
    "AH00072: make_sock: could not bind to address 0.0.0.0:80\r\n"
    "AH00451: no listening sockets available, shutting down\r\n"
    "AH00015: Unable to open logs\r\n";
const char kApacheWine[] =
    "(OS 10048)Address already in use: AH00072: make_sock: could not bind to address 127.0.0.1:18080\r\n"
    "AH00451: no listening sockets available, shutting down\r\n"
    "AH00015: Unable to open logs\r\n";
// The 16 is a line number and the colon after Z belongs to a path, so no port may come out of
// this.
const char kApacheSyntax[] =
    "AH00526: Syntax error on line 16 of Z:/build/apache/conf/bad.conf:\r\n"
    "Invalid command 'FooBarDirective', perhaps misspelled or defined by a module not included in the server "
    "configuration\r\n";
// Lines end in a bare LF here. The error code 10048 comes soon after the word "port" and the clock
// times have colons before digits, yet 3306 is the one port to be found.
const char kMariaDB[] =
    "2024-01-01 10:05:33 0 [Note] Starting MariaDB 10.11.6-MariaDB source revision fecd78b83785d5ae96f2c6ff340375be"
    "803cd299 as process 4242\n"
    "2024-01-01 10:05:33 0 [Note] InnoDB: Buffer pool(s) load completed at 240101 10:05:33\n"
    "2024-01-01 10:05:33 0 [ERROR] Can't start server: Bind on TCP/IP port. Got error: 10048: Only one usage of "
    "each socket address (protocol/network address/port) is normally permitted.\n"
    "2024-01-01 10:05:33 0 [ERROR] Do you already have another mysqld server running on port: 3306 ?\n"
    "2024-01-01 10:05:33 0 [ERROR] Aborting\n";

// The telling line and the ports are found independently: for kMySQL8 the line is the first of
// three [ERROR] lines, while 3306 comes from the second. Without an error line an Apache message
// is taken, and failing that the last line with text. Ports are gathered from the other lines too,
// even from a warning that is not the reason, in the order of their first appearance.
TEST(StartOutput, TheLineThatTellsWhyAndThePortsOfEveryLine) {
    const struct {
        const char* label;
        std::string output;
        std::wstring telling;
        std::vector<unsigned long> ports;
    } cases[] = {
        {"MySQL 8, port taken", kMySQL8,
         L"2024-01-01T10:05:33.123456Z 0 [ERROR] [MY-010262] [Server] Can't start server: Bind on TCP/IP port: No "
         L"such file or directory",
         {3306}},
        {"Apache on Windows, port taken", kApacheWindows,
         L"(OS 10048)Only one usage of each socket address (protocol/network address/port) is normally permitted.  : "
         L"AH00072: make_sock: could not bind to address [::]:80",
         {80}},
        {"Apache under Wine, port taken", kApacheWine,
         L"(OS 10048)Address already in use: AH00072: make_sock: could not bind to address 127.0.0.1:18080",
         {18080}},
        {"Apache, a configuration error", kApacheSyntax,
         L"AH00526: Syntax error on line 16 of Z:/build/apache/conf/bad.conf:", {}},
        {"MariaDB, port taken", kMariaDB,
         L"2024-01-01 10:05:33 0 [ERROR] Can't start server: Bind on TCP/IP port. Got error: 10048: Only one usage "
         L"of each socket address (protocol/network address/port) is normally permitted.",
         {3306}},
        {"an Apache notice before the error is not the reason",
         "AH00558: httpd.exe: Could not reliably determine the server's fully qualified domain name, using "
         "fe80::1. Set the 'ServerName' directive globally to suppress this message\r\n"
         "(OS 10048)Address already in use: AH00072: make_sock: could not bind to address 0.0.0.0:8080\r\n",
         L"(OS 10048)Address already in use: AH00072: make_sock: could not bind to address 0.0.0.0:8080", {8080}},
        {"an Apache message is the reason when no line says error",
         "AH00543: httpd.exe: bad user name nobody\r\nsomething after\r\n", L"AH00543: httpd.exe: bad user name nobody",
         {}},
        {"a warning that names an error option is no error",
         "2024-01-01T10:05:33Z 0 [Warning] [MY-010101] [Server] --log-error set, port 3307 ignored\n"
         "the end\n",
         L"the end", {3307}},
        {"without an error line: the last line with text",
         "first\r\nsecond\r\n\r\n  \t\r\n", L"second", {}},
        {"an unfinished last line counts", "first\nunfinished", L"unfinished", {}},
        {"blanks and control characters", "  \x1b[1mpadded\x07 \r\n", L"[1mpadded", {}},
        {"ports in several lines, each once",
         "listen 0.0.0.0:8080 failed\nport=8443\nbind to [::]:8080 failed\n", L"bind to [::]:8080 failed",
         {8080, 8443}},
        {"nothing", "", L"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const StartOutput out = Read(c.output);
        EXPECT_EQ(std::wstring(out.TellingLine), c.telling);
        EXPECT_EQ(PortsOf(out), c.ports);
    }
}

TEST(StartOutput, TheEncodingsTheServersWrite) {
    const std::wstring line = L"2024-01-01T10:05:33Z 0 [ERROR] Can't open C:\\\u6570\u636E\\ibdata1 on port 3307";
    // Bytes that are not valid UTF-8 go to the ANSI conversion. The exception is a capture that is
    // exactly full: 16 bytes follow the newlines, made up of 11 of ASCII, 3 of a whole character
    // and 2 of a cut one, and that tail becomes U+FFFD. The UTF-8 mark is a literal of its own
    // because a hex escape would otherwise swallow the digits of the year.
    const struct {
        const char* label;
        std::string bytes;
        unsigned int codePage;
        OutputEncoding encoding;
        std::wstring telling;
    } cases[] = {
        {"UTF-8, as MySQL 8 writes it",
         "2024-01-01T10:05:33Z 0 [ERROR] Can't open C:\\\xE6\x95\xB0\xE6\x8D\xAE\\ibdata1 on port 3307\r\n", 936,
         OutputEncoding::Utf8, line},
        {"UTF-8 with its mark",
         "\xEF\xBB\xBF" "2024-01-01T10:05:33Z 0 [ERROR] Can't open C:\\\xE6\x95\xB0\xE6\x8D\xAE\\ibdata1 on port 3307",
         936, OutputEncoding::Utf8, line},
        {"GBK, the ANSI code page of a Chinese system",
         "2024-01-01T10:05:33Z 0 [ERROR] Can't open C:\\\xCA\xFD\xBE\xDD\\ibdata1 on port 3307\r\n", 936,
         OutputEncoding::Ansi, line},
        {"Latin-1 bytes in code page 1252", "AH00526: Syntax error in caf\xE9.conf\r\n", 1252, OutputEncoding::Ansi,
         L"AH00526: Syntax error in caf\u00E9.conf"},
        {"UTF-16LE with its mark", Utf16(line + L"\r\n", true), 1252, OutputEncoding::Utf16Le, line},
        {"UTF-16LE without a mark", Utf16(L"plain\r\n" + line + L"\r\n", false), 1252, OutputEncoding::Utf16Le,
         line},
        {"a full capture cut inside its last character",
         std::string(kStartOutputCapacity - 16, '\n') + "[ERROR] C:\\\xE6\x95\xB0\xE6\x8D", 1252,
         OutputEncoding::Utf8, L"[ERROR] C:\\\u6570\uFFFD"},
        {"a shorter one so cut is no UTF-8", "[ERROR] C:\\\xE6\x95\xB0\xE6\x8D", 1252, OutputEncoding::Ansi,
         L"[ERROR] C:\\\u00E6\u0095\u00B0\u00E6\u008D"},
        {"a character beyond the BMP", "[ERROR] \xF0\x9F\x98\x80", 1252, OutputEncoding::Utf8,
         L"[ERROR] " + kGrinning},
        {"an overlong form is no UTF-8", "[ERROR] \xC0\xAF", 1252, OutputEncoding::Ansi, L"[ERROR] \u00C0\u00AF"},
        {"an encoded surrogate is no UTF-8", "[ERROR] \xED\xA0\x80", 1252, OutputEncoding::Ansi,
         L"[ERROR] \u00ED\u00A0\u0080"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(DetectOutputEncoding(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size()),
                  c.encoding);
        // Cleared for each case, so that a code page left by an earlier one cannot pass for this
        // one's.
        gAskedCodePage = 0;
        const StartOutput out = Read(c.bytes, c.codePage);
        EXPECT_EQ(std::wstring(out.TellingLine), c.telling);
        if (c.encoding == OutputEncoding::Ansi) {
            EXPECT_EQ(gAskedCodePage, c.codePage);
        }
        // The cases sharing this text must also give the same port, in whichever encoding it came.
        if (c.telling == line) {
            EXPECT_EQ(PortsOf(out), std::vector<unsigned long>{3307});
        }
    }
}

// Without a conversion handed in, bytes outside UTF-8 are taken as Latin-1.
TEST(StartOutput, WithoutAConversionAnsiIsLatin1) {
    const std::string bytes = "[ERROR] caf\xE9";
    StartOutput out;
    // With no conversion the code page has no effect: 936 is passed, yet the byte E9 comes out as
    // U+00E9.
    ReadStartOutput(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 936, nullptr, &out);
    EXPECT_EQ(std::wstring(out.TellingLine), L"[ERROR] caf\u00E9");
}

// The whole capture, one long line and many ports: every buffer holds.
TEST(StartOutput, TheCapacitiesHold) {
    std::string many;
    for (int port = 1001; port <= 1020; port++) many += "bind to 0.0.0.0:" + std::to_string(port) + "\n";
    StartOutput out = Read(many);
    // Twenty ports are offered and the first ones are kept. Ending at 1008 also fixes
    // kMaxNamedPorts at 8.
    EXPECT_EQ(out.PortCount, kMaxNamedPorts);
    EXPECT_EQ(out.Ports[0], 1001u);
    EXPECT_EQ(out.Ports[kMaxNamedPorts - 1], 1008u);

    // A line far longer than the notice: its start is kept, cut to 259 units, and a port at its
    // end past the units looked at is not read.
    const std::string longLine = "[ERROR] " + std::string(kStartOutputCapacity - 30, 'x') + " port 3307\n";
    // The text is 8 + (kStartOutputCapacity - 30) + 11 bytes, 11 less than a full capture. The
    // port is therefore inside the capture, and is missed because of the limit on the units looked
    // at in a line.
    out = Read(longLine);
    // The 8 is the length of "[ERROR] " and the 1 is the NUL.
    EXPECT_EQ(std::wstring(out.TellingLine), L"[ERROR] " + std::wstring(kTextCapacity - 1 - 8, L'x'));
    EXPECT_EQ(out.PortCount, 0u);

    // A cut that falls inside a surrogate pair leaves the pair out.
    std::string pairs = "[ERROR] " + std::string(kTextCapacity - 1 - 8 - 1, 'y');
    // The text so far is kTextCapacity - 2 units, which leaves one free before the NUL. The pair
    // needs two, and half of it would be no valid character, so the line ends with the last y.
    pairs += "\xF0\x9F\x98\x80";
    out = Read(pairs);
    EXPECT_EQ(std::wstring(out.TellingLine), L"[ERROR] " + std::wstring(kTextCapacity - 1 - 8 - 1, L'y'));
}

// Digits after a colon are not enough: times, also with a zone offset, and the code in "(OS
// 10048):80" must give nothing. A port named twice in a line is listed once, so 80, 443, 80
// becomes 80, 443. Zero, 99999 and "80x" are refused as ports.
TEST(StartOutput, ThePortsThatALineNames) {
    const struct {
        const wchar_t* line;
        std::vector<unsigned long> ports;
    } cases[] = {
        {L"(OS 10048)Only one usage of each socket address (protocol/network address/port) is normally "
         L"permitted.  : AH00072: make_sock: could not bind to address 0.0.0.0:80",
         {80}},
        {L"(OS 10048): AH00072: make_sock: could not bind to address [::]:443", {443}},
        {L"make_sock: could not bind to address 127.0.0.1:8080", {8080}},
        {L"could not bind to address localhost:81", {81}},
        {L"Listen *:8443 failed", {8443}},
        {L"2024-05-01 12:34:56 0 [ERROR] Do you already have another mysqld server running on port: 3306 ?", {3306}},
        {L"2024-01-01T10:05:33.123456Z 0 [ERROR] [MY-010257] [Server] Do you already have another mysqld server "
         L"running on port: 3306 ?",
         {3306}},
        {L"2024-01-01T10:05:33.123456Z 0 [ERROR] [MY-010119] [Server] Aborting", {}},  // not 5, nor 33
        {L"2024-01-01T10:05:33+08:00 0 [ERROR] Aborting", {}},
        {L"2024-01-01T10:05Z bind to 0.0.0.0:3310", {3310}},
        {L"2024-05-01 12:34:56 0 [ERROR] Can't start server: Bind on TCP/IP port: Address already in use", {}},
        {L"[ERROR] Can't start server: Bind on TCP/IP port. Got error: 10048: Only one usage", {}},
        {L"(OS 10048):80", {}},  // the system's code, not a port
        {L"[ERROR] Can't start server: Bind on TCP/IP Port 3307", {3307}},
        {L"port=3308", {3308}},
        {L"listening on port #3309 now", {3309}},
        {L"bind to 0.0.0.0:80 and [::]:443 and 0.0.0.0:80", {80, 443}},
        {L"12:34:56 an address-less time", {}},
        {L"C:\\mysql\\bin\\mysqld.exe: Shutdown complete (mysqld 8.0.36)", {}},
        {L"AH00526: Syntax error on line 16 of Z:/build/apache/conf/bad.conf:", {}},
        {L"report 1234 and support 99", {}},
        {L"ports 80", {}},
        {L"bind to 0.0.0.0:99999 failed", {}},
        {L"bind to 0.0.0.0:0", {}},
        {L"bind to 0.0.0.0:80x", {}},
        {L"AH00015: Unable to open logs", {}},
        {L"", {}},
        {L"port", {}},
        {L":80", {}},
    };
    for (const auto& c : cases) {
        unsigned long ports[kMaxNamedPorts] = {};
        const size_t count = FindPortsInLine(c.line, ports, kMaxNamedPorts, 0);
        EXPECT_EQ(std::vector<unsigned long>(ports, ports + count), c.ports) << testing::PrintToString(std::wstring(c.line));
        // The single-port form must agree with the list: its first entry, or 0 when the list is
        // empty.
        EXPECT_EQ(FindPortInLine(c.line), c.ports.empty() ? 0 : c.ports[0]);
    }
}

// Ports named in the output replace the defaults instead of joining them: kApacheWine gives 18080
// without 80 and 443. The apache flag matters when nothing was named, and then chooses between 80
// with 443 and 3306.
TEST(StartOutput, ThePortsToLookAtAfterAFailedStart) {
    const struct {
        std::string output;
        bool apache;
        std::vector<unsigned long> ports;
    } cases[] = {
        {kApacheWine, true, {18080}},
        {kMySQL8, false, {3306}},
        {"could not bind to address 0.0.0.0:8080\n[::]:8081", false, {8080, 8081}},
        {"AH00015: Unable to open logs", true, {80, 443}},
        {"", true, {80, 443}},
        {"[ERROR] Aborting", false, {3306}},
        {"", false, {3306}},
    };
    for (const auto& c : cases) {
        unsigned long ports[kMaxPortsToCheck] = {};
        const size_t count = PortsToCheck(Read(c.output), c.apache, ports);
        EXPECT_EQ(std::vector<unsigned long>(ports, ports + count), c.ports) << c.output;
    }
}

}  // namespace
