#include "servers/launch_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/token_rules.h"

namespace {

const wchar_t kSentinel = L'#';

// Runs the composition into a buffer with sentinels after the capacity; checks they survive.
std::wstring Compose(const std::wstring& executable, const std::wstring& arguments, const std::wstring& dir,
                     int* ok, size_t capacity = kCommandLineCapacity) {
    std::wstring buffer(capacity + 8, kSentinel);
    *ok = ComposeCommandLine(&buffer[0], capacity, executable.c_str(), arguments.c_str(), dir.c_str());
    for (size_t i = capacity; i < buffer.size(); i++)
        EXPECT_EQ(buffer[i], kSentinel) << "wrote past the capacity";
    if (!*ok) {
        for (size_t i = 0; i < capacity; i++) EXPECT_EQ(buffer[i], 0) << "refused line not zeroed at " << i;
    }
    return std::wstring(buffer.c_str());
}

// The line as it is built without any quoting: executable, space and arguments joined, each step
// cut to 259 units, then the token expanded over the whole line.
std::wstring PlainLine(const std::wstring& executable, const std::wstring& arguments,
                       const std::wstring& dir) {
    std::wstring joined = (executable + L" " + arguments).substr(0, 259);
    std::wstring out(kCommandLineCapacity, 0);
    long n = ExpandTokenInto(joined.c_str(), joined.size(), &out[0], kCommandLineCapacity, dir.c_str());
    return n < 0 ? std::wstring() : out.substr(0, static_cast<size_t>(n));
}

struct LineCase {
    const char* name;
    const wchar_t* installDir;
    const wchar_t* executable;
    const wchar_t* arguments;
    const wchar_t* expected;
};

const LineCase kCases[] = {
    {"token in executable", L"D:\\web\\", L"%ZORBL%\\apache\\bin\\httpd.exe", L"-k start",
     L"D:\\web\\apache\\bin\\httpd.exe -k start"},
    {"token in arguments", L"D:\\web\\", L"C:\\srv\\mysqld.exe", L"--defaults-file=%ZORBL%\\my.ini",
     L"C:\\srv\\mysqld.exe --defaults-file=D:\\web\\my.ini"},
    {"token at end of arguments", L"D:\\web\\", L"C:\\srv\\httpd.exe", L"-d %ZORBL%",
     L"C:\\srv\\httpd.exe -d D:\\web\\"},
    {"token consumes next unit", L"D:\\web\\", L"%ZORBL%bin\\httpd.exe", L"", L"D:\\web\\in\\httpd.exe "},
    {"empty arguments keep the space", L"D:\\web\\", L"C:\\srv\\httpd.exe", L"", L"C:\\srv\\httpd.exe "},
    {"lower-case token is text", L"D:\\web\\", L"%zorbl%\\httpd.exe", L"", L"%zorbl%\\httpd.exe "},
    {"path with space quoted", L"D:\\web\\", L"D:\\My Web\\httpd.exe", L"-k start",
     L"\"D:\\My Web\\httpd.exe\" -k start"},
    {"path with tab quoted", L"D:\\web\\", L"D:\\My\tWeb\\httpd.exe", L"-k",
     L"\"D:\\My\tWeb\\httpd.exe\" -k"},
    {"quoted with empty arguments", L"D:\\web\\", L"D:\\My Web\\httpd.exe", L"",
     L"\"D:\\My Web\\httpd.exe\" "},
    {"space from install folder quoted", L"D:\\My Web\\", L"%ZORBL%\\bin\\httpd.exe", L"-f %ZORBL%\\conf",
     L"\"D:\\My Web\\bin\\httpd.exe\" -f D:\\My Web\\conf"},
    {"blanks around the path stay outside", L"D:\\web\\", L"  D:\\My Web\\httpd.exe\t", L"-k",
     L"  \"D:\\My Web\\httpd.exe\"\t -k"},
    {"leading blank alone is no reason", L"D:\\web\\", L" C:\\srv\\httpd.exe", L"-k",
     L" C:\\srv\\httpd.exe -k"},
    {"blank executable", L"D:\\web\\", L"  ", L"-k", L"   -k"},
    {"already quoted left alone", L"D:\\web\\", L"\"D:\\My Web\\httpd.exe\"", L"-k",
     L"\"D:\\My Web\\httpd.exe\" -k"},
    {"inner quotes left alone", L"D:\\web\\", L"D:\\\"My Web\"\\httpd.exe", L"-k",
     L"D:\\\"My Web\"\\httpd.exe -k"},
    {"space only in arguments", L"D:\\web\\", L"C:\\srv\\httpd.exe", L"-f \"C:\\My Conf\\x.conf\"",
     L"C:\\srv\\httpd.exe -f \"C:\\My Conf\\x.conf\""},
    // A token that ends the executable consumes the joining space, as in the whole line.
    {"token last in executable", L"D:\\web\\", L"bin\\%ZORBL%", L"x -k", L"bin\\D:\\web\\x -k"},
    {"token last, spaced folder", L"D:\\My Web\\", L"%ZORBL%", L"apache\\httpd.exe -k",
     L"D:\\My Web\\apache\\httpd.exe -k"},
    {"token last, empty arguments", L"D:\\My Web\\", L"%ZORBL%", L"", L"D:\\My Web\\"},
    {"back-to-back tokens", L"D:\\w\\", L"%ZORBL%%ZORBL%", L"x", L"D:\\w\\ZORBL% x"},
};

void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.name;
}

class CommandLineTable : public ::testing::TestWithParam<LineCase> {};

