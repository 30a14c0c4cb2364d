/*
 * Checks how a server's output is reduced to its last line with text, and how ports are read from
 * such a line. The first two tests feed an OutputTail with FeedOutput, which may take the bytes in
 * pieces, and then fetch the line with LastOutputLine. The port tests need no tail: they hand
 * finished lines straight to FindPortInLine and PortsToCheck, where the latter falls back on
 * default ports when the line names none.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "servers/output_rules.h"

namespace {

// Starts from a zeroed tail and feeds the output in pieces of chunk bytes, where 0 means all at
// once. The last piece may be shorter: the 5 bytes of "a\nb\nc" in chunks of 3 arrive as 3 and 2.
// Empty output is never fed, so the line is then read from an untouched tail.
std::wstring LastLineOf(const std::string& output, size_t chunk = 0) {
    OutputTail tail = {};
    if (chunk == 0) chunk = output.size() ? output.size() : 1;
    for (size_t at = 0; at < output.size(); at += chunk) {
        FeedOutput(&tail, output.data() + at, std::min(chunk, output.size() - at));
    }
    wchar_t line[kOutputLineCapacity];
    LastOutputLine(&tail, line, kOutputLineCapacity);
    return line;
}

TEST(OutputRules, TheLastLineWithTextHoweverTheOutputArrives) {
    const struct {
        std::string output;
        const wchar_t* line;
    } cases[] = {
        {"", L""},
        {"one line\n", L"one line"},
        {"first\r\nsecond\r\n", L"second"},
        {"first\nunfinished", L"unfinished"},
        {"first\n\n  \r\n\t\n", L"first"},  // blank lines do not count
        {"  padded \r\n", L"padded"},
        {"caf\xe9\n", L"caf\u00e9"},  // bytes are Latin-1
        {"a\nb\nc", L"c"},
        {std::string("w\0i\0d\0e\0\r\0\n\0", 12), L"wide"},  // UTF-16 ASCII: its zero bytes dropped
    };
    for (const auto& c : cases) {
        // Chunks of 1 part a CR from its LF and a UTF-16 character from its zero byte, so the
        // result must not depend on where a piece ends.
        for (size_t chunk : {0, 1, 3}) {
            EXPECT_EQ(LastLineOf(c.output, chunk), c.line) << c.output << " in chunks of " << chunk;
        }
    }
}

TEST(OutputRules, ALongLineKeepsItsStartAndTheOutputCapacityHolds) {
    std::string longLine(1000, 'x');
    std::wstring line = LastLineOf("short\n" + longLine + "\n");
    // Of the 1000 units the first kOutputLineCapacity - 1 are kept, the last cell being for the
    // NUL.
    EXPECT_EQ(line, std::wstring(kOutputLineCapacity - 1, L'x'));

    OutputTail tail = {};
    FeedOutput(&tail, "abcdef\n", 7);
    // One cell more than the capacity passed below: "ab" and its NUL fill three, and the fourth
    // must keep its mark.
    wchar_t small[4] = {L'#', L'#', L'#', L'#'};
    LastOutputLine(&tail, small, 3);
    EXPECT_EQ(std::wstring(small), L"ab");
    EXPECT_EQ(small[3], L'#');
}

// A port of 0 means that none was found. Clock times, words that merely contain "port", numbers
// above 65535 and digits run together with a letter must all give 0.
TEST(OutputRules, ThePortThatAServersMessageNames) {
    const struct {
        const wchar_t* line;
        unsigned long port;
    } cases[] = {
        {L"(OS 10048)Only one usage of each socket address (protocol/network address/port) is normally "
         L"permitted.  : AH00072: make_sock: could not bind to address 0.0.0.0:80",
         80},
        {L"(OS 10048): AH00072: make_sock: could not bind to address [::]:443", 443},
        {L"make_sock: could not bind to address 127.0.0.1:8080", 8080},
        {L"could not bind to address localhost:81", 81},
        {L"Listen *:8443 failed", 8443},
        {L"2024-05-01 12:34:56 0 [ERROR] Do you already have another mysqld server running on port: 3306 ?", 3306},
        {L"2024-05-01 12:34:56 0 [ERROR] Can't start server: Bind on TCP/IP port: Address already in use", 0},
        {L"[ERROR] Can't start server: Bind on TCP/IP Port 3307", 3307},
        {L"port=3308", 3308},
        {L"listening on port #3309 now", 3309},
        {L"12:34:56 an address-less time", 0},
        {L"report 1234 and support 99", 0},
        {L"ports 80", 0},
        {L"bind to 0.0.0.0:99999 failed", 0},
        {L"bind to 0.0.0.0:0", 0},
        {L"bind to 0.0.0.0:80x", 0},
        {L"AH00015: Unable to open logs", 0},
        {L"no listening sockets available, shutting down", 0},
        {L"", 0},
        {L"port", 0},
        {L":80", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FindPortInLine(c.line), c.port) << std::string(c.line, c.line + wcslen(c.line));
    }
}

TEST(OutputRules, ThePortsToLookAtAfterAFailedStart) {
    const struct {
        const wchar_t* line;
        int apache;
        std::vector<unsigned long> ports;
    } cases[] = {
        {L"could not bind to address 0.0.0.0:8080", 1, {8080}},
        {L"could not bind to address 0.0.0.0:8080", 0, {8080}},
        {L"AH00015: Unable to open logs", 1, {80, 443}},
        {L"", 1, {80, 443}},
        {L"[ERROR] Aborting", 0, {3306}},
        {L"", 0, {3306}},
    };
    for (const auto& c : cases) {
        unsigned long ports[kMaxPortsToCheck] = {};
        // The count matters as well as the values: 80 and 443 are two defaults, 3306 a single one.
        const size_t count = PortsToCheck(c.line, c.apache, ports);
        EXPECT_EQ(std::vector<unsigned long>(ports, ports + count), c.ports);
    }
}

}  // namespace
