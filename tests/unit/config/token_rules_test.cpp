#include <gtest/gtest.h>

#include <string>

#include "config/token_rules.h"

namespace {

struct TokenCase {
    const char* name;
    const wchar_t* installDir;
    const wchar_t* text;
    const wchar_t* expected;
};

std::wstring Expand(const wchar_t* dir, const std::wstring& text, size_t capacity, long* length) {
    std::wstring out(capacity + 4, L'#');
    *length = ExpandTokenInto(text.c_str(), text.size(), &out[0], capacity, dir);
    return std::wstring(out.c_str());
}

const TokenCase kCases[] = {
    {"backslash after token", L"D:\\web\\", L"%ZORBL%\\apache\\bin\\apache.exe", L"D:\\web\\apache\\bin\\apache.exe"},
    {"letter consumed", L"D:\\web\\", L"%ZORBL%bin\\apache.exe", L"D:\\web\\in\\apache.exe"},
    {"slash consumed", L"D:\\web\\", L"%ZORBL%/conf", L"D:\\web\\conf"},
    {"token last", L"D:\\web\\", L"x=%ZORBL%", L"x=D:\\web\\"},
    {"token alone", L"C:\\", L"%ZORBL%", L"C:\\"},
    {"two tokens", L"D:\\w\\", L"%ZORBL%\\a %ZORBL%\\b", L"D:\\w\\a D:\\w\\b"},
    {"back to back", L"D:\\w\\", L"%ZORBL%%ZORBL%\\x", L"D:\\w\\ZORBL%\\x"},
    {"lower case is text", L"D:\\w\\", L"%zorbl%\\x", L"%zorbl%\\x"},
    {"no token", L"D:\\w\\", L"plain text", L"plain text"},
    {"empty text", L"D:\\w\\", L"", L""},
    {"dir holds the token", L"D:\\%ZORBL%\\", L"%ZORBL%\\a", L"D:\\%ZORBL%\\a"},
    {"quote consumed", L"D:\\w\\", L"\"%ZORBL%\"x", L"\"D:\\w\\x"},
    {"partial token", L"D:\\w\\", L"%ZORBL", L"%ZORBL"},
};

void PrintTo(const TokenCase& c, std::ostream* os) { *os << c.name; }

class TokenTable : public ::testing::TestWithParam<TokenCase> {};

TEST_P(TokenTable, ExpandsAsTheRuleSays) {
    const TokenCase& c = GetParam();
    long length = 0;
    std::wstring got = Expand(c.installDir, c.text, 520, &length);
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(length, static_cast<long>(wcslen(c.expected)));
    EXPECT_EQ(ExpandedTokenLength(c.text, wcslen(c.text), c.installDir), length);
}

INSTANTIATE_TEST_SUITE_P(Cases, TokenTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             for (char& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

TEST(Token, ResultLongerThanCapacityIsRefusedAndNeverWrittenPast) {
    std::wstring dir(40, L'd');
    dir += L"\\";
    std::wstring text = L"%ZORBL%\\";  // 8 units become 41
    for (size_t capacity = 1; capacity <= 42; capacity++) {
        std::wstring out(capacity + 8, L'#');
        long n = ExpandTokenInto(text.c_str(), text.size(), &out[0], capacity, dir.c_str());
        if (capacity >= 42) {
            EXPECT_EQ(n, 41) << capacity;
        } else {
            EXPECT_EQ(n, -1) << capacity;
            EXPECT_EQ(out[0], L'\0') << capacity;
        }
        for (size_t i = capacity; i < out.size(); i++) ASSERT_EQ(out[i], L'#') << "wrote past capacity " << capacity;
    }
}

TEST(Token, ExactFitUsesEveryUnit) {
    long n = 0;
    std::wstring got = Expand(L"C:\\d\\", L"%ZORBL%\\ab", 8, &n);  // 5 + 2 = 7 units and the NUL
    EXPECT_EQ(n, 7);
    EXPECT_EQ(got, L"C:\\d\\ab");
}

TEST(Token, Detection) {
    EXPECT_TRUE(HasInstallDirToken(L"a%ZORBL%", 8));
    EXPECT_FALSE(HasInstallDirToken(L"a%ZORBL", 7));
    EXPECT_FALSE(HasInstallDirToken(L"%zorbl%", 7));
}

}  // namespace