TEST_P(CommandLineTable, Composes) {
    const LineCase& c = GetParam();
    int ok = 0;
    std::wstring got = Compose(c.executable, c.arguments, c.installDir, &ok);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(got, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandLineTable, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string n = info.param.name;
    for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
});

// Without a blank in the expanded executable the line is exactly the plain joined-and-expanded
// one; with one, it is that line with quotes around the executable's expansion and nothing else.
TEST(CommandLine, EqualsThePlainLineBesideTheQuotes) {
    const wchar_t* pieces[] = {L"", L"%ZORBL%", L"\\", L"a", L" ", L"\t", L"%ZORBL%\\", L"\"", L"x y"};
    const wchar_t* dirs[] = {L"D:\\w\\", L"D:\\My Web\\"};
    int quoted = 0;
    int plain = 0;
    for (const wchar_t* dir : dirs)
        for (const wchar_t* e1 : pieces)
            for (const wchar_t* e2 : pieces)
                for (const wchar_t* a1 : pieces)
                    for (const wchar_t* a2 : pieces) {
                        std::wstring exe = std::wstring(e1) + e2;
                        std::wstring args = std::wstring(a1) + a2;
                        int ok = 0;
                        std::wstring got = Compose(exe, args, dir, &ok);
                        ASSERT_EQ(ok, 1);
                        std::wstring want = PlainLine(exe, args, dir);
                        if (got == want) {
                            plain++;
                            continue;
                        }
                        // Quoted: the expanded executable, less the blanks around it, sits
                        // between the two quotes.
                        std::wstring expandedExe = PlainLine(exe, L"", dir);
                        ASSERT_FALSE(expandedExe.empty());
                        expandedExe.pop_back();  // the joining space
                        size_t first = expandedExe.find_first_not_of(L" \t");
                        ASSERT_NE(first, std::wstring::npos);
                        size_t last = expandedExe.find_last_not_of(L" \t") + 1;
                        std::wstring path = expandedExe.substr(first, last - first);
                        ASSERT_EQ(got, want.substr(0, first) + L"\"" + path + L"\"" + want.substr(last))
                            << "exe [" << testing::PrintToString(exe) << "] args ["
                            << testing::PrintToString(args) << "]";
                        EXPECT_NE(path.find_first_of(L" \t"), std::wstring::npos);
                        EXPECT_EQ(expandedExe.find(L'"'), std::wstring::npos);
                        quoted++;
                    }
    EXPECT_GT(quoted, 0);
    EXPECT_GT(plain, 0);
}

TEST(CommandLine, JoinedTextOver259UnitsIsRefused) {
    const std::wstring dir = L"D:\\w\\";
    const std::wstring exe(100, L'e');
    int ok = 0;
    // 100 + 1 + 158 = 259 units: fits.
    std::wstring got = Compose(exe, std::wstring(158, L'a'), dir, &ok);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(got, exe + L" " + std::wstring(158, L'a'));
    // One more unit does not.
    Compose(exe, std::wstring(159, L'a'), dir, &ok);
    EXPECT_EQ(ok, 0);
    // An executable of 259 units leaves no room for the joining space, even without arguments.
    Compose(std::wstring(259, L'e'), L"", dir, &ok);
    EXPECT_EQ(ok, 0);
    Compose(std::wstring(258, L'e'), L"", dir, &ok);
    EXPECT_EQ(ok, 1);
}

// An install folder of 100 units; five tokens in the arguments make 500 units of the line.
TEST(CommandLine, ExpandedLineOver519UnitsIsRefused) {
    const std::wstring dir = L"C:\\" + std::wstring(96, L'd') + L"\\";
    ASSERT_EQ(dir.size(), 100u);
    const std::wstring tokens = L"%ZORBL%1%ZORBL%2%ZORBL%3%ZORBL%4%ZORBL%5";
    const std::wstring exe = L"x.exe";
    int ok = 0;
    std::wstring got = Compose(exe, tokens + std::wstring(13, L'f'), dir, &ok);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(got.size(), 519u);
    EXPECT_EQ(got, exe + L" " + dir + dir + dir + dir + dir + std::wstring(13, L'f'));

    Compose(exe, tokens + std::wstring(14, L'f'), dir, &ok);
    EXPECT_EQ(ok, 0);
}

// The quotes count: a line that fits only without them is refused, never cut.
TEST(CommandLine, QuotesMustFitTheLineToo) {
    const std::wstring dir = L"C:\\" + std::wstring(96, L'd') + L"\\";
    const std::wstring tokens = L"%ZORBL%1%ZORBL%2%ZORBL%3%ZORBL%4%ZORBL%5";
    const std::wstring exe = L"D:\\My Web\\h.exe";  // 15 units
    int ok = 0;
    // 15 + 1 + 500 + 1 = 517 units, 519 with the quotes.
    std::wstring got = Compose(exe, tokens + L"f", dir, &ok);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(got, L"\"" + exe + L"\" " + dir + dir + dir + dir + dir + L"f");
    EXPECT_EQ(got.size(), 519u);
    // 518 units unquoted would fit the buffer, but not with the quotes.
    Compose(exe, tokens + L"ff", dir, &ok);
    EXPECT_EQ(ok, 0);
}

TEST(CommandLine, SmallerBufferIsNeverOverrun) {
    int ok = 0;
    Compose(L"C:\\srv\\httpd.exe", L"-k start", L"D:\\w\\", &ok, 10);
    EXPECT_EQ(ok, 0);
    std::wstring got = Compose(L"a.exe", L"-k", L"D:\\w\\", &ok, 10);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(got, L"a.exe -k");
}

}  // namespace
