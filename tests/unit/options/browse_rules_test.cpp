/*
 * Checks how a chosen program's path becomes the text of an edit field: a path inside the install
 * folder gets the %ZORBL% token in place of that folder, others stay as they are. The table runs
 * one test per case, and two further tests look at the exact length limit and at buffers that are
 * too small.
 */
#include "options/browse_rules.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

constexpr size_t kFieldCapacity = 260;  // an edit field's text: 259 units and the NUL

// "C:\" followed by a name of as many units as make the whole path pathLength units long.
std::wstring RootPath(size_t pathLength) {
    // The drive takes 3 units and ".exe" 4, so a length of 254 gets 247 letters between them.
    // Lengths under 7 still give 7 units.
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

// GoogleTest finds this by the type of its argument, so it must stay in the namespace of
// RelativeCase; failures then show the case's name.
void PrintTo(const RelativeCase& c, std::ostream* os) {
    *os << c.name;
}

// Install folders end in a backslash, which keeps D:\Web2 from matching D:\Web\. At a drive root a
// path grows by 5 units: 254 becomes 259 and fits, 255 would become 260.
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
    // The 8 units beyond the capacity passed on are a guard area that must come back unchanged.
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
    EXPECT_EQ(out[259], L'\0');
}

TEST(RelativePath, SmallBufferCutsTheFullPathAndNeverOverruns) {
    // A buffer too small for the token form falls back to the full path, cut to fit.
    wchar_t out[12];
    for (wchar_t& c : out) c = L'#';
    // The token form would need 29 units and the NUL, but 10 are allowed: 9 units of the full path
    // and the NUL.
    size_t length = MakeInstallRelativePath(L"D:\\Web\\Apache\\bin\\apache.exe", L"D:\\Web\\", out, 10);
    EXPECT_EQ(length, 9u);
    EXPECT_EQ(std::wstring(out), std::wstring(L"D:\\Web\\Ap"));
    EXPECT_EQ(out[10], L'#');
    EXPECT_EQ(MakeInstallRelativePath(L"D:\\Web\\a.exe", L"D:\\Web\\", out, 0), 0u);
    EXPECT_EQ(out[0], L'D');  // a zero capacity writes nothing
}

}  // namespace
