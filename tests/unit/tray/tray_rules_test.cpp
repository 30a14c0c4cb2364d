#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/tray_rules.h"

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
    // Nothing running gives TrayStopped, whatever is configured. Otherwise a configured server
    // that is not running gives TrayRunningSome, and the rest is TrayRunningAll. With only Apache
    // running and only MySQL configured (1, 0, 0, 1) the state is TrayRunningSome, but with
    // nothing configured (1, 0, 0, 0) it is TrayRunningAll.
    for (const auto& c : cases) {
        EXPECT_EQ(ComputeTrayState(c.a, c.m, c.ae, c.me), c.state) << c.a << c.m << c.ae << c.me;
    }
}

std::wstring Compose(size_t capacity, const wchar_t* format, std::vector<const wchar_t*> arguments) {
    std::vector<wchar_t> out(capacity + 4, L'#');
    ComposeText(out.data(), capacity, format, arguments.data(), arguments.size());
    EXPECT_EQ(out[capacity], L'#') << "written past the capacity";
    // With capacity 0 the buffer holds only marks and no NUL, so reading it as a string would run
    // off its end.
    return capacity == 0 ? std::wstring() : std::wstring(out.data());
}

TEST(TrayRules, ComposeTextFillsEachPlaceInTurnWithinTheCapacity) {
    EXPECT_EQ(Compose(128, L"Zorbel: Apache %s, MySQL %s", {L"运行中", L"已停止"}),
              L"Zorbel: Apache 运行中, MySQL 已停止");
    EXPECT_EQ(Compose(128, L"%s%s|%s", {L"a", L"b"}), L"ab|");  // used up: nothing
    EXPECT_EQ(Compose(128, L"100%% %s", {L"x"}), L"100% x");
    EXPECT_EQ(Compose(128, L"%d %s %", {L"x"}), L"%d x %");  // other forms stay as they are
    // A null argument fills its place with nothing, and the text after it still follows.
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
    // Codes up to 65535 are written in decimal and larger ones as 0x with eight upper-case hex
    // digits, so 65536 becomes 0x00010000 with its leading zeros.
    for (const auto& c : cases) {
        wchar_t out[16];
        FormatExitCode(out, 16, c.code);
        EXPECT_EQ(std::wstring(out), c.text) << c.code;
    }
    // Five units leave room for four characters, so both forms are cut to their first four.
    wchar_t shortOut[5];
    FormatExitCode(shortOut, 5, 0xC0000005ul);
    EXPECT_EQ(std::wstring(shortOut), L"0xC0");
    FormatExitCode(shortOut, 5, 65535);
    EXPECT_EQ(std::wstring(shortOut), L"6553");
}

}  // namespace
