// For tests that play the program in-process: its records as start-up leaves them before
// anything is loaded. Header-only, for test programs that link the program's libraries.
#pragma once

#include <string>

#include "config/install_folder.h"
#include "config/settings.h"
#include "platform/win.h"

namespace fixture {

// Copies value into a 260-unit field of the records, cut to 259 units.
inline void SetText(wchar_t* field, const std::wstring& value) {
    lstrcpynW(field, value.c_str(), static_cast<int>(kTextCapacity));
}

// The settings all zero, and the install folder given (with its trailing backslash; empty leaves
// it empty, and options.ini's path with it).
inline void ResetProgramState(const std::wstring& installDir = std::wstring()) {
    ZeroMemory(&Settings, sizeof(Settings));
    SetInstallDir(installDir.c_str());
}

}  // namespace fixture
