/*
 * Checks the rules of the remote control channel from end to end: the command line words become a
 * verb, servers and a wait flag, fixed-size records are checked before use, and the answer is put
 * together as lines of text. Both ends depend on the same pipe name, made from session and user.
 * Text builders get a buffer with '#' behind its capacity, so each result is checked for content
 * and for staying within bounds. Names and numbers are dropped whole when they don't fit, while
 * free text is cut.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/remote/remote_rules.h"

namespace {

// Expected or actual outcome of a parse; the other fields carry meaning only when ok is true.
struct Parsed {
    bool ok;
    uint32_t verb, servers;
    bool noWait;
};

Parsed Parse(std::vector<const wchar_t*> words) {
    // 99 can't be mistaken for a parsed verb or server set, and NoWait begins as true so that a
    // success without the option must clear it.
    RemoteArguments out = {99, 99, true};
    const bool ok = ParseRemoteArguments(words.data(), words.size(), &out);
    if (!ok) {
        // Untouched after a failure.
        EXPECT_EQ(out.Verb, 99u);
        EXPECT_EQ(out.Servers, 99u);
        return {false, 0, 0, false};
    }
    return {true, out.Verb, out.Servers, out.NoWait};
}

TEST(RemoteRules, WordsOfTheCommandLine) {
    // A command or server may stand bare or behind one "/" or "--", in any ASCII case. The no-wait
    // option needs its prefix and may come before or after the server, but not before the command.
    // No words at all is a valid call that asks for no command.
    const struct {
        std::vector<const wchar_t*> words;
        Parsed want;
    } cases[] = {
        {{}, {true, RemoteNone, kRemoteBoth, false}},
        {{L"start"}, {true, RemoteStart, kRemoteBoth, false}},
        {{L"STOP", L"MySQL"}, {true, RemoteStop, kRemoteMySQL, false}},
        {{L"/restart", L"apache"}, {true, RemoteRestart, kRemoteApache, false}},
        {{L"--status"}, {true, RemoteStatus, kRemoteBoth, false}},
        {{L"Exit"}, {true, RemoteExit, kRemoteBoth, false}},
        {{L"start", L"--no-wait"}, {true, RemoteStart, kRemoteBoth, true}},
        {{L"start", L"/NO-WAIT", L"--apache"}, {true, RemoteStart, kRemoteApache, true}},
        {{L"stop", L"/mysql", L"--no-wait"}, {true, RemoteStop, kRemoteMySQL, true}},
        // Usage errors.
        {{L"begin"}, {false, 0, 0, false}},
        {{L"apache"}, {false, 0, 0, false}},  // the command comes first
        {{L"--no-wait", L"start"}, {false, 0, 0, false}},
        {{L"start", L"apache", L"mysql"}, {false, 0, 0, false}},  // one server or both
        {{L"start", L"apache", L"apache"}, {false, 0, 0, false}},
        {{L"start", L"--no-wait", L"--no-wait"}, {false, 0, 0, false}},
        {{L"start", L"no-wait"}, {false, 0, 0, false}},  // an option keeps its prefix
        {{L"start", L"httpd"}, {false, 0, 0, false}},
        {{L"---start"}, {false, 0, 0, false}},  // one prefix only
        {{L"//stop"}, {false, 0, 0, false}},
        {{L"-stop"}, {false, 0, 0, false}},
        {{L""}, {false, 0, 0, false}},
        {{L"start", L""}, {false, 0, 0, false}},
        {{L"st\u0130rt"}, {false, 0, 0, false}},  // only A-Z fold
        {{nullptr}, {false, 0, 0, false}},
        {{L"start", nullptr}, {false, 0, 0, false}},
    };
    for (const auto& c : cases) {
        const Parsed got = Parse(c.words);
        std::string label;
        // Words can be null here, and building a string from a null pointer would crash the test
        // before the failure is reported.
        for (const wchar_t* w : c.words) label += (w ? std::string(w, w + wcslen(w)) : "(null)") + " ";
        EXPECT_EQ(got.ok, c.want.ok) << label;
        // After a failure the fields are placeholders, and a mismatch in ok has already been
        // reported.
        if (!got.ok || !c.want.ok) continue;
        EXPECT_EQ(got.verb, c.want.verb) << label;
        EXPECT_EQ(got.servers, c.want.servers) << label;
        EXPECT_EQ(got.noWait, c.want.noWait) << label;
    }
}

TEST(RemoteRules, OnlyWholeRecordsOfThisVersionAreTaken) {
    // The size is checked twice, as a field of the record and as the count of bytes received, and
    // both must equal the size of the structure.
    const RemoteRequest good = {sizeof(RemoteRequest), kRemoteVersion, RemoteStart, kRemoteBoth, 0};
    EXPECT_TRUE(IsValidRemoteRequest(good, sizeof good));
    EXPECT_FALSE(IsValidRemoteRequest(good, sizeof good - 1));
    EXPECT_FALSE(IsValidRemoteRequest(good, sizeof good + 1));
    // Each row breaks one field and keeps the others valid, so a refusal can be put down to that
    // field. The byte count passed below is right for all of them.
    const struct {
        RemoteRequest request;
    } bad[] = {
        {{sizeof(RemoteRequest) + 4, kRemoteVersion, RemoteStart, kRemoteBoth, 0}},
        {{sizeof(RemoteRequest), kRemoteVersion + 1, RemoteStart, kRemoteBoth, 0}},
        {{sizeof(RemoteRequest), kRemoteVersion, RemoteNone, kRemoteBoth, 0}},
        {{sizeof(RemoteRequest), kRemoteVersion, RemoteExit + 1, kRemoteBoth, 0}},
        {{sizeof(RemoteRequest), kRemoteVersion, RemoteStop, 0, 0}},
        {{sizeof(RemoteRequest), kRemoteVersion, RemoteStop, 4, 0}},
        {{sizeof(RemoteRequest), kRemoteVersion, RemoteStop, kRemoteApache, 2}},
    };
    for (const auto& c : bad) EXPECT_FALSE(IsValidRemoteRequest(c.request, sizeof c.request));

    RemoteAnswer answer = {sizeof(RemoteAnswer), kRemoteVersion, kRemoteFailed, {}};
    EXPECT_TRUE(IsValidRemoteAnswer(answer, sizeof answer));
    EXPECT_FALSE(IsValidRemoteAnswer(answer, sizeof answer - 2));
    // One field at a time again: the exit code is spoiled first, then set back to a valid one so
    // that only the unterminated text can cause the last refusal.
    answer.ExitCode = 4;
    EXPECT_FALSE(IsValidRemoteAnswer(answer, sizeof answer));
    answer.ExitCode = kRemoteNotAllRunning;
    for (wchar_t& c : answer.Text) c = L'x';  // no NUL: never read past the record
    EXPECT_FALSE(IsValidRemoteAnswer(answer, sizeof answer));
}

// Hands back both results, the text and whether it fitted, because a caller must not open a pipe
// when fit is 0.
std::wstring PipeName(size_t capacity, unsigned long session, const wchar_t* sid, int* fit) {
    std::vector<wchar_t> out(capacity + 2, L'#');
    *fit = ComposeRemotePipeName(out.data(), capacity, session, sid);
    EXPECT_EQ(out[capacity], L'#');
    return std::wstring(out.data());
}

TEST(RemoteRules, PipeNameHoldsTheSessionAndTheUser) {
    int fit = 0;
    EXPECT_EQ(PipeName(260, 1, L"S-1-5-21-1-2-3-1000", &fit), L"\\\\.\\pipe\\ZORBL_Remote_1_S-1-5-21-1-2-3-1000");
    EXPECT_EQ(fit, 1);
    // The full name takes 43 units and the NUL. A shortened one could match another user's name,
    // so the buffer is left empty.
    EXPECT_EQ(PipeName(30, 1, L"S-1-5-21-1-2-3-1000", &fit), L"");  // never a cut name
    EXPECT_EQ(fit, 0);
    EXPECT_EQ(PipeName(260, 1, L"", &fit), L"");  // no user, no channel
    EXPECT_EQ(fit, 0);
    EXPECT_EQ(PipeName(260, 1, nullptr, &fit), L"");
}

// The list is taken as a pointer and a count, and an empty vector has to give an empty string.
std::wstring Ports(size_t capacity, std::vector<unsigned long> ports) {
    std::vector<wchar_t> out(capacity + 2, L'#');
    FormatPortList(out.data(), capacity, ports.data(), ports.size());
    EXPECT_EQ(out[capacity], L'#');
    return std::wstring(out.data());
}

TEST(RemoteRules, PortListEachPortOnceAndNeverACutNumber) {
    EXPECT_EQ(Ports(64, {}), L"");
    EXPECT_EQ(Ports(64, {80}), L"80");
    EXPECT_EQ(Ports(64, {80, 443}), L"80, 443");
    EXPECT_EQ(Ports(64, {80, 443, 80, 8080}), L"80, 443, 8080");
    // "80, 443" is 7 units, so capacity 8 just holds it with the NUL. At 7 the second port is
    // dropped along with its separator.
    EXPECT_EQ(Ports(8, {80, 443, 8080}), L"80, 443");
    EXPECT_EQ(Ports(7, {80, 443}), L"80");
}

std::wstring Line(size_t capacity, const wchar_t* notice, const wchar_t* name) {
    std::vector<wchar_t> out(capacity + 2, L'#');
    NoticeLineOf(out.data(), capacity, notice, name);
    EXPECT_EQ(out[capacity], L'#');
    return std::wstring(out.data());
}

// The part begins at the line that starts with the server's name and runs to the end of the
// notice. That is why asking for Apache also brings the MySQL lines joined after it, while asking
// for MySQL leaves out what came before.
TEST(RemoteRules, NoticeLineIsTheServersOwnPartOnOneLine) {
    EXPECT_EQ(Line(256, L"Apache 未启动：端口 80 已被 httpd.exe（PID 1234）占用", L"Apache"),
              L"Apache 未启动：端口 80 已被 httpd.exe（PID 1234）占用");
    EXPECT_EQ(Line(256, L"MySQL 启动失败（代码 1）\nBind failed\n端口 3306 已被其他程序占用", L"MySQL"),
              L"MySQL 启动失败（代码 1） Bind failed 端口 3306 已被其他程序占用");
    // Joined to another server's notice: only its own part.
    EXPECT_EQ(Line(256, L"Apache 启动失败（代码 1）\nAH00072\nMySQL 启动失败（代码 1）\nx", L"MySQL"),
              L"MySQL 启动失败（代码 1） x");
    EXPECT_EQ(Line(256, L"Apache 启动失败（代码 1）\nAH00072\nMySQL 启动失败（代码 1）\nx", L"Apache"),
              L"Apache 启动失败（代码 1） AH00072 MySQL 启动失败（代码 1） x");
    // The name stands nowhere at a line start, so there is no part to return.
    EXPECT_EQ(Line(256, L"未能生成 etc\\my.ini.template", L"MySQL"), L"");
    EXPECT_EQ(Line(10, L"MySQL 启动失败（代码 1）", L"MySQL"), L"MySQL 启动失");
    EXPECT_EQ(Line(256, nullptr, L"MySQL"), L"");
}

TEST(RemoteRules, StatusCodeZeroOnlyWhenEveryServerAskedRuns) {
    // The arguments are the servers asked about, then those running.
    EXPECT_EQ(StatusExitCode(2, 2), kRemoteHolds);
    EXPECT_EQ(StatusExitCode(1, 1), kRemoteHolds);
    EXPECT_EQ(StatusExitCode(2, 1), kRemoteNotAllRunning);
    EXPECT_EQ(StatusExitCode(2, 0), kRemoteNotAllRunning);
    EXPECT_EQ(StatusExitCode(0, 0), kRemoteNotAllRunning);  // nothing configured runs
}

std::wstring Flat(size_t capacity, const wchar_t* text) {
    std::vector<wchar_t> out(capacity + 2, L'#');
    FlattenLines(out.data(), capacity, text);
    EXPECT_EQ(out[capacity], L'#');
    return std::wstring(out.data());
}

TEST(RemoteRules, BoxTextOnOneLine) {
    // A run of line breaks becomes one space, and breaks at the start or the end leave none.
    EXPECT_EQ(Flat(128, L"启动 Apache 失败。\n\nCODE: 2 - 系统找不到指定的文件。\r\n"),
              L"启动 Apache 失败。 CODE: 2 - 系统找不到指定的文件。");
    EXPECT_EQ(Flat(128, L"\nab"), L"ab");
    // The space is written before the next character proves not to fit, so a cut text may end in
    // one.
    EXPECT_EQ(Flat(4, L"ab\ncd"), L"ab ");
    EXPECT_EQ(Flat(128, nullptr), L"");
}

TEST(RemoteRules, LinesEndInALineFeedWithinTheCapacity) {
    // Zeroed because appending starts at the end of the string already there.
    wchar_t out[12] = {};
    AppendRemoteLine(out, 12, L"Apache");
    AppendRemoteLine(out, 12, L"MySQL");
    // The first line takes 7 of the 11 units, so the second loses its last letter and its line
    // feed.
    EXPECT_EQ(std::wstring(out), L"Apache\nMySQ");
}

}  // namespace
