/*
 * Prepares a folder with a copied executable and passes settings through its options.ini.
 * WriteOptions writes the section header, the optional language line and the body in one go, and
 * Option reads one key back.
 */
#include "support/install.h"

namespace fixture {

namespace {
const DWORD kOptionCapacity = 1024;  // more than any value the program writes
}

InstallFolder::InstallFolder(const wchar_t* hint, const std::wstring& exeName)
    : dir_(hint), exe_(dir_.Path() + exeName) {
    // FALSE lets the copy replace an existing file. A failure is only recorded, so check Copied()
    // before using Exe().
    copied_ = CopyFileW((BinDir() + L"zorbel.exe").c_str(), exe_.c_str(), FALSE) != 0;
}

::testing::AssertionResult InstallFolder::WriteOptions(const std::wstring& body,
                                                       const wchar_t* language) const {
    const std::wstring pin = language ? L"Language=" + std::wstring(language) + L"\r\n" : L"";
    if (WriteUtf16File(Ini(), L"[ZORBL]\r\n" + pin + body)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "options.ini could not be written in " << Narrow(Dir());
}

std::wstring InstallFolder::Option(const wchar_t* key) const {
    wchar_t value[kOptionCapacity] = {};
    GetPrivateProfileStringW(L"ZORBL", key, L"<missing>", value, kOptionCapacity, Ini().c_str());
    return value;
}

}  // namespace fixture
