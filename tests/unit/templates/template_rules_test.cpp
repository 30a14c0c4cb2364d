#include "config/template_rules.h"

#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr wchar_t kFill = static_cast<wchar_t>(0x2A2A);  // marks units that must stay untouched

std::string Bytes(const char* s, size_t n) {
    return std::string(s, n);
}

// Larger buffers for the expansion, counted.
struct Counted {
    int allocations = 0;
    size_t lastSize = 0;
};

unsigned char* Allocate(void* context, size_t bytes) {
    Counted* counted = static_cast<Counted*>(context);
    counted->allocations++;
    counted->lastSize = bytes;
    return new unsigned char[bytes == 0 ? 1 : bytes];
}

void Release(void*, unsigned char* block) {
    delete[] block;
}

// One template of which the n first bytes of file were read (all of them unless n says otherwise),
// expanded as the generation does. Gives false when it has no output.
bool Generate(const std::string& file, const std::wstring& installDir, std::string* output,
              Counted* counted = nullptr, size_t n = std::string::npos) {
    Counted local;
    if (!counted) counted = &local;
    // Exactly the bytes read, so that a look past them is a fault under the sanitizers.
    const std::string read = file.substr(0, n);
    std::vector<unsigned char> bytes(read.begin(), read.end());
    InstallDirBytes dir;
    MakeInstallDirBytes(installDir.c_str(), &dir);
    TemplateText text;
    StartTemplateText(&text, bytes.empty() ? nullptr : bytes.data(), bytes.size());
    const bool ok = ExpandTemplate(&text, dir, TemplateMemory{counted, Allocate, Release});
    if (ok) output->assign(reinterpret_cast<const char*>(TemplateOutput(text)), TemplateOutputLength(text));
    delete[] text.Output;
    return ok;
}

