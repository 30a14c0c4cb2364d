#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/tray/tray_rules.h"

namespace {

TEST(TrayRules, StateFromWhatRunsAndWhatIsConfigured) {
    // (Apache running, MySQL running, Apache configured, MySQL configured) -> state.
    const struct {
        int a, m, ae, me;
        int state;
    } cases[] = {
        {0, 0, 0, 0, TrayStopped},     {0, 0, 1, 1, TrayStopped},     {0, 0, 1, 0, TrayStopped},
        {1, 1, 1, 1, TrayRunningAll},  {1, 0, 1, 1, TrayRunningSome}, {0, 1, 1, 1, TrayRunningSome},
        {1, 0, 1, 0, TrayRunningAll},  {0, 1, 0, 1, TrayRunningAll},  {1, 0, 0, 1, TrayRunningSome},
        {1, 0, 0, 0, TrayRunningAll},  {0, 1, 1, 0, TrayRunningSome}, {1, 1, 0, 0, TrayRunningAll},
        {7, -1, 1, 1, TrayRunningAll},  // any non-zero value counts
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ComputeTrayState(c.a, c.m, c.ae, c.me), c.state) << c.a << c.m << c.ae << c.me;
    }
}

std::wstring Compose(size_t capacity, const wchar_t* format, std::vector<const wchar_t*> arguments) {
    std::vector<wchar_t> out(capacity + 4, L'#');
    ComposeText(out.data(), capacity, format, arguments.data(), arguments.size());
    EXPECT_EQ(out[capacity], L'#') << "written past the capacity";
    return capacity == 0 ? std::wstring() : std::wstring(out.data());
}

TEST(TrayRules, ComposeTextFillsEachPlaceInTurnWithinTheCapacity) {
    EXPECT_EQ(Compose(128, L"Zorbel: Apache %s, MySQL %s", {L"运行中", L"已停止"}),
              L"Zorbel: Apache 运行中, MySQL 已停止");
    EXPECT_EQ(Compose(128, L"%s%s|%s", {L"a", L"b"}), L"ab|");  // used up: nothing
    EXPECT_EQ(Compose(128, L"100%% %s", {L"x"}), L"100% x");
    EXPECT_EQ(Compose(128, L"%d %s %", {L"x"}), L"%d x %");  // other forms stay as they are
    EXPECT_EQ(Compose(128, L"[%s]", {nullptr}), L"[]");
    EXPECT_EQ(Compose(6, L"ab%scd", {L"XYZ"}), L"abXYZ");  // cut inside an argument
    EXPECT_EQ(Compose(1, L"abc", {}), L"");
    EXPECT_EQ(Compose(0, L"abc", {}), L"");
}

TEST(TrayRules, ExitCodesInTheFormUsersLookUp) {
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
    wchar_t shortOut[5];
    FormatExitCode(shortOut, 5, 0xC0000005ul);
    EXPECT_EQ(std::wstring(shortOut), L"0xC0");
    FormatExitCode(shortOut, 5, 65535);
    EXPECT_EQ(std::wstring(shortOut), L"6553");
}

// The notice of a second end joins the one on screen; when both do not fit, the first keeps its
// headline (the line that names its server) and the second comes whole.
TEST(TrayRules, JoinedNoticesKeepBothServersNamed) {
    const std::wstring longTail(240, L'x');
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
        std::vector<wchar_t> out(c.capacity, L'#');
        JoinNoticeTexts(out.data(), c.capacity, c.shown.c_str(), c.added.c_str());
        EXPECT_EQ(std::wstring(out.data()), c.expected) << c.name;
    }
}

}  // namespace
