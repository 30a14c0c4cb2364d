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

// The expansion's buffer, counted; refused when none is to be had.
struct Counted {
    int allocations = 0;
    size_t lastSize = 0;
    bool none = false;
};

unsigned char* Allocate(void* context, size_t bytes) {
    Counted* counted = static_cast<Counted*>(context);
    if (counted->none) return nullptr;
    counted->allocations++;
    counted->lastSize = bytes;
    return new unsigned char[bytes == 0 ? 1 : bytes];
}

void Release(void*, unsigned char* block) {
    delete[] block;
}

// What the sink was given: the pieces in order, where each lay, and which one it refuses (0:
// none).
struct Received {
    std::vector<std::string> pieces;
    std::vector<const unsigned char*> from;
    size_t refuseAt = 0;
    std::string Whole() const {
        std::string whole;
        for (const std::string& piece : pieces) whole += piece;
        return whole;
    }
};

bool Receive(void* context, const unsigned char* bytes, size_t n) {
    Received* received = static_cast<Received*>(context);
    if (received->pieces.size() + 1 == received->refuseAt) return false;
    received->pieces.emplace_back(reinterpret_cast<const char*>(bytes), n);
    received->from.push_back(bytes);
    return true;
}

// One template of which the n first bytes of file were read (all of them unless n says otherwise),
// expanded as the generation does, through a buffer of bufferBytes. Gives the TemplateExpansion.
struct Expansion {
    std::string read;  // exactly the bytes read, so that a look past them is a fault under the sanitizers
    std::vector<unsigned char> bytes;
    InstallDirBytes dir;
    TemplateText text;
    Counted counted;
    Received received;

    int Run(const std::string& file, const std::wstring& installDir, size_t n = std::string::npos,
            size_t bufferBytes = kTemplateBufferBytes) {
        read = file.substr(0, n);
        bytes.assign(read.begin(), read.end());
        MakeInstallDirBytes(installDir.c_str(), &dir);
        StartTemplateText(&text, bytes.empty() ? nullptr : bytes.data(), bytes.size());
        return ExpandTemplate(&text, dir, bufferBytes, TemplateMemory{&counted, Allocate, Release},
                              TemplateSink{&received, Receive});
    }
    // Whether the piece came straight from the template's bytes, not through the buffer.
    bool FromTemplate(size_t piece) const {
        return !bytes.empty() && received.from[piece] >= bytes.data() &&
               received.from[piece] < bytes.data() + bytes.size();
    }
};