struct Case {
    const char* name;
    std::string bytes;
    const wchar_t* dir;
    const char* expected;  // null: no output
    size_t expectedLength;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class ExpansionTable : public ::testing::TestWithParam<Case> {};

TEST_P(ExpansionTable, GivesTheTemplateWithEveryTokenReplaced) {
    const Case& c = GetParam();
    std::string output = "<untouched>";
    const bool ok = Generate(c.bytes, c.dir, &output);
    EXPECT_EQ(ok, c.expected != nullptr);
    if (c.expected) {
        EXPECT_EQ(output, std::string(c.expected, c.expectedLength));
    }
}

#define OUTPUT_BYTES(s) s, sizeof(s) - 1

INSTANTIATE_TEST_SUITE_P(
    Cases, ExpansionTable,
    ::testing::Values(
        Case{"crlf without a token", "Listen 80\r\n\r\n", L"C:\\srv\\", OUTPUT_BYTES("Listen 80\r\n\r\n")},
        Case{"a line ending in the token loses its cr", "a %ZORBL%\r\nb", L"C:\\srv\\",
             OUTPUT_BYTES("a C:\\srv\\\nb")},
        Case{"the slash after the token is consumed", "%ZORBL%/conf", L"C:\\srv\\",
             OUTPUT_BYTES("C:\\srv\\conf")},
        Case{"the token at the very end", "root %ZORBL%", L"C:\\srv\\", OUTPUT_BYTES("root C:\\srv\\")},
        Case{"two tokens", "%ZORBL%\\a %ZORBL%\\b", L"D:\\", OUTPUT_BYTES("D:\\a D:\\b")},
        Case{"tokens right after each other", "%ZORBL%%ZORBL%%ZORBL%x", L"D:\\",
             OUTPUT_BYTES("D:\\ZORBL%D:\\")},
        Case{"a cut token is text", "%ZORBL %zorbl% %ZORBL", L"D:\\", OUTPUT_BYTES("%ZORBL %zorbl% %ZORBL")},
        Case{"a zero byte ends the text", Bytes("ab\0cd", 5), L"D:\\", OUTPUT_BYTES("ab")},
        Case{"a token before the zero byte consumes nothing more", Bytes("%ZORBL%\0x", 9), L"D:\\",
             OUTPUT_BYTES("D:\\")},
        Case{"the first byte zero", Bytes("\0abc", 4), L"D:\\", OUTPUT_BYTES("")},
        Case{"utf-16 with its byte-order mark", Bytes("\xFF\xFEL\0i\0", 6), L"D:\\",
             OUTPUT_BYTES("\xFF\xFEL")},
        Case{"empty", "", L"D:\\", OUTPUT_BYTES("")},
        Case{"high bytes keep their value", "\x01\x7F\x80\xE9\xFF %ZORBL%", L"D:\\",
             OUTPUT_BYTES("\x01\x7F\x80\xE9\xFF D:\\")},
        Case{"an install folder with e acute", "%ZORBL%\\x", L"C:\\\u00E9t\u00E9\\",
             OUTPUT_BYTES("C:\\\xE9t\xE9\\x")},
        Case{"an install folder above latin-1 and a token", "a%ZORBL%\\b", L"C:\\\u4E2D\\", nullptr, 0},
        Case{"an install folder above latin-1, no token", "a%ZORB", L"C:\\\u4E2D\\", OUTPUT_BYTES("a%ZORB")},
        Case{"an empty install folder", "[%ZORBL%\\]", L"", OUTPUT_BYTES("[]")},
        // The output may hold 4 x n + 7 bytes, n the bytes read: 39 for the token and a backslash.
        Case{"an output of 4n + 7 bytes", "%ZORBL%\\", L"C:\\aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\\",
             OUTPUT_BYTES("C:\\aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\\")},
        Case{"an output one byte longer", "%ZORBL%\\", L"C:\\aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\\", nullptr,
             0}));

#undef OUTPUT_BYTES

TEST(Expansion, EveryByteValueReachesTheOutputUnchanged) {
    std::string bytes;
    for (int b = 255; b >= 1; b--) bytes.push_back(static_cast<char>(b));
    bytes.push_back('\0');
    bytes += "tail";
    std::string output;
    ASSERT_TRUE(Generate(bytes, L"C:\\", &output));
    EXPECT_EQ(output, bytes.substr(0, 255));
}

// A template without a token needs no buffer: its output is its own bytes. One with tokens takes
// one, of half as much again as the template; an output that outgrows it moves once more, to a
// buffer of exactly its size.
TEST(Expansion, TakesABufferAtTheFirstTokenAndGrowsItOnce) {
    std::string output;
    Counted none;
    ASSERT_TRUE(Generate(std::string(1000, 'y') + "%ZORB", L"C:\\", &output, &none));
    EXPECT_EQ(output, std::string(1000, 'y') + "%ZORB");
    EXPECT_EQ(none.allocations, 0);

    const std::wstring dir = L"C:\\" + std::wstring(16, L'd') + L"\\";
    const std::string dirBytes(dir.begin(), dir.end());
    const std::string small = "x%ZORBL%\\" + std::string(1000, 'y');
    Counted within;
    ASSERT_TRUE(Generate(small, dir, &output, &within));
    EXPECT_EQ(output, "x" + dirBytes + std::string(1000, 'y'));
    EXPECT_EQ(within.allocations, 1);
    EXPECT_EQ(within.lastSize, TemplateOutputCapacity(small.size()));

    std::string dense;
    for (int i = 0; i < 40; i++) dense += "%ZORBL%\\a";
    Counted beyond;
    ASSERT_TRUE(Generate(dense, dir, &output, &beyond));
    std::string expected;
    for (int i = 0; i < 40; i++) expected += dirBytes + "a";
    EXPECT_EQ(output, expected);
    EXPECT_EQ(beyond.allocations, 2);
    EXPECT_EQ(beyond.lastSize, expected.size());

    // A first token that alone outgrows the buffer gets the exact one at once.
    Counted exact;
    ASSERT_TRUE(Generate("%ZORBL%\\ab", dir, &output, &exact));
    EXPECT_EQ(output, dirBytes + "ab");
    EXPECT_EQ(exact.allocations, 1);
    EXPECT_EQ(exact.lastSize, output.size());
}

// The limit follows the bytes read: 4 x 8 + 7 = 39 for the token and a backslash, whatever follows
// unread.
TEST(Expansion, TheLimitFollowsTheBytesRead) {
    std::string output;
    EXPECT_FALSE(
        Generate("%ZORBL%\\" + std::string(100, 'x'), L"C:\\" + std::wstring(40, L'a'), &output, nullptr, 8));
    ASSERT_TRUE(Generate("%ZORBL%\\" + std::string(100, 'x'), L"C:\\" + std::wstring(35, L'a') + L"\\",
                         &output, nullptr, 8));
    EXPECT_EQ(output, "C:\\" + std::string(35, 'a') + "\\");
}

TEST(InstallDirBytes, EachUnitAsTheByteOfItsValue) {
    InstallDirBytes dir;
    MakeInstallDirBytes(L"C:\\\u00E9\u00FF\\", &dir);
    EXPECT_TRUE(dir.Latin1);
    ASSERT_EQ(dir.Length, 6u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(dir.Bytes), dir.Length), "C:\\\xE9\xFF\\");
    for (const wchar_t* above : {L"C:\\\u0100\\", L"\uFFFF", L"C:\\\xD83D\xDE00"}) {
        MakeInstallDirBytes(above, &dir);
        EXPECT_FALSE(dir.Latin1);
    }
    MakeInstallDirBytes(L"", &dir);
    EXPECT_TRUE(dir.Latin1);
    EXPECT_EQ(dir.Length, 0u);
}

