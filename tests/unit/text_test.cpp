#include <gtest/gtest.h>

#include "platform/text.h"

TEST(Text, CopyAndAppendAreBoundedAndTellWhetherItFit) {
    wchar_t buf[6];
    buf[5] = L'#';
    EXPECT_EQ(CopyText(buf, 5, L"abcd"), 1);
    EXPECT_STREQ(buf, L"abcd");
    EXPECT_EQ(AppendText(buf, 5, L"e"), 0);
    EXPECT_STREQ(buf, L"abcd");
    // CopyText keeps the part that fits, here 4 of the 8 letters and the NUL, and reports the cut
    // with 0. FormatUnsigned differs: it leaves an empty string when the number does not fit.
    EXPECT_EQ(CopyText(buf, 5, L"abcdefgh"), 0);
    EXPECT_STREQ(buf, L"abcd");
    EXPECT_EQ(buf[5], L'#');
    EXPECT_EQ(CopyText(buf, 0, L"x"), 0);
}

TEST(Text, LengthAndSearch) {
    EXPECT_EQ(TextLength(L"abc", 10), 3u);
    EXPECT_EQ(TextLength(L"abc", 2), 2u);
    // The index counts from zero: the backslashes stand at 2, 6 and 10, and the last one wins.
    EXPECT_EQ(FindLastOf(L"D:\\Web\\Kit\\tool.exe", L'\\'), 10);
    EXPECT_EQ(FindLastOf(L"tool.exe", L'\\'), -1);
    EXPECT_EQ(FoldAsciiCase(L'Q'), L'q');
    EXPECT_EQ(FoldAsciiCase(L'\u00C9'), L'\u00C9');
}
