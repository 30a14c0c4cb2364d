// Under Wine, each Windows process runs as a Linux process whose command line starts with the
// Windows path of its exe; what Windows' own calls cannot tell about another process (its CPU
// time, its private memory) is read there, in Z:\proc\<pid>\. Header-only.
#pragma once

#include <ctype.h>

#include <string>

#include "platform/win.h"
#include "support/fixture.h"

namespace bench {

inline bool ReadSmallFile(const std::wstring& path, std::string* text) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    char buffer[4096];
    DWORD got = 0;
    BOOL ok = ReadFile(file, buffer, sizeof(buffer), &got, nullptr);
    CloseHandle(file);
    if (!ok) return false;
    text->assign(buffer, got);
    return true;
}

inline bool SameAsciiFolded(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (tolower(static_cast<unsigned char>(a[i])) != tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The folder Z:\proc\<pid> of the Linux process that runs this Windows exe; empty when there is
// none (not under Wine, or not found).
inline std::wstring LinuxProcessFolder(const std::wstring& exePath) {
    const std::string wanted = fixture::Narrow(exePath);
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(L"Z:\\proc\\*", &found);
    if (search == INVALID_HANDLE_VALUE) return std::wstring();
    std::wstring result;
    do {
        if (found.cFileName[0] < L'0' || found.cFileName[0] > L'9') continue;
        const std::wstring folder = std::wstring(L"Z:\\proc\\") + found.cFileName;
        std::string commandLine;
        if (!ReadSmallFile(folder + L"\\cmdline", &commandLine)) continue;
        if (!SameAsciiFolded(commandLine.substr(0, commandLine.find('\0')), wanted)) continue;
        result = folder;
        break;
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return result;
}

}  // namespace bench
