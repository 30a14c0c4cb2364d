#include <gtest/gtest.h>

#include <string>

#include "servers/scan_rules.h"

namespace {

int Matches(const std::wstring& stored, const std::wstring& processPath) {
    return StoredPathMatches(stored.c_str(), stored.size(), processPath.c_str());
}

TEST(StoredPathMatches, Table) {
    struct {
        const wchar_t* stored;
        const wchar_t* process;
        int expected;
    } cases[] = {
        {L"C:\\srv\\apache\\bin\\httpd.exe", L"C:\\srv\\apache\\bin\\httpd.exe", 1},  // the same path
        {L"C:\\srv\\apache\\bin\\httpd", L"c:\\SRV\\Apache\\bin\\httpd.exe", 1},     // prefix, A-Z folded
        {L"c:\\srv\\apache\\bin\\httpd.exe", L"C:\\SRV\\APACHE\\BIN\\HTTPD.EXE", 1},  // folded both ways
        {L"C:\\srv\\apache\\bin\\httpd", L"C:\\srv\\apache\\bin\\httpd-helper.exe", 1},  // any process below it
        {L"C:\\srv\\", L"C:\\srv\\mysql\\bin\\mysqld.exe", 1},  // a folder is a prefix too
        {L"C:\\srv\\apache\\bin\\httpd.exe", L"C:\\srv\\apache\\bin\\httpd.ex", 0},  // stored longer
        {L"C:\\srv\\apache\\bin\\httpd.exe", L"", 0},                             // unreadable process
        {L"C:\\srv\\apache\\bin\\httpd.exe", L"D:\\srv\\apache\\bin\\httpd.exe", 0},
        {L"C:\\srv\\apache\\bin\\httpd.exe", L"C:\\srv\\mysql\\bin\\mysqld.exe", 0},
        {L"C:\\Serveur\\\u00C9t\u00E9\\httpd.exe", L"C:\\serveur\\\u00C9t\u00E9\\HTTPD.exe", 1},  // same accents
        {L"C:\\Serveur\\\u00C9t\u00E9\\httpd.exe", L"C:\\Serveur\\\u00E9t\u00E9\\httpd.exe", 0},  // É vs é
        {L"C:\\\u0410\\httpd.exe", L"C:\\\u0430\\httpd.exe", 0},  // Cyrillic А vs а
        {L"C:\\srv\\[x]\\httpd.exe", L"C:\\srv\\{x}\\httpd.exe", 0},  // [ and { are 0x20 apart, not letters
        {L"C:\\srv\\@\\httpd.exe", L"C:\\srv\\`\\httpd.exe", 0},       // @ and ` likewise
        {L"", L"C:\\srv\\apache\\bin\\httpd.exe", 0},                  // an empty stored path matches nothing
        {L"", L"", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Matches(c.stored, c.process), c.expected)
            << "stored '" << testing::PrintToString(std::wstring(c.stored)) << "' process '"
            << testing::PrintToString(std::wstring(c.process)) << "'";
    }
}

// The length handed in is what is compared: the walk takes it once, so the function never looks
// at the stored text beyond it.
TEST(StoredPathMatches, ComparesTheGivenLengthOnly) {
    const wchar_t stored[] = L"C:\\srv\\apache\\bin\\httpd.exe";
    EXPECT_EQ(StoredPathMatches(stored, 0, L"C:\\srv\\apache\\bin\\httpd.exe"), 0);
    EXPECT_EQ(StoredPathMatches(stored, 7, L"C:\\srv\\mysql\\bin\\mysqld.exe"), 1);  // "C:\srv\"
    EXPECT_EQ(StoredPathMatches(stored, 8, L"C:\\srv\\mysql\\bin\\mysqld.exe"), 0);
}

TEST(IsServerFileName, Table) {
    struct {
        const wchar_t* name;
        int expected;
    } cases[] = {
        {L"httpd.exe", 1},      // contains "httpd.exe"
        {L"APACHE.EXE", 1},     // lower-cased before the tests
        {L"mysqld.exe", 1},     // contains "mysqld"
        {L"mysqldump.exe", 1},  // contains "mysqld"
        {L"myhttpd.exe", 1},    // contains "httpd.exe"
        {L"apache2.exe", 0},    // contains none of the three
        {L"mysql.exe", 0},      // contains none of the three
        {L"httpd.exe.old", 0},  // the text from the last "." is not ".exe"
        {L"mysqld", 0},         // no "."
        // Beyond the table: the ".exe" test is exact after lower-casing A-Z only.
        {L"HTTPD.Exe", 1},
        {L"httpd.exe ", 0},
        {L"mysqld.ex", 0},
        {L"mysqld.exe.exe", 1},
        {L"xmysqld-nt.exe", 1},
        {L"httpd.\u0415XE", 0},  // Cyrillic Е does not fold to e
        {L".exe", 0},
        {L"", 0},
    };
    for (const auto& c : cases) {
        std::wstring path = std::wstring(L"C:\\srv\\Some.Dir\\bin\\") + c.name;
        EXPECT_EQ(IsServerFileName(path.c_str()), c.expected) << testing::PrintToString(path);
    }
}

// Only the file name counts: the folders above it are never tested.
TEST(IsServerFileName, LooksAtTheFileNameAfterTheLastBackslashOnly) {
    EXPECT_EQ(IsServerFileName(L"C:\\httpd.exe\\mysqld\\php.exe"), 0);
    EXPECT_EQ(IsServerFileName(L"C:\\apache.exe\\bin.exe"), 0);
    EXPECT_EQ(IsServerFileName(L"D:\\x\\y\\z\\apache.exe"), 1);
    EXPECT_EQ(IsServerFileName(L"httpd.exe"), 0);  // no backslash: an unreadable path, passed over
    EXPECT_EQ(IsServerFileName(L""), 0);
    EXPECT_EQ(IsServerFileName(L"C:\\srv\\"), 0);
}

// A file name that fills the whole buffer is still decided without overrunning it.
TEST(IsServerFileName, LongestPath) {
    std::wstring path = L"C:\\" + std::wstring(259 - 3 - 10, L'a') + L"mysqld.exe";
    ASSERT_EQ(path.size(), 259u);
    EXPECT_EQ(IsServerFileName(path.c_str()), 1);
    path[path.size() - 1] = L'x';
    EXPECT_EQ(IsServerFileName(path.c_str()), 0);
}

}  // namespace
