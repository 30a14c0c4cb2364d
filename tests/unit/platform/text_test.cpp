/*
 * Checks the small text helpers: bounded copy and append, length and search, comparison that folds
 * ASCII letters, and decimal formatting. Capacities count the NUL, and a return of 0 from the
 * writing helpers means that the text did not fit. The tests are independent of one another; those
 * that write keep marked cells past the capacity to show an overrun.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/text.h"

TEST(Text, CopyAndAppendAreBoundedAndTellWhetherItFit) {
    wchar_t buf[6];
    // The buffer has six cells but the calls are told of five, so this mark must survive.
    buf[5] = L'#';
    EXPECT_EQ(CopyText(buf, 5, L"abcd"), 1);
    EXPECT_STREQ(buf, L"abcd");
    // "abcd" and its NUL fill the five cells, so nothing can be added and the text stays as it
    // was.
    EXPECT_EQ(AppendText(buf, 5, L"e"), 0);
    EXPECT_STREQ(buf, L"abcd");
    // Unlike a number, a copied text is cut to what fits: four units and the NUL, with 0 returned
    // to tell of the loss.
    EXPECT_EQ(CopyText(buf, 5, L"abcdefgh"), 0);
    EXPECT_STREQ(buf, L"abcd");
    EXPECT_EQ(buf[5], L'#');
    EXPECT_EQ(CopyText(buf, 0, L"x"), 0);
}

TEST(Text, LengthAndSearch) {
    EXPECT_EQ(TextLength(L"abc", 10), 3u);
    // The second argument bounds the search for the NUL, so the result is 2 although the text is
    // longer.
    EXPECT_EQ(TextLength(L"abc", 2), 2u);
    EXPECT_EQ(FindLastOf(L"D:\\Web\\Kit\\tool.exe", L'\\'), 10);
    EXPECT_EQ(FindLastOf(L"tool.exe", L'\\'), -1);
    EXPECT_EQ(FoldAsciiCase(L'Q'), L'q');
    EXPECT_EQ(FoldAsciiCase(L'\u00C9'), L'\u00C9');
}

TEST(Text, FoldedEqualityFoldsOnlyAsciiLetters) {
    const struct {
        const wchar_t* a;
        const wchar_t* b;
        int same;
    } cases[] = {
        {L"C:\\Web\\zorbel.exe", L"c:\\web\\ZORBEL.EXE", 1},
        {L"C:\\Web\\zorbel.exe", L"C:\\Web\\zorbel.exe", 1},
        {L"", L"", 1},
        {L"C:\\Web\\zorbel.exe", L"C:\\Web\\zorbel.ex", 0},
        {L"C:\\Web\\zorbel.ex", L"C:\\Web\\zorbel.exe", 0},
        {L"C:\\Web\\zorbel.exe", L"C:\\Web2\\zorbel.exe", 0},
        {L"C:\\Web\\zorbel.exe", L"C:/Web/zorbel.exe", 0},  // no normalisation of separators
        {L"C:\\\u00c4\\z.exe", L"C:\\\u00e4\\z.exe", 0},  // A-Z only: no locale folding
        {L"C:\\\u00c4\\Z.exe", L"c:\\\u00c4\\z.EXE", 1},
        {L"C:\\[\\z.exe", L"C:\\{\\z.exe", 0},  // '[' and '{' are 32 apart but are not letters
        {L"C:\\@\\z.exe", L"C:\\`\\z.exe", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EqualsFoldingAscii(c.a, c.b), c.same);
        // Compared both ways round, so that a shorter text is tried on either side.
        EXPECT_EQ(EqualsFoldingAscii(c.b, c.a), c.same);
    }
}

TEST(Text, FoldedPrefixStopsAtTheTextsEnd) {
    // The prefix is 23 units long; the text goes on with ".exe", which must not matter.
    EXPECT_EQ(StartsWithFoldingAscii(L"c:\\SRV\\Apache\\bin\\httpd.exe", L"C:\\srv\\apache\\bin\\httpd", 23), 1);
    EXPECT_EQ(StartsWithFoldingAscii(L"C:\\srv", L"C:\\srv\\apache", 13), 0);  // shorter text
    EXPECT_EQ(StartsWithFoldingAscii(L"anything", L"", 0), 1);
}

// A number that does not fit leaves an empty string, since a cut one would read as another number.
// 4294967295 has ten digits and so needs eleven cells.
TEST(Text, UnsignedDecimalFitsWholeOrNotAtAll) {
    const struct {
        unsigned long value;
        size_t capacity;
        int fits;
        const wchar_t* text;
    } cases[] = {
        {0, 2, 1, L"0"},
        {7, 2, 1, L"7"},
        {10, 3, 1, L"10"},
        {508, 12, 1, L"508"},
        {65535, 6, 1, L"65535"},
        {123456, 7, 1, L"123456"},
        {4294967295ul, 11, 1, L"4294967295"},  // the largest process id or code
        {0, 1, 0, L""},  // no room but for the NUL
        {10, 2, 0, L""},
        {123456, 5, 0, L""},  // never cut to its first digits
        {4294967295ul, 10, 0, L""},
    };
    for (const auto& c : cases) {
        std::wstring out(c.capacity + 4, L'#');
        EXPECT_EQ(FormatUnsigned(&out[0], c.capacity, c.value), c.fits) << c.value << " in " << c.capacity;
        EXPECT_EQ(std::wstring(out.c_str()), c.text) << c.value << " in " << c.capacity;
        for (size_t i = c.capacity; i < out.size(); i++) EXPECT_EQ(out[i], L'#') << "wrote past the capacity";
    }
    // With a capacity of 0 there is no room even for the NUL, so the cell must stay untouched.
    wchar_t untouched = L'#';
    EXPECT_EQ(FormatUnsigned(&untouched, 0, 5), 0);
    EXPECT_EQ(untouched, L'#');
}
