/*
 * Checks how the path that GetModuleFileName leaves in a buffer is cut down to the install folder,
 * with its closing backslash kept. Each case rebuilds the buffer and the returned count as the
 * system call could have left them, runs the cut in place, then reads the result without assuming
 * a terminator. A count of zero or one equal to the capacity means failure and must leave an empty
 * string.
 */
#include "shell/app/startup_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr size_t kCapacity = 260;

// A path of exactly `length` units in folders of ten: "C:\aaaaaaaa\...\" then file-name units.
std::wstring PathOfLength(size_t length) {
    // Folders are added while at least 8 units stay free for the file name: for 260 the loop stops
    // at 243 and 17 x's follow. The length must be 8 or more, as the unsigned subtraction would
    // wrap below that.
    std::wstring path = L"C:\\";
    while (path.size() + 10 <= length - 8) path += L"aaaaaaaaa\\";
    path.append(length - path.size(), L'x');
    return path;
}

std::wstring FolderOf(const std::wstring& path) {
    // Keeps the backslash, as the expected install folder does.
    return path.substr(0, path.rfind(L'\\') + 1);
}

TEST(StartupRules, InstallDirFromWhatGetModuleFileNameGave) {
    const std::wstring full = PathOfLength(kCapacity);  // fills the buffer with no room for the NUL
    const std::wstring oneShort = PathOfLength(kCapacity - 1);
    ASSERT_EQ(full.size(), kCapacity);
    ASSERT_EQ(oneShort.size(), kCapacity - 1);
    // In the last row 15 units end just after "tool.exe"; a search over the whole buffer would
    // find the later backslash and give "D:\Web\tool.exe\" instead.
    const struct {
        const char* name;
        std::wstring written;  // what the call left in the buffer (at most kCapacity units)
        unsigned long returned;
        int expectedResult;
        std::wstring expectedDir;
    } cases[] = {
        {"nothing returned", L"", 0, 0, L""},
        {"nothing returned, buffer left dirty", L"C:\\stale\\zorbel.exe", 0, 0, L""},
        {"result fills the buffer", full, kCapacity, 0, L""},
        {"result fills the buffer, cut and terminated", full.substr(0, kCapacity - 1), kCapacity, 0, L""},
        {"result one short of the buffer", oneShort, kCapacity - 1, 1, FolderOf(oneShort)},
        {"normal path", L"D:\\Web\\Kit\\tool.exe", 19, 1, L"D:\\Web\\Kit\\"},
        {"drive root", L"C:\\zorbel.exe", 13, 1, L"C:\\"},
        {"no backslash stays whole", L"zorbel.exe", 10, 1, L"zorbel.exe"},
        {"text after the count is not taken", L"D:\\Web\\tool.exe\\junk", 15, 1, L"D:\\Web\\"},
    };
    for (const auto& c : cases) {
        // Guards the copy below, which would otherwise run past the buffer.
        ASSERT_LE(c.written.size(), kCapacity) << c.name;
        wchar_t buffer[kCapacity];
        for (size_t i = 0; i < kCapacity; i++) buffer[i] = L'#';  // no NUL unless one is written
        c.written.copy(buffer, c.written.size());
        if (c.written.size() < kCapacity) buffer[c.written.size()] = 0;

        EXPECT_EQ(CutToInstallDir(buffer, kCapacity, c.returned), c.expectedResult) << c.name;
        // The scan is bounded because a missing NUL is one of the failures looked for; wcslen
        // would read past the array.
        size_t length = 0;
        while (length < kCapacity && buffer[length] != 0) length++;
        EXPECT_LT(length, kCapacity) << c.name << ": left unterminated";
        EXPECT_EQ(std::wstring(buffer, length), c.expectedDir) << c.name;
    }
}

}  // namespace
