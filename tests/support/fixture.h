// Fixtures shared by the tests: temporary folders and files, the test's own windows and boxes,
// and other processes' top-level windows. Everything a fixture creates is removed by its
// destructor, also when the test fails.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win.h"

namespace fixture {

// Folder of the running test exe, with its trailing backslash (zorbel.exe and the stand-ins are
// built beside it).
std::wstring BinDir();

// A fresh folder under %TEMP% (its path ends with a backslash), removed with all its contents.
class TempDir {
public:
    explicit TempDir(const wchar_t* hint = L"t");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::wstring& Path() const { return path_; }
    std::wstring operator/(const std::wstring& name) const { return path_ + name; }

private:
    std::wstring path_;
};

// The path with the "\\?\" prefix when it is a full path on a drive, else unchanged. With it the
// platform takes every name as a file name, so that a file named COM1.template can be made, read
// and removed as a file rather than opened as the serial port.
std::wstring LiteralPath(const std::wstring& path);

// Removes a file or a folder with everything below it, device-named files included. Missing is
// fine.
void RemoveTree(const std::wstring& path);
// Creates the folder and every missing parent.
bool MakeDirs(const std::wstring& path);
bool FileExists(const std::wstring& path);
bool IsDirectory(const std::wstring& path);
// Names in a folder (its path ends with a backslash), without "." and "..", sorted.
std::vector<std::wstring> NamesIn(const std::wstring& folder);

// Whole-file bytes. ReadBytes gives false when the file cannot be read.
bool WriteBytes(const std::wstring& path, const std::string& bytes);
bool ReadBytes(const std::wstring& path, std::string* bytes);
std::string ReadBytesOr(const std::wstring& path, const std::string& otherwise = "<missing>");

// UTF-16LE with the byte-order mark, as an options.ini that round-trips any text.
bool WriteUtf16File(const std::wstring& path, const std::wstring& text);
// Decodes a UTF-16LE file (with or without BOM) or, without a BOM, an ANSI (Latin-1) file.
std::wstring ReadTextFile(const std::wstring& path);

std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& wide);  // UTF-8, for test messages

// "<what> failed with error <code> (<system text>)", for test messages.
std::string CallFailed(const char* what, DWORD code);

// A top-level window's class name and, for a box, the text of its static (id 0xFFFF).
std::wstring ClassOf(HWND window);
std::wstring TextOf(HWND window);
std::wstring BoxTextOf(HWND box);

// Visible top-level windows of a process with this class name (null class: any).
std::vector<HWND> WindowsOfProcess(DWORD pid, const wchar_t* className);
// Waits up to timeoutMs for a visible top-level window of the process with this class.
HWND WaitForWindowOfProcess(DWORD pid, const wchar_t* className, DWORD timeoutMs);
// Waits until the process has no visible window of this class (true) or the time is up.
bool WaitForNoWindowOfProcess(DWORD pid, const wchar_t* className, DWORD timeoutMs);

// Clicks a button of a box or dialog (IDOK, IDYES, ...) from any process.
void ClickButton(HWND dialog, int buttonId);

// A process started by a test; terminated (if still running) and closed by the destructor.
// Start, Wait and Kill give failures that say what went wrong (the call, its Windows error code,
// the command line), so that ASSERT_TRUE(process.Start(...)) explains itself.
class Process {
public:
    Process() = default;
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    // Starts the command line with this working folder (null: inherit).
    ::testing::AssertionResult Start(const std::wstring& commandLine, const wchar_t* workDir,
                                     DWORD flags = 0);
    // Starts exePath (a full path of any length) with the command line and working folder (with
    // its trailing backslash) through the native process call: CreateProcessW refuses an exe
    // path of 260 units or more, which a program started from a Unix shell under Wine can have.
    ::testing::AssertionResult StartLongPath(const std::wstring& exePath, const std::wstring& commandLine,
                                             const std::wstring& workDir);
    DWORD Pid() const { return info_.dwProcessId; }
    HANDLE Handle() const { return info_.hProcess; }
    // Waits for the end; success when it ended in time, with its exit code.
    ::testing::AssertionResult Wait(DWORD timeoutMs, DWORD* exitCode = nullptr);
    bool Running() const;
    // Terminates it if it still runs and waits for its end; success when it is over.
    ::testing::AssertionResult Kill();

private:
    std::string Describe() const;  // pid and command line, for messages
    PROCESS_INFORMATION info_ = {};
    std::wstring commandLine_;
};

// Sleeps in small steps until pred() holds or timeoutMs passed; gives pred()'s last value.
template <typename Pred>
bool WaitUntil(Pred pred, DWORD timeoutMs) {
    DWORD start = GetTickCount();
    for (;;) {
        if (pred()) return true;
        if (GetTickCount() - start >= timeoutMs) return pred();
        Sleep(20);
    }
}

}  // namespace fixture