// Gives false when the template has no output.
bool Generate(const std::string& file, const std::wstring& installDir, std::string* output,
              size_t n = std::string::npos) {
    Expansion expansion;
    const int result = expansion.Run(file, installDir, n);
    if (result == TemplateExpanded) *output = expansion.received.Whole();
    return result == TemplateExpanded;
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

std::string DirBytes(const std::wstring& dir) {
    return std::string(dir.begin(), dir.end());
}

// A template without a token needs no buffer: its text goes out as it stands. One with tokens
// takes one buffer, of the fixed size or of the longest output when that is less, and hands its
// output on a whole buffer at a time, the rest at the end; whole buffers of a run of its own
// bytes go out as they stand.
TEST(Expansion, GathersTheOutputInOneBufferOfAFixedSize) {
    Expansion plain;
    ASSERT_EQ(plain.Run(std::string(1000, 'y') + "%ZORB", L"C:\\"), TemplateExpanded);
    EXPECT_EQ(plain.received.Whole(), std::string(1000, 'y') + "%ZORB");
    EXPECT_EQ(plain.counted.allocations, 0);
    ASSERT_EQ(plain.received.pieces.size(), 1u);
    EXPECT_TRUE(plain.FromTemplate(0));

    const std::wstring dir = L"C:\\" + std::wstring(16, L'd') + L"\\";
    const std::string small = "x%ZORBL%\\" + std::string(1000, 'y');
    Expansion within;
    ASSERT_EQ(within.Run(small, dir), TemplateExpanded);
    EXPECT_EQ(within.received.Whole(), "x" + DirBytes(dir) + std::string(1000, 'y'));
    EXPECT_EQ(within.counted.allocations, 1);
    EXPECT_EQ(within.counted.lastSize, 4 * small.size() + 7);
    EXPECT_EQ(within.received.pieces.size(), 1u);

    // Many pages of tokens: the output, three times the template, goes out a buffer at a time.
    std::string dense;
    std::string expected;
    while (dense.size() < 3 * kTemplateBufferBytes) {
        dense += "%ZORBL%\\a\\";
        expected += DirBytes(dir) + "a\\";
    }
    Expansion many;
    ASSERT_EQ(many.Run(dense, dir), TemplateExpanded);
    EXPECT_EQ(many.received.Whole(), expected);
    EXPECT_EQ(many.counted.allocations, 1);
    EXPECT_EQ(many.counted.lastSize, kTemplateBufferBytes);
    ASSERT_EQ(many.received.pieces.size(),
              (expected.size() + kTemplateBufferBytes - 1) / kTemplateBufferBytes);
    for (size_t i = 0; i < many.received.pieces.size(); i++) {
        if (i + 1 < many.received.pieces.size()) {
            EXPECT_EQ(many.received.pieces[i].size(), kTemplateBufferBytes) << i;
        }
        EXPECT_FALSE(many.FromTemplate(i)) << i;
    }

    // A run longer than the buffer, between tokens: it fills the buffer that holds the folder
    // before it, then a whole buffer of it goes out as it stands, and its last bytes are gathered.
    const std::string longRun(2 * kTemplateBufferBytes, 'r');
    Expansion run;
    ASSERT_EQ(run.Run("%ZORBL%\\" + longRun + "%ZORBL%\\z", dir), TemplateExpanded);
    EXPECT_EQ(run.received.Whole(), DirBytes(dir) + longRun + DirBytes(dir) + "z");
    ASSERT_EQ(run.received.pieces.size(), 3u);
    EXPECT_EQ(run.received.pieces[0].size(), kTemplateBufferBytes);
    EXPECT_EQ(run.received.pieces[1], std::string(kTemplateBufferBytes, 'r'));
    EXPECT_TRUE(run.FromTemplate(1));
    EXPECT_EQ(run.received.pieces[2], std::string(dir.size(), 'r') + DirBytes(dir) + "z");

    // Without a buffer to be had the output is the same, each piece by itself.
    Expansion none;
    none.counted.none = true;
    ASSERT_EQ(none.Run("a%ZORBL%\\b%ZORBL%/c", dir), TemplateExpanded);
    EXPECT_EQ(none.received.Whole(), "a" + DirBytes(dir) + "b" + DirBytes(dir) + "c");
    EXPECT_EQ(none.received.pieces.size(), 5u);
}

// A template without an output is known as such before the sink has a byte when the install
// folder has no Latin-1 form, however far into the text the token lies, and when the longest
// output fits the buffer. A longer one may have handed pieces on before it is found too long.
TEST(Expansion, NoOutputIsDecidedBeforeAnyPieceWhereItCanBe) {
    const std::string farToken = std::string(3 * kTemplateBufferBytes, 'a') + "%ZORBL%\\";
    Expansion latin1;
    EXPECT_EQ(latin1.Run(farToken, L"C:\\\u4E2D\\", std::string::npos, 16), TemplateBeyondLatin1);
    EXPECT_TRUE(latin1.received.pieces.empty());
    EXPECT_EQ(latin1.counted.allocations, 0);

    const std::wstring longDir = L"C:\\" + std::wstring(100, L'd') + L"\\";
    Expansion tight;
    EXPECT_EQ(tight.Run("%ZORBL%\\%ZORBL%\\", longDir), TemplateTooLong);
    EXPECT_TRUE(tight.received.pieces.empty());

    // 4 x n + 7 beyond the buffer: the tokens pass the limit only after pieces went out.
    std::string dense(kTemplateBufferBytes, 'p');
    while (dense.size() < 2 * kTemplateBufferBytes) dense += "%ZORBL%\\";
    Expansion late;
    EXPECT_EQ(late.Run(dense, longDir, std::string::npos, 1024), TemplateTooLong);
    EXPECT_FALSE(late.received.pieces.empty());
}

// A sink that refuses a piece stops the expansion where the rest of the text begins: counted from
// there, the template has its output or has none.
TEST(Expansion, ASinkThatRefusesStopsItWhereTheRestCanBeCounted) {
    const std::wstring dir = L"C:\\" + std::wstring(100, L'd') + L"\\";
    std::string tokens;
    for (int i = 0; i < 200; i++) tokens += "%ZORBL%\\";
    // Through a buffer of 512 bytes: a piece is a whole buffer, or whole buffers of a run as it
    // stands.
    const struct {
        const char* name;
        std::string bytes;
        size_t refuseAt;  // the piece refused
        bool hasOutput;
    } cases[] = {
        {"the only piece", "ab%ZORBL%\\cd" + std::string(300, 'e'), 1, true},
        {"a run as it stands", std::string(5000, 'a') + "%ZORBL%\\b%ZORBL%\\c", 1, true},
        {"the buffer after a run", std::string(5000, 'a') + "%ZORBL%\\b%ZORBL%\\c", 2, true},
        {"a run after the buffer", "x%ZORBL%\\" + std::string(1000, 'r') + "%ZORBL%\\y", 2, true},
        // 3600 bytes, room for 14407; 2000 + 200 x 104 bytes of output.
        {"too long from where it stopped", std::string(2000, 'a') + tokens, 2, false},
    };
    for (const auto& c : cases) {
        Expansion expansion;
        expansion.received.refuseAt = c.refuseAt;
        EXPECT_EQ(expansion.Run(c.bytes, dir, std::string::npos, 512), TemplateSinkRefused) << c.name;
        EXPECT_EQ(expansion.received.pieces.size(), c.refuseAt - 1) << c.name;
        EXPECT_EQ(TemplateHasOutput(expansion.text, expansion.dir), c.hasOutput) << c.name;
        Expansion whole;
        EXPECT_EQ(whole.Run(c.bytes, dir) == TemplateExpanded, c.hasOutput) << c.name;
    }
}

// The limit follows the bytes read: 4 x 8 + 7 = 39 for the token and a backslash, whatever follows
// unread.
TEST(Expansion, TheLimitFollowsTheBytesRead) {
    std::string output;
    EXPECT_FALSE(Generate("%ZORBL%\\" + std::string(100, 'x'), L"C:\\" + std::wstring(40, L'a'), &output, 8));
    ASSERT_TRUE(
        Generate("%ZORBL%\\" + std::string(100, 'x'), L"C:\\" + std::wstring(35, L'a') + L"\\", &output, 8));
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

TEST(BufferSizes, TheReadAsksForTwoBytesMore) {
    const struct {
        uint64_t size;
        uint64_t request;
    } cases[] = {
        {0, 2},
        {1, 3},
        {1048576, 1048578},
        {kTemplateSizeLimit - 1, kTemplateSizeLimit + 1},
        // Where 32-bit arithmetic would have wrapped to a tiny buffer.
        {0xFFFFFFFFull, 0x100000001ull},
    };
    for (const auto& c : cases) EXPECT_EQ(ReadRequestBytes(c.size), c.request) << c.size;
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
