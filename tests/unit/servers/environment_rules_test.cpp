#include "servers/environment_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const wchar_t* const kParentVariables[] = {L"AP_PARENT_PID", L"MYSQLD_PARENT_PID"};

// A block from its entries: each with its NUL, and the final NUL.
std::wstring Block(const std::vector<std::wstring>& entries) {
    std::wstring block;
    for (const std::wstring& entry : entries) block += entry + L'\0';
    block += L'\0';
    return block;
}

struct EnvironmentCase {
    const char* name;
    std::vector<std::wstring> entries;
    std::vector<std::wstring> kept;
};

const EnvironmentCase kCases[] = {
    {"both removed, the rest in its order",
     {L"=C:=C:\\Web", L"AP_PARENT_PID=508", L"COMSPEC=C:\\Windows\\cmd.exe", L"MYSQLD_PARENT_PID=77",
      L"PATH=C:\\Windows"},
     {L"=C:=C:\\Web", L"COMSPEC=C:\\Windows\\cmd.exe", L"PATH=C:\\Windows"}},
    {"names compare without letter case", {L"ap_parent_pid=1", L"Mysqld_Parent_Pid=2", L"TEMP=C:\\t"}, {L"TEMP=C:\\t"}},
    {"an empty value is still the variable", {L"AP_PARENT_PID=", L"X=1"}, {L"X=1"}},
    {"longer or shorter names stay",
     {L"AP_PARENT_PIDX=1", L"AP_PARENT_PI=2", L"XAP_PARENT_PID=3", L"MYSQLD_PARENT_PID_OLD=4"},
     {L"AP_PARENT_PIDX=1", L"AP_PARENT_PI=2", L"XAP_PARENT_PID=3", L"MYSQLD_PARENT_PID_OLD=4"}},
    {"the name ends at its first '='", {L"AP_PARENT_PID==5", L"A=AP_PARENT_PID=6"}, {L"A=AP_PARENT_PID=6"}},
    {"a per-drive entry is named by its letter", {L"=AP_PARENT_PID=1", L"=D:=D:\\"}, {L"=AP_PARENT_PID=1", L"=D:=D:\\"}},
    {"an entry without '=' is its own name", {L"AP_PARENT_PID", L"JUNK"}, {L"JUNK"}},
    {"only removed entries give an empty block", {L"AP_PARENT_PID=1", L"MYSQLD_PARENT_PID=2"}, {}},
    {"an empty block stays empty", {}, {}},
    {"Chinese values pass", {L"数据=C:\\数据", L"AP_PARENT_PID=1"}, {L"数据=C:\\数据"}},
};

class EnvironmentRules : public ::testing::TestWithParam<EnvironmentCase> {};

TEST_P(EnvironmentRules, DropsTheParentVariablesAndKeepsTheRest) {
    const EnvironmentCase& c = GetParam();
    const std::wstring block = Block(c.entries);
    ASSERT_EQ(EnvironmentBlockUnits(block.c_str(), block.size() + 5), block.size());
    std::wstring expected = Block(c.kept);
    if (c.kept.empty()) expected = std::wstring(2, L'\0');  // a block without entries has two NULs
    std::vector<wchar_t> out(block.size() + 2, L'#');
    const size_t written =
        ComposeChildEnvironment(block.c_str(), block.size(), kParentVariables, 2, out.data(), out.size());
    ASSERT_EQ(written, expected.size());
    EXPECT_EQ(std::wstring(out.data(), written), expected);

    // One unit short: nothing is written.
    std::vector<wchar_t> tight(expected.size() - 1, L'#');
    EXPECT_EQ(ComposeChildEnvironment(block.c_str(), block.size(), kParentVariables, 2, tight.data(), tight.size()),
              0u);
    EXPECT_EQ(std::wstring(tight.begin(), tight.end()), std::wstring(tight.size(), L'#'));
}

INSTANTIATE_TEST_SUITE_P(Blocks, EnvironmentRules, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<EnvironmentCase>& info) {
                             std::string name;
                             for (const char* s = info.param.name; *s; s++)
                                 name += (isalnum(static_cast<unsigned char>(*s)) ? *s : '_');
                             return name;
                         });

// A block that is not ended within its units ends there: its last entry gets its NUL, and the
// block its final one, within blockUnits + 2.
TEST(EnvironmentBlock, AnUnendedBlockEndsAtItsBound) {
    const wchar_t unended[] = {L'A', L'=', L'1', 0, L'B', L'=', L'2'};
    const size_t units = EnvironmentBlockUnits(unended, 7);
    EXPECT_EQ(units, 7u);
    wchar_t out[9];
    const size_t written = ComposeChildEnvironment(unended, units, kParentVariables, 2, out, 9);
    EXPECT_EQ(std::wstring(out, written), std::wstring(L"A=1\0B=2\0\0", 9));
}

}  // namespace
