/*
 * Checks the texts shown in notices and message boxes, from the plain "%s" filler up to composers
 * that weigh several parts against each other. All write into a caller's buffer whose capacity
 * counts the NUL, and the helpers put '#' units behind that capacity to catch an overrun. When
 * space is short, the simple composers cut the end, while the joined and failed-start notices give
 * up the less important part first. The expected strings therefore fix both the wording and the
 * order in which parts are sacrificed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/notices/notice_rules.h"

namespace {

// The arguments travel as an array with a count, so the composer can tell when they are used up.
std::wstring Compose(size_t capacity, const wchar_t* format, std::vector<const wchar_t*> arguments) {
    std::vector<wchar_t> out(capacity + 4, L'#');
    ComposeText(out.data(), capacity, format, arguments.data(), arguments.size());
    EXPECT_EQ(out[capacity], L'#') << "written past the capacity";
    // With capacity 0 nothing may be written, not even a NUL, so the buffer holds no string to
    // read and an empty one is returned instead.
    return capacity == 0 ? std::wstring() : std::wstring(out.data());
}

// One character outside the 16-bit range, spelled as its two UTF-16 surrogates so that a cut can
// be made to fall between them.
const std::wstring kGrinning = {static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDE00)};

std::wstring ComposeError(const wchar_t* message, unsigned long code, const wchar_t* systemText,
                     size_t capacity = kErrorTextCapacity) {
    std::wstring out(capacity + 4, L'#');
    ComposeErrorText(&out[0], capacity, message, code, systemText);
    // Looks at the whole guard area, so a write that skips the first guard unit is noticed too.
    for (size_t i = capacity; i < out.size(); i++) EXPECT_EQ(out[i], L'#') << "wrote past the capacity";
    return std::wstring(out.c_str());
}

TEST(ErrorText, Composition) {
    // The code is shown as a signed 32-bit number, so 0xFFFFFFFF reads -1 and 0x80000000 reads
    // -2147483648. A null system text gives the same empty ending as L"".
    const struct {
        unsigned long code;
        const wchar_t* systemText;
        const wchar_t* expected;
    } cases[] = {
        {5, L"Access denied.\r\n", L"一般性错误。\n\nCODE: 5 - Access denied.\r\n"},
        {0, L"Success.\r\n", L"一般性错误。\n\nCODE: 0 - Success.\r\n"},
        {0x80070005ul, L"x", L"一般性错误。\n\nCODE: -2147024891 - x"},
        {0xFFFFFFFFul, L"", L"一般性错误。\n\nCODE: -1 - "},
        {0x80000000ul, nullptr, L"一般性错误。\n\nCODE: -2147483648 - "},
        {2, nullptr, L"一般性错误。\n\nCODE: 2 - "},
    };
    for (const auto& c : cases) EXPECT_EQ(ComposeError(L"一般性错误。", c.code, c.systemText), c.expected) << c.code;
}

TEST(ErrorText, LongTextIsCutAt599) {
    std::wstring system(700, L's');
    std::wstring got = ComposeError(L"启动 Apache 失败。", 2, system.c_str());
    // Stops the test here on a wrong length, since back() below needs a text that is not empty.
    ASSERT_EQ(got.size(), 599u);
    const std::wstring head = L"启动 Apache 失败。\n\nCODE: 2 - ";
    EXPECT_EQ(got.substr(0, head.size()), head);
    EXPECT_EQ(got.back(), L's');
}

// The configuration message: string 107 with the settings path for its "%s".
TEST(ConfigMessage, PathTakesThePlaceOfPercentS) {
    const wchar_t* format = L"读取配置文件 %s 失败。\n或者没有设置 Apache 和 MySQL 的可执行文件。";
    const struct {
        const wchar_t* path;
        const wchar_t* expected;
    } cases[] = {
        {L"C:\\Kit\\options.ini", L"读取配置文件 C:\\Kit\\options.ini 失败。\n或者没有设置 Apache 和 MySQL 的可执行文件。"},
        // A path holding a per-cent sign is text, not a format.
        {L"C:\\%s%d\\options.ini", L"读取配置文件 C:\\%s%d\\options.ini 失败。\n或者没有设置 Apache 和 MySQL 的可执行文件。"},
    };
    // Comparing the whole text also shows that the words after the path survive, and that "%s%d"
    // inside the path takes no further argument.
    for (const auto& c : cases) EXPECT_EQ(Compose(150, format, {c.path}), c.expected);
}

TEST(ConfigMessage, LongPathCutsTheEndAt149) {
    const std::wstring path(200, L'p');
    // The format gives 7 units before its place and the path fills the other 142, so the closing
    // words are cut off.
    EXPECT_EQ(Compose(150, L"读取配置文件 %s 失败。", {path.c_str()}).size(), 149u);
}


TEST(NoticeText, ComposeTextFillsEachPlaceInTurnWithinTheCapacity) {
    EXPECT_EQ(Compose(128, L"Zorbel: Apache %s, MySQL %s", {L"运行中", L"已停止"}),
              L"Zorbel: Apache 运行中, MySQL 已停止");
    // The third place finds no argument left and yields nothing, while the plain text between the
    // places is kept.
    EXPECT_EQ(Compose(128, L"%s%s|%s", {L"a", L"b"}), L"ab|");  // used up: nothing
    EXPECT_EQ(Compose(128, L"100%% %s", {L"x"}), L"100% x");
    EXPECT_EQ(Compose(128, L"%d %s %", {L"x"}), L"%d x %");  // other forms stay as they are
    EXPECT_EQ(Compose(128, L"[%s]", {nullptr}), L"[]");
    // Capacity 6 means 5 units and the NUL: "ab" and "XYZ" use them up and "cd" is dropped.
    EXPECT_EQ(Compose(6, L"ab%scd", {L"XYZ"}), L"abXYZ");  // cut inside an argument
    EXPECT_EQ(Compose(1, L"abc", {}), L"");
    EXPECT_EQ(Compose(0, L"abc", {}), L"");
}

TEST(NoticeText, ExitCodesInTheFormUsersLookUp) {
    // The form changes between 65535 and 65536: up to 16 bits the code is decimal, above that it
    // is hexadecimal, padded to eight digits.
    const struct {
        unsigned long code;
        const wchar_t* text;
    } cases[] = {
        {0, L"0"},
        {3, L"3"},
        {65535, L"65535"},
        {65536, L"0x00010000"},
        {0xC0000005ul, L"0xC0000005"},
        {0xFFFFFFFFul, L"0xFFFFFFFF"},
    };
    for (const auto& c : cases) {
        wchar_t out[16];
        FormatExitCode(out, 16, c.code);
        EXPECT_EQ(std::wstring(out), c.text) << c.code;
    }
    // Both forms are cut like any other text, to four units and the NUL, so callers need 11 units
    // for a full hexadecimal code.
    wchar_t shortOut[5];
    FormatExitCode(shortOut, 5, 0xC0000005ul);
    EXPECT_EQ(std::wstring(shortOut), L"0xC0");
    FormatExitCode(shortOut, 5, 65535);
    EXPECT_EQ(std::wstring(shortOut), L"6553");
}

// The notice of a second end joins the one on screen; when both do not fit, the first keeps its
// headline (the line that names its server) and the second comes whole.
TEST(NoticeText, JoinedNoticesKeepBothServersNamed) {
    // Long enough to overflow 256 on its own: the 17-unit headline, a line feed and 240 x's make
    // 258 units before the second notice is added.
    const std::wstring longTail(240, L'x');
    // In the last row capacity 10 leaves 9 units; "MySQL" and the line feed take 6, so 3 remain
    // for the headline: "Apa". When the added text alone needs all the room, the shown one
    // vanishes together with its line feed.
    const struct {
        const char* name;
        std::wstring shown, added, expected;
        size_t capacity;
    } kCases[] = {
        {"both fit", L"Apache 意外退出（代码 1）", L"MySQL 意外退出（代码 2）",
         L"Apache 意外退出（代码 1）\nMySQL 意外退出（代码 2）", 256},
        {"the first cut to its headline", L"Apache 启动失败（代码 1）\n" + longTail, L"MySQL 启动失败（代码 3）",
         L"Apache 启动失败（代码 1）\nMySQL 启动失败（代码 3）", 256},
        {"nothing shown", L"", L"MySQL", L"MySQL", 256},
        {"the added text alone fills it", L"Apache", std::wstring(300, L'y'), std::wstring(9, L'y'), 10},
        {"the headline cut to the room left", L"Apache 1", L"MySQL", L"Apa\nMySQL", 10},
    };
    for (const auto& c : kCases) {
        // Sized to the exact capacity and filled with '#', so the text ends properly only if the
        // call wrote a NUL.
        std::vector<wchar_t> out(c.capacity, L'#');
        JoinNoticeTexts(out.data(), c.capacity, c.shown.c_str(), c.added.c_str());
        EXPECT_EQ(std::wstring(out.data()), c.expected) << c.name;
    }
}

// The notice's 255 units always hold the head and the holder line; the telling line gives way.
TEST(FailedStartNotice, TheHolderLineAlwaysFits) {
    // This head has 17 units and the holder below has 30. With two line feeds they leave 255 - 49
    // = 206 units for the telling line, the figure behind the expressions in the table.
    const std::wstring head = L"Apache 启动失败（代码 1）";
    const std::wstring holder = L"端口 80 已被 httpd.exe（PID 1234）占用";
    // The telling line of httpd on Windows when its port is taken.
    const std::wstring windowsLine =
        L"(OS 10048)Only one usage of each socket address (protocol/network address/port) is normally permitted.  : "
        L"AH00072: make_sock: could not bind to address [::]:80";
    const std::wstring longLine =
        L"[ERROR] [MY-010119] [Server] Can't open the data folder C:\\" + std::wstring(200, L'd') + L"\\ on port 3307";
    const size_t capacity = 256;
    // An empty line or holder takes its line feed with it. A telling line of 206 units stays
    // whole; one of 207 keeps 205 and ends in an ellipsis, which needs a unit of its own.
    const struct {
        const char* label;
        std::wstring line;
        std::wstring holder;
        std::wstring expected;
    } cases[] = {
        {"all fits", L"AH00015: short", holder, head + L"\nAH00015: short\n" + holder},
        {"no holder", L"AH00015: short", L"", head + L"\nAH00015: short"},
        {"no line", L"", holder, head + L"\n" + holder},
        {"neither", L"", L"", head},
        {"Windows' bind line fits whole", windowsLine, holder, head + L"\n" + windowsLine + L"\n" + holder},
        {"a longer line is cut, the holder kept", longLine, holder,
         head + L"\n" + longLine.substr(0, 255 - head.size() - 1 - holder.size() - 1 - 1) + L"\u2026\n" + holder},
        {"exactly the room", std::wstring(255 - head.size() - 1 - holder.size() - 1, L'z'), holder,
         head + L"\n" + std::wstring(255 - head.size() - 1 - holder.size() - 1, L'z') + L"\n" + holder},
        {"one unit over", std::wstring(255 - head.size() - 1 - holder.size(), L'z'), holder,
         head + L"\n" + std::wstring(255 - head.size() - 1 - holder.size() - 2, L'z') + L"\u2026\n" + holder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        wchar_t out[capacity];
        ComposeFailedStartNotice(out, capacity, head.c_str(), c.line.c_str(), c.holder.c_str());
        EXPECT_EQ(std::wstring(out), c.expected);
        // 255 units and the NUL are all the buffer can hold.
        EXPECT_LE(std::wstring(out).size(), 255u);
    }
}

TEST(FailedStartNotice, ACutNeverSplitsAPairAndAnOverlongHolderIsCutLast) {
    const std::wstring head = L"MySQL 启动失败（代码 1）";
    const size_t capacity = 64;
    // Head 16 and holder 30 leave 15 units in a notice of 64.
    const std::wstring holder = L"端口 3306 已被 mysqld.exe（PID 7）占用";
    // The room for the line is 63 - head - holder - 2; a pair across the cut is left out.
    const size_t room = capacity - 1 - head.size() - 1 - holder.size() - 1;
    // The cut must leave one unit for the ellipsis, so 14 units could stay: 13 a's and half of the
    // pair. The half is dropped as well, which makes the result one unit shorter than the room.
    std::wstring line = std::wstring(room - 2, L'a') + kGrinning + L"tail";
    wchar_t out[capacity];
    ComposeFailedStartNotice(out, capacity, head.c_str(), line.c_str(), holder.c_str());
    EXPECT_EQ(std::wstring(out), head + L"\n" + std::wstring(room - 2, L'a') + L"\u2026\n" + holder);

    // Too little room for the line: it is left out, the holder kept.
    const std::wstring longHolder(capacity - head.size() - 4, L'h');
    ComposeFailedStartNotice(out, capacity, head.c_str(), L"the reason", longHolder.c_str());
    EXPECT_EQ(std::wstring(out), head + L"\n" + longHolder);

    // The head and a holder longer than the notice: the holder is cut, nothing is written past it.
    const std::wstring hugeHolder(300, L'h');
    wchar_t guarded[capacity + 1];
    guarded[capacity] = L'#';
    ComposeFailedStartNotice(guarded, capacity, head.c_str(), L"the reason", hugeHolder.c_str());
    // 63 units less the head and its line feed leave 46 for the holder.
    EXPECT_EQ(std::wstring(guarded), head + L"\n" + std::wstring(capacity - 1 - head.size() - 1, L'h'));
    EXPECT_EQ(guarded[capacity], L'#');
}

// The places are filled in this order: server, seconds, reason. The reason is composed first, from
// the port format or the fixed event text, so rewording these strings must keep the order.
const wchar_t kFormat[] = L"%s 已运行 %s 秒，仍未就绪：%s";
const wchar_t kPortFormat[] = L"端口 %s 无人监听";
const wchar_t kNoEvent[] = L"尚未创建停止事件";

// The gap inside the readiness value picks the reason; its port number matters only to the port
// format.
std::wstring Notice(const wchar_t* server, unsigned long seconds, Readiness r, size_t capacity = 256) {
    std::wstring out(capacity + 4, L'#');
    ComposeNotReadyNotice(&out[0], capacity, kFormat, server, seconds, r, kPortFormat, kNoEvent);
    for (size_t i = capacity; i < out.size(); i++) EXPECT_EQ(out[i], L'#') << "wrote past the capacity";
    return std::wstring(out.c_str());
}

TEST(NoticeRules, NotReadyNoticeSaysWhy) {
    EXPECT_EQ(Notice(L"MySQL", 60, {ReadinessGap::PortNotListened, 3306}), L"MySQL 已运行 60 秒，仍未就绪：端口 3306 无人监听");
    EXPECT_EQ(Notice(L"Apache", 60, {ReadinessGap::NoEvent, 0}), L"Apache 已运行 60 秒，仍未就绪：尚未创建停止事件");
    // Without a gap there is nothing to report, and the empty text says so.
    EXPECT_EQ(Notice(L"MySQL", 60, {ReadinessGap::None, 0}), L"");
    // Capacity 8 keeps 7 units, and capacity 1 in the next check has room for the NUL alone.
    EXPECT_EQ(Notice(L"MySQL", 60, {ReadinessGap::PortNotListened, 3306}, 8), L"MySQL 已");
    EXPECT_EQ(Notice(L"MySQL", 60, {ReadinessGap::NoEvent, 0}, 1), L"");
}

}  // namespace