TEST(OutputName, CutAtTheLastDot) {
    const struct {
        const wchar_t* path;
        const wchar_t* expected;  // null: refused, path unchanged
    } cases[] = {
        {L"D:\\web\\etc\\site.conf.template", L"D:\\web\\etc\\site.conf"},
        {L"D:\\web\\etc\\a.b.ini.template", L"D:\\web\\etc\\a.b.ini"},
        {L"D:\\web\\etc\\SITE.CONF.TEMPLATE", L"D:\\web\\etc\\SITE.CONF"},
        {L"D:\\web.1\\etc\\.template", L"D:\\web.1\\etc\\"},
        {L"D:\\web.1\\etc\\my.template", L"D:\\web.1\\etc\\my"},
        {L"D:\\web\\etc\\noext", nullptr},
        {L"", nullptr},
    };
    for (const auto& c : cases) {
        wchar_t path[64];
        for (wchar_t& u : path) u = kFill;
        wcscpy(path, c.path);
        bool cut = CutAtLastDot(path, 64);
        EXPECT_EQ(cut, c.expected != nullptr) << c.path;
        EXPECT_EQ(std::wstring(path), c.expected ? c.expected : c.path) << c.path;
    }
}

TEST(OutputName, APathWithoutNulInItsCapacityIsLeftAlone) {
    wchar_t path[6] = {L'a', L'.', L'b', L'.', L'c', L'd'};
    EXPECT_FALSE(CutAtLastDot(path, 6));
    EXPECT_EQ(std::wstring(path, 6), L"a.b.cd");
    EXPECT_FALSE(CutAtLastDot(path, 0));
}

TEST(BufferSizes, FollowTheTemplateSize) {
    const struct {
        uint64_t size;
        uint64_t request, output;
    } cases[] = {
        {0, 2, 0},
        {1, 3, 1},
        {1048576, 1048578, 1572864},
        {kTemplateSizeLimit - 1, kTemplateSizeLimit + 1, kTemplateSizeLimit + kTemplateSizeLimit / 2 - 2},
        // Where 32-bit arithmetic would have wrapped to a tiny buffer.
        {0xFFFFFFFFull, 0x100000001ull, 0x17FFFFFFEull},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReadRequestBytes(c.size), c.request) << c.size;
        EXPECT_EQ(TemplateOutputCapacity(c.size), c.output) << c.size;
    }
}

TEST(BufferSizes, TemplatesOf512MiBAndMoreAreRefused) {
    EXPECT_TRUE(TemplateSizeAllowed(0));
    EXPECT_TRUE(TemplateSizeAllowed(1048576));
    EXPECT_TRUE(TemplateSizeAllowed(512ull * 1024 * 1024 - 1));
    EXPECT_FALSE(TemplateSizeAllowed(512ull * 1024 * 1024));
    EXPECT_FALSE(TemplateSizeAllowed(0xFFFFFFFFull));
    EXPECT_FALSE(TemplateSizeAllowed(0x100000000ull + 10));  // 4 GiB and more: not its low part
}

TEST(BufferSizes, AllocationSizeRefusesWhatTheProcessCannotAddress) {
    size_t got = 7;
    EXPECT_TRUE(ToAllocationSize(0, &got));
    EXPECT_EQ(got, 0u);
    EXPECT_TRUE(ToAllocationSize(0xFFFFFFFFull, &got));
    EXPECT_EQ(got, static_cast<size_t>(0xFFFFFFFFull));
    got = 7;
    bool fits = ToAllocationSize(0x100000000ull, &got);
    EXPECT_EQ(fits, sizeof(size_t) > 4);
    if (!fits) {
        EXPECT_EQ(got, 7u);  // untouched on refusal
    }
}

}  // namespace
