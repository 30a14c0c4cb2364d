// Template generation under a quota: size_limit.sh lets no file of this program grow beyond
// kLimitBytes, and a write beyond it is cut short, as on a full disk. An output that does not fit
// must leave the earlier output exactly as it was, and no temporary behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/program_state.h"
#include "config/templates.h"
#include "support/fixture.h"
#include "support/program_state.h"

using fixture::ReadBytesOr;
using fixture::WriteBytes;

namespace {

constexpr size_t kLimitBytes = 256 * 1024;  // the limit the CMake file gives size_limit.sh

// A template below the limit whose output, with every token expanded, lies above it.
std::string TemplateBeyondTheLimitOnceExpanded(size_t dirLength, size_t* expandedSize) {
    const std::string line = "Include \"%ZORBL%\\conf\\extra\\site.conf\"\r\n";
    const size_t tokenAndNext = 8;  // "%ZORBL%" and the backslash after it
    std::string text;
    *expandedSize = 0;
    while (*expandedSize <= kLimitBytes + kLimitBytes / 4) {
        text += line;
        *expandedSize += line.size() - tokenAndNext + dirLength;
    }
    return text;
}

TEST(TemplatesUnderAQuota, AnOutputBeyondTheQuotaLeavesTheEarlierOutputAndNoTemporary) {
    fixture::TempDir dir(L"quota");
    fixture::ResetProgramState(dir.Path());
    const std::wstring etc = dir.Path() + L"etc\\";
    ASSERT_TRUE(fixture::MakeDirs(etc));

    // What makes this case: a file of this program cannot grow beyond the limit.
    ASSERT_FALSE(WriteBytes(dir.Path() + L"probe", std::string(2 * kLimitBytes, 'p')))
        << "not run under its size limit (size_limit.sh)";
    EXPECT_EQ(ReadBytesOr(dir.Path() + L"probe").size(), kLimitBytes);
    ASSERT_TRUE(DeleteFileW((dir.Path() + L"probe").c_str()));

    size_t expandedSize = 0;
    const std::string big = TemplateBeyondTheLimitOnceExpanded(dir.Path().size(), &expandedSize);
    ASSERT_LT(big.size(), kLimitBytes);
    ASSERT_GT(expandedSize, kLimitBytes);
    ASSERT_LT(expandedSize, 4 * big.size());  // within the room the expansion has: it is not skipped
    const std::string earlier = "ServerRoot \"C:/earlier\"\r\nListen 80\r\n";
    ASSERT_TRUE(WriteBytes(etc + L"httpd.conf.template", big));
    ASSERT_TRUE(WriteBytes(etc + L"httpd.conf", earlier));
    ASSERT_TRUE(WriteBytes(etc + L"my.ini.template", "datadir=%ZORBL%\\data\r\n"));

    TemplateSkip skip = {};
    PrepareConfigFiles(&skip);

    const std::string after = ReadBytesOr(etc + L"httpd.conf");
    EXPECT_TRUE(after == earlier) << "the earlier output was replaced by " << after.size() << " bytes";
    std::string dirBytes;
    for (wchar_t c : dir.Path()) dirBytes.push_back(static_cast<char>(c));
    EXPECT_EQ(ReadBytesOr(etc + L"my.ini"), "datadir=" + dirBytes + "data\r\n");
    EXPECT_EQ(fixture::NamesIn(etc), (std::vector<std::wstring>{L"httpd.conf", L"httpd.conf.template",
                                                                L"my.ini", L"my.ini.template"}));
    // Reported as an output that could not be replaced.
    EXPECT_EQ(skip.Reason, TemplateSkipOutputLocked);
    EXPECT_EQ(std::wstring(skip.Name), L"httpd.conf.template");

    // An output that was not there before is not there after either.
    ASSERT_TRUE(DeleteFileW((etc + L"httpd.conf").c_str()));
    PrepareConfigFiles();
    EXPECT_FALSE(fixture::FileExists(etc + L"httpd.conf")) << "a cut output was left";
    EXPECT_EQ(fixture::NamesIn(etc),
              (std::vector<std::wstring>{L"httpd.conf.template", L"my.ini", L"my.ini.template"}));
}

// A write cut short by the quota, of a template that has no output at all: its tokens pass
// 4 x n + 7 only after the quota has stopped the writes. It is reported as too large, as it would
// be without the quota, and the earlier output stays, with no temporary behind.
TEST(TemplatesUnderAQuota, ATemplateWithoutOutputCutShortIsReportedAsTooLarge) {
    fixture::TempDir dir(L"quota");
    const std::wstring installDir = dir.Path() + std::wstring(160, L'q') + L"\\";
    ASSERT_LT(installDir.size(), 220u);
    fixture::ResetProgramState(installDir);
    const std::wstring etc = installDir + L"etc\\";
    ASSERT_TRUE(fixture::MakeDirs(etc));

    // Plain bytes, then tokens: the output passes the limit of the quota long before 4 x n + 7.
    std::string text(100 * 1024, 'p');
    size_t expanded = text.size();
    while (expanded <= 4 * text.size() + 7) {
        text += "%ZORBL%\\";
        expanded += installDir.size();
    }
    ASSERT_LT(text.size(), kLimitBytes);
    ASSERT_GT(4 * text.size() + 7, kLimitBytes);
    const std::string earlier = "earlier\r\n";
    ASSERT_TRUE(WriteBytes(etc + L"big.conf.template", text));
    ASSERT_TRUE(WriteBytes(etc + L"big.conf", earlier));

    TemplateSkip skip = {};
    PrepareConfigFiles(&skip);

    EXPECT_EQ(skip.Reason, TemplateSkipTooLarge);
    EXPECT_EQ(ReadBytesOr(etc + L"big.conf"), earlier);
    EXPECT_EQ(fixture::NamesIn(etc), (std::vector<std::wstring>{L"big.conf", L"big.conf.template"}));
}

}  // namespace
