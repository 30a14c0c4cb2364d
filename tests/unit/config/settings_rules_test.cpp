#include "config/settings_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr wchar_t kFill = static_cast<wchar_t>(0x2A2A);  // marks units that must stay untouched

struct ValueCase {
    const char* label;
    std::wstring value;
    std::wstring written;
};

void PrintTo(const ValueCase& c, std::ostream* os) {
    *os << c.label;
}

class ProfileValueTable : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ProfileValueTable, WrittenFormHasNoLineBreakAndKeepsItsEnclosingQuotes) {
    const ValueCase& c = GetParam();
    std::wstring out(kProfileValueCapacity + 4, kFill);
    ASSERT_EQ(ProfileValueForWrite(c.value.c_str(), &out[0], kProfileValueCapacity), 1);
    EXPECT_EQ(std::wstring(out.c_str()), c.written);
    for (size_t i = kProfileValueCapacity; i < out.size(); i++)
        EXPECT_EQ(out[i], kFill) << "written past at " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileValueTable,
    ::testing::Values(
        ValueCase{"plain", L"-k start", L"-k start"}, ValueCase{"empty", L"", L""},
        ValueCase{"quotes at both ends", L"\"%ZORBL%\\conf dir\\httpd.conf\"",
                  L"\"\"%ZORBL%\\conf dir\\httpd.conf\"\""},
        ValueCase{"quote at the start only", L"\"C:\\x y\\mysqld.exe", L"\"C:\\x y\\mysqld.exe"},
        ValueCase{"quote at the end only", L"--datadir=C:\\d\"", L"--datadir=C:\\d\""},
        ValueCase{"quotes inside", L"-f \"C:\\a b\\httpd.conf\" -k start",
                  L"-f \"C:\\a b\\httpd.conf\" -k start"},
        ValueCase{"quoted then more", L"\"a\" \"b\"", L"\"\"a\" \"b\"\""},
        ValueCase{"lone double quote", L"\"", L"\"\"\""},
        ValueCase{"two double quotes", L"\"\"", L"\"\"\"\""},
        ValueCase{"single quotes at both ends", L"'C:\\x y'", L"\"'C:\\x y'\""},
        ValueCase{"lone single quote", L"'", L"\"'\""},
        ValueCase{"different quotes at the ends", L"\"abc'", L"\"abc'"},
        ValueCase{"single then double", L"'abc\"", L"'abc\""},
        ValueCase{"cr lf removed", L"x\r\nMySQLFilename=C:\\evil\\x.exe", L"xMySQLFilename=C:\\evil\\x.exe"},
        ValueCase{"lf and cr alone removed", L"a\nb\rc\r\n[ZORBL]", L"abc[ZORBL]"},
        ValueCase{"only breaks", L"\r\n\n\r", L""},
        ValueCase{"breaks outside quotes", L"\r\n\"q\"\n", L"\"\"q\"\""},
        ValueCase{"break between quote and text", L"\"\nabc\r\"", L"\"\"abc\"\""},
        ValueCase{"other control units stay", L"a\tb\vc", L"a\tb\vc"}));

TEST(ProfileValue, The259UnitsOfAFieldAlwaysFitWithTheirQuotes) {
    std::wstring value = L"\"" + std::wstring(257, L'v') + L"\"";
    ASSERT_EQ(value.size(), kTextCapacity - 1);
    std::wstring out(kProfileValueCapacity, kFill);
    ASSERT_EQ(ProfileValueForWrite(value.c_str(), &out[0], kProfileValueCapacity), 1);
    EXPECT_EQ(std::wstring(out.c_str()), L"\"" + value + L"\"");
    EXPECT_EQ(out[kProfileValueCapacity - 1], 0);
}

TEST(ProfileValue, TooSmallARoomIsRefusedWithAnEmptyText) {
    const struct {
        const wchar_t* value;
        size_t capacity;
        int fits;
        const wchar_t* written;
    } cases[] = {
        {L"abc", 4, 1, L"abc"},     {L"abc", 3, 0, L""},
        {L"a\r\nbc", 4, 1, L"abc"}, {L"\"a\"", 6, 1, L"\"\"a\"\""},
        {L"\"a\"", 5, 0, L""},      {L"\"", 4, 1, L"\"\"\""},
        {L"\"", 3, 0, L""},         {L"", 1, 1, L""},
        {L"x", 1, 0, L""},
    };
    for (const auto& c : cases) {
        std::wstring out(c.capacity + 2, kFill);
        EXPECT_EQ(ProfileValueForWrite(c.value, &out[0], c.capacity), c.fits) << c.capacity;
        EXPECT_EQ(std::wstring(out.c_str()), c.written) << c.capacity;
        EXPECT_EQ(out[c.capacity], kFill) << "written past the room";
        EXPECT_EQ(out[c.capacity + 1], kFill);
    }
    wchar_t untouched = kFill;
    EXPECT_EQ(ProfileValueForWrite(L"x", &untouched, 0), 0);
    EXPECT_EQ(untouched, kFill);
}

}  // namespace
