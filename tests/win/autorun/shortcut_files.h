// Shortcut files as the tests see them: written and read through the shell's own link object,
// so that what the program wrote is checked the way the shell will start it.
#pragma once

#include <string>

#include "platform/win.h"

namespace links {

// The current user's Startup folder (made when missing), without a trailing backslash.
std::wstring StartupFolder();
// <Startup>\Zorbel.lnk, the program's logon shortcut.
std::wstring LogonShortcutPath();
// This process's exe.
std::wstring ExePath();

struct Link {
    bool loaded = false;  // the file is a shortcut the shell can load
    std::wstring target;
    std::wstring folder;  // working folder
};
Link ReadLink(const std::wstring& path);
bool WriteLink(const std::wstring& path, const std::wstring& target, const std::wstring& folder);

// Deletes the file when the test ends, passed or failed: the Startup folder is the prefix
// user's, and a shortcut left there would start the program at every logon.
class RemoveOnExit {
public:
    explicit RemoveOnExit(std::wstring path) : path_(std::move(path)) {}
    ~RemoveOnExit() { DeleteFileW(path_.c_str()); }
    RemoveOnExit(const RemoveOnExit&) = delete;
    RemoveOnExit& operator=(const RemoveOnExit&) = delete;

private:
    std::wstring path_;
};

}  // namespace links
