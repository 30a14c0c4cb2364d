#include "config/template_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr wchar_t kFill = static_cast<wchar_t>(0x2A2A);  // marks units that must stay untouched
constexpr unsigned char kFillByte = 0xA5;

std::string Bytes(const char* s, size_t n) {
    return std::string(s, n);
}

struct WidenCase {
    const char* name;
    std::string bytes;
    size_t n;  // bytes offered
    size_t capacity;
    std::wstring expected;
};

void PrintTo(const WidenCase& c, std::ostream* os) {
    *os << c.name;
}

class WidenTable : public ::testing::TestWithParam<WidenCase> {};

TEST_P(WidenTable, WidensEachByteToTheUnitOfItsValue) {
    const WidenCase& c = GetParam();
    std::wstring out(c.capacity + 4, kFill);
    size_t got =
        WidenLatin1(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.n, &out[0], c.capacity);
    EXPECT_EQ(got, c.expected.size());
    if (c.capacity > 0) {
        EXPECT_EQ(std::wstring(out.c_str()), c.expected);
        EXPECT_EQ(out[got], 0);
    }
    for (size_t i = c.capacity; i < out.size(); i++) EXPECT_EQ(out[i], kFill) << "written past at " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WidenTable,
    ::testing::Values(
        WidenCase{"plain", "Listen 80\r\n", 11, 52, L"Listen 80\r\n"},
        WidenCase{"high bytes keep their value", "\x01\x7F\x80\xE9\xFF", 5, 28, L"\x01\x7F\x80\xE9\xFF"},
        WidenCase{"utf8 bytes stay separate units", "\xEF\xBB\xBF\xC3\xA9", 5, 28, L"\xEF\xBB\xBF\xC3\xA9"},
        WidenCase{"zero byte ends the text", Bytes("ab\0cd", 5), 5, 28, L"ab"},
        WidenCase{"first byte zero", Bytes("\0abc", 4), 4, 24, L""},
        WidenCase{"utf16 bom and letter",
                  Bytes("\xFF\xFE"
                        "L\0i\0",
                        6),
                  6, 32, L"\xFF\xFEL"},
        WidenCase{"nothing read", "abc", 0, 8, L""}, WidenCase{"only n bytes count", "abcdef", 3, 20, L"abc"},
        WidenCase{"cut to capacity", "abcdef", 6, 4, L"abc"},
        WidenCase{"capacity one holds the nul", "abc", 3, 1, L""},
        WidenCase{"capacity zero writes nothing", "abc", 3, 0, L""}));

TEST(Narrow, EveryLatin1UnitBecomesTheByteOfItsValue) {
    std::wstring text;
    for (unsigned u = 1; u <= 0xFF; u++) text.push_back(static_cast<wchar_t>(u));
    std::string out(text.size() + 4, static_cast<char>(kFillByte));
    ASSERT_TRUE(CanNarrowLatin1(text.data(), text.size()));
    ASSERT_TRUE(
        NarrowLatin1(text.data(), text.size(), reinterpret_cast<unsigned char*>(&out[0]), text.size()));
    for (unsigned u = 1; u <= 0xFF; u++) EXPECT_EQ(static_cast<unsigned char>(out[u - 1]), u);
    for (size_t i = text.size(); i < out.size(); i++)
        EXPECT_EQ(static_cast<unsigned char>(out[i]), kFillByte);
}

TEST(Narrow, AUnitAboveLatin1RefusesTheWholeTextAndWritesNothing) {
    const struct {
        const char* name;
        std::wstring text;
    } cases[] = {
        {"first above", std::wstring(L"\x0100"
                                     L"abc")},
        {"last above", std::wstring(L"C:\\web\\\x4E2D")},
        {"highest unit", std::wstring(L"ab\xFFFF")},
        {"surrogate", std::wstring(L"a\xD83D\xDE00")},
    };
    for (const auto& c : cases) {
        std::string out(c.text.size() + 2, static_cast<char>(kFillByte));
        EXPECT_FALSE(CanNarrowLatin1(c.text.data(), c.text.size())) << c.name;
        EXPECT_FALSE(
            NarrowLatin1(c.text.data(), c.text.size(), reinterpret_cast<unsigned char*>(&out[0]), out.size()))
            << c.name;
        EXPECT_EQ(out, std::string(out.size(), static_cast<char>(kFillByte))) << c.name;
    }
}

TEST(Narrow, ARoomTooSmallIsRefusedAndTheEmptyTextNeedsNone) {
    const std::wstring text = L"abcd";
    std::string out(8, static_cast<char>(kFillByte));
    auto* dst = reinterpret_cast<unsigned char*>(&out[0]);
    EXPECT_FALSE(NarrowLatin1(text.data(), text.size(), dst, text.size() - 1));
    EXPECT_EQ(out, std::string(8, static_cast<char>(kFillByte)));
    EXPECT_TRUE(NarrowLatin1(text.data(), text.size(), dst, text.size()));
    EXPECT_EQ(out.substr(0, 4), "abcd");
    EXPECT_EQ(static_cast<unsigned char>(out[4]), kFillByte);
    EXPECT_TRUE(NarrowLatin1(text.data(), 0, dst, 0));
}

TEST(Narrow, WidenThenNarrowGivesBackTheBytesBeforeTheFirstZero) {
    std::string bytes;
    for (int b = 255; b >= 1; b--) bytes.push_back(static_cast<char>(b));
    bytes.push_back('\0');
    bytes += "tail";
    std::wstring wide(4 * bytes.size() + 8, kFill);
    size_t n = WidenLatin1(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &wide[0],
                           wide.size());
    ASSERT_EQ(n, 255u);
    std::string back(2 * n, '\0');
    ASSERT_TRUE(NarrowLatin1(wide.data(), n, reinterpret_cast<unsigned char*>(&back[0]), back.size()));
    EXPECT_EQ(back.substr(0, n), bytes.substr(0, 255));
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
        uint64_t request, readBuffer;
    } cases[] = {
        {0, 2, 4},
        {1, 3, 6},
        {1048576, 1048578, 2097156},
        {kTemplateSizeLimit - 1, kTemplateSizeLimit + 1, 2 * kTemplateSizeLimit + 2},
        // Where 32-bit arithmetic would have wrapped to a tiny buffer.
        {0xFFFFFFFFull, 0x100000001ull, 0x200000002ull},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReadRequestBytes(c.size), c.request) << c.size;
        EXPECT_EQ(ReadBufferBytes(c.size), c.readBuffer) << c.size;
        // The read never reaches the last two bytes, which stay zero.
        EXPECT_GE(ReadBufferBytes(c.size), ReadRequestBytes(c.size) + 2) << c.size;
    }
}

TEST(BufferSizes, WidenedAndNarrowedRoom) {
    EXPECT_EQ(WidenedCapacityUnits(0), 8u);
    EXPECT_EQ(WidenedCapacityUnits(8), 40u);
    EXPECT_EQ(WidenedCapacityUnits(1048578), 4194320u);
    EXPECT_EQ(WidenedCapacityUnits(0x40000000ull), 0x100000008ull);
    EXPECT_EQ(NarrowedBufferBytes(0), 0u);
    EXPECT_EQ(NarrowedBufferBytes(39), 78u);
    EXPECT_EQ(NarrowedBufferBytes(0x80000000ull), 0x100000000ull);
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
