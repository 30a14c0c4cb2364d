/*
 * Checks two pure string helpers behind a file-browsing field. MakeInstallRelativePath swaps an
 * install folder at the start of a path for the %ZORBL% token, or gives the full path when the
 * folder does not match or the token form does not fit. MakeFilterList turns a '|'-separated
 * filter string, in place, into a list of NUL-terminated strings closed by an empty one. Both are
 * run over tables of cases with marked cells behind the buffer, so that a write past the capacity
 * shows.
 */
#include "options/browse_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

namespace {

constexpr size_t kFieldCapacity = 260;  // an edit field's text: 259 units and the NUL

// "C:\" followed by a name of as many units as make the whole path pathLength units long.
std::wstring RootPath(size_t pathLength) {
    // Three units here and four in ".exe" leave pathLength - 7 for the name: 254 gives 247
    // letters. pathLength must be at least 7, and below 4 the unsigned subtraction in the loop
    // would wrap round.
    std::wstring path = L"C:\\";
    while (path.size() < pathLength - 4) path += L'a';
    return path + L".exe";
}

struct RelativeCase {
    const char* name;
    std::wstring installDir;
    std::wstring path;
    std::wstring expected;
};

// GoogleTest finds this overload by the argument's type and uses it to show a parameter; without
// it a failing case would be printed as raw bytes.
void PrintTo(const RelativeCase& c, std::ostream* os) {
    *os << c.name;
}

// Where expected equals path, the token must not be used. The limit at a drive root comes from 8
// units replacing 3: 254 - 3 + 8 = 259 just fits a field of 260 with its NUL, while 255 would give
// 260 and leave no room for it.
const RelativeCase kCases[] = {
    {"inside, other case", L"D:\\Web\\", L"d:\\web\\Apache\\bin\\apache.exe",
     L"%ZORBL%\\Apache\\bin\\apache.exe"},
    {"rest keeps its case", L"d:\\web\\", L"D:\\WEB\\MiXeD\\Bin\\HTTPD.Exe",
     L"%ZORBL%\\MiXeD\\Bin\\HTTPD.Exe"},
    {"sibling folder with the same start", L"D:\\Web\\", L"D:\\Web2\\mysqld.exe", L"D:\\Web2\\mysqld.exe"},
    {"another drive", L"D:\\Web\\", L"E:\\Web\\mysql\\bin\\mysqld.exe", L"E:\\Web\\mysql\\bin\\mysqld.exe"},
    {"the folder itself", L"D:\\Web\\", L"D:\\Web", L"D:\\Web"},
    {"path shorter than the folder", L"D:\\Web\\x\\", L"D:\\", L"D:\\"},
    {"non-ASCII letters compare exactly", L"D:\\\u00C4pps\\", L"D:\\\u00E4pps\\a.exe",
     L"D:\\\u00E4pps\\a.exe"},
    {"same non-ASCII letters", L"D:\\\u00C4pps\\", L"d:\\\u00C4PPS\\a.exe", L"%ZORBL%\\a.exe"},
    {"UNC install folder", L"\\\\srv\\share\\zb\\", L"\\\\SRV\\Share\\ZB\\bin\\x.com",
     L"%ZORBL%\\bin\\x.com"},
    {"empty install folder matches nothing", L"", L"C:\\a.exe", L"C:\\a.exe"},
    // Drive root: the token form replaces 3 units by 8.
    {"259 units at a drive root stays full", L"C:\\", RootPath(259), RootPath(259)},
    {"255 units at a drive root stays full", L"C:\\", RootPath(255), RootPath(255)},
    {"254 units at a drive root fits in 259", L"C:\\", RootPath(254), L"%ZORBL%\\" + RootPath(254).substr(3)},
};

class RelativePathTable : public ::testing::TestWithParam<RelativeCase> {};

TEST_P(RelativePathTable, GivesTheFieldText) {
    const RelativeCase& c = GetParam();
    // Eight marked cells follow the capacity that the function is told of.
    std::wstring out(kFieldCapacity + 8, L'#');
    size_t length = MakeInstallRelativePath(c.path.c_str(), c.installDir.c_str(), &out[0], kFieldCapacity);
    EXPECT_EQ(std::wstring(out.c_str()), c.expected);
    EXPECT_EQ(length, c.expected.size());
    EXPECT_LE(length, kFieldCapacity - 1);
    // Nothing written past the capacity.
    EXPECT_EQ(out.substr(kFieldCapacity), std::wstring(8, L'#'));
}

INSTANTIATE_TEST_SUITE_P(Cases, RelativePathTable, ::testing::ValuesIn(kCases));

TEST(RelativePath, TheLongestTokenFormIsExactly259Units) {
    std::wstring path = RootPath(254);
    wchar_t out[kFieldCapacity];
    ASSERT_EQ(MakeInstallRelativePath(path.c_str(), L"c:\\", out, kFieldCapacity), 259u);
    EXPECT_EQ(std::wstring(out, 8), L"%ZORBL%\\");
    // Index 259 is the last cell of the field, so the NUL takes the only place left.
    EXPECT_EQ(out[259], L'\0');
}

TEST(RelativePath, SmallBufferCutsTheFullPathAndNeverOverruns) {
    // A buffer too small for the token form falls back to the full path, cut to fit.
    wchar_t out[12];
    for (wchar_t& c : out) c = L'#';
    // The token form would need 29 units, the full path 28, and a capacity of 10 holds 9 and the
    // NUL.
    size_t length = MakeInstallRelativePath(L"D:\\Web\\Apache\\bin\\apache.exe", L"D:\\Web\\", out, 10);
    EXPECT_EQ(length, 9u);
    EXPECT_EQ(std::wstring(out), std::wstring(L"D:\\Web\\Ap"));
    EXPECT_EQ(out[10], L'#');
    EXPECT_EQ(MakeInstallRelativePath(L"D:\\Web\\a.exe", L"D:\\Web\\", out, 0), 0u);
    EXPECT_EQ(out[0], L'D');  // a zero capacity writes nothing
}

struct FilterCase {
    const char* name;
    std::wstring text;  // the string as the table holds it
    size_t capacity;
    std::wstring expected;  // the list, both closing NULs included
};

void PrintTo(const FilterCase& c, std::ostream* os) {
    *os << c.name;
}

// The explicit lengths are needed because a wstring built from a bare pointer would stop at the
// first NUL. In the cut case capacity 6 loads "a|*.a", and its last letter must give way so that
// two NULs fit: 1 + 1 + 2 + 2 = 6.
const FilterCase kFilterCases[] = {
    {"the program's filter", L"程序|*.exe;*.com|所有文件|*.*|", 64,
     std::wstring(L"程序\0*.exe;*.com\0所有文件\0*.*\0\0", 25)},
    {"no closing separator", L"a|*.a", 16, std::wstring(L"a\0*.a\0\0", 7)},
    {"empty", L"", 4, std::wstring(L"\0", 1)},
    {"cut to leave room for both NULs", L"a|*.abc|", 6, std::wstring(L"a\0*.\0\0", 6)},
    {"the smallest capacity", L"abc", 2, std::wstring(L"\0", 1)},
};

class FilterTable : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FilterTable, SeparatorsBecomeNulsAndTheListEndsWithAnEmptyString) {
    const FilterCase& c = GetParam();
    std::wstring buffer(c.capacity + 4, L'#');
    // The string as LoadStringW leaves it: cut to capacity - 1 units and its NUL.
    const size_t loaded = std::min(c.text.size(), c.capacity - 1);
    std::copy(c.text.begin(), c.text.begin() + static_cast<std::ptrdiff_t>(loaded), buffer.begin());
    buffer[loaded] = 0;
    ASSERT_TRUE(MakeFilterList(&buffer[0], c.capacity));
    // Guards the comparison below: a longer expected list would reach into the marked cells.
    ASSERT_LE(c.expected.size(), c.capacity);
    EXPECT_EQ(buffer.substr(0, c.expected.size()), c.expected);
    // Nothing written past the capacity.
    EXPECT_EQ(buffer.substr(c.capacity), std::wstring(4, L'#'));
}

INSTANTIATE_TEST_SUITE_P(Cases, FilterTable, ::testing::ValuesIn(kFilterCases));

TEST(FilterList, TooSmallACapacityLeavesTheTextAlone) {
    wchar_t text[] = L"a|b";
    // A capacity of 1 cannot hold the two closing NULs, so the call must refuse before it changes
    // a separator.
    EXPECT_FALSE(MakeFilterList(text, 1));
    EXPECT_EQ(std::wstring(text), L"a|b");
}

}  // namespace
