/*
 * Checks the two message composers, one for an error with its code and system text, the other for
 * a configuration failure with its path. Both write into a caller's buffer of a given capacity,
 * which includes the NUL, and cut what does not fit. Guard units behind that capacity reveal an
 * overrun.
 */
#include <gtest/gtest.h>

#include <string>

#include "shell/notices/error_rules.h"

namespace {

// Returns the text up to its first NUL, so the guard units checked here don't reach the
// comparison.
std::wstring Compose(const wchar_t* message, unsigned long code, const wchar_t* systemText,
                     size_t capacity = kErrorTextCapacity) {
    std::wstring out(capacity + 4, L'#');
    ComposeErrorText(&out[0], capacity, message, code, systemText);
    for (size_t i = capacity; i < out.size(); i++) EXPECT_EQ(out[i], L'#') << "wrote past the capacity";
    return std::wstring(out.c_str());
}

}  // namespace

TEST(ErrorText, Composition) {
    // Codes print as signed 32-bit decimals: 0x80070005 becomes -2147024891. A null system text
    // counts as empty, and the separator before it stays.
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
    for (const auto& c : cases) EXPECT_EQ(Compose(L"一般性错误。", c.code, c.systemText), c.expected) << c.code;
}

TEST(ErrorText, LongTextIsCutAt599) {
    std::wstring system(700, L's');
    std::wstring got = Compose(L"启动 Apache 失败。", 2, system.c_str());
    // An assertion, because the checks after it index into the text.
    ASSERT_EQ(got.size(), 599u);
    const std::wstring head = L"启动 Apache 失败。\n\nCODE: 2 - ";
    EXPECT_EQ(got.substr(0, head.size()), head);
    EXPECT_EQ(got.back(), L's');
}

TEST(ConfigMessage, PathTakesThePlaceOfPercentS) {
    const wchar_t* format = L"读取配置文件 %s 失败。\n或者没有设置 Apache 和 MySQL 的可执行文件。";
    wchar_t out[150];
    ComposeConfigMessage(out, 150, format, L"C:\\Kit\\options.ini");
    EXPECT_STREQ(out, L"读取配置文件 C:\\Kit\\options.ini 失败。\n或者没有设置 Apache 和 MySQL 的可执行文件。");
    // A path holding a per-cent sign is text, not a format.
    ComposeConfigMessage(out, 150, format, L"C:\\%s%d\\options.ini");
    // The path starts at 7, after six characters and a space.
    EXPECT_EQ(std::wstring(out).find(L"C:\\%s%d\\options.ini"), 7u);
}

TEST(ConfigMessage, LongPathCutsTheEndAt149) {
    std::wstring path(200, L'p');
    wchar_t out[151];
    out[150] = L'#';
    ComposeConfigMessage(out, 150, L"读取配置文件 %s 失败。", path.c_str());
    // Seven units of the format and 142 of the path fill the 149; the words after the path are
    // lost.
    EXPECT_EQ(std::wstring(out).size(), 149u);
    EXPECT_EQ(out[150], L'#');
}
