// A temporary install folder for the real program: a copy of zorbel.exe (built beside the tests)
// under the name given, its options.ini, and a working folder elsewhere to start it from, so that
// only its own path can lead it to options.ini. Both folders go with the owner.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/fixture.h"

namespace fixture {

class InstallFolder {
public:
    explicit InstallFolder(const wchar_t* hint = L"bundle", const std::wstring& exeName = L"zorbel.exe");

    const std::wstring& Dir() const { return dir_.Path(); }  // with its trailing backslash
    const std::wstring& Exe() const { return exe_; }
    const std::wstring& WorkDir() const { return work_.Path(); }
    std::wstring Ini() const { return dir_.Path() + L"options.ini"; }
    bool Copied() const { return copied_; }  // whether the copy of zorbel.exe is there

    // Writes options.ini in UTF-16LE, as the program keeps it: "[ZORBL]\r\n", the Language key
    // (none for null: the program then speaks the UI language of the test's prefix) and body. The
    // tests that read the program's texts in Chinese keep the default, which pins it whatever the
    // machine's locale.
    ::testing::AssertionResult WriteOptions(const std::wstring& body,
                                            const wchar_t* language = L"zh-CN") const;
    // A key of [ZORBL] as the profile functions read it, "<missing>" when it is not there.
    std::wstring Option(const wchar_t* key) const;
    // The command line that starts the copy: its quoted path.
    std::wstring CommandLine() const { return L"\"" + exe_ + L"\""; }

private:
    TempDir dir_;
    TempDir work_{L"work"};
    std::wstring exe_;
    bool copied_ = false;
};

}  // namespace fixture
