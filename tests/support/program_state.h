// For tests that play the program in-process: its two global records as wWinMain leaves them
// before anything is loaded. Header-only, for test programs that link the program's libraries.
#pragma once

#include <string>

#include "app/runtime_state.h"
#include "config/settings.h"

namespace fixture {

// Copies value into a 260-unit field of the records, cut to 259 units.
inline void SetText(wchar_t* field, const std::wstring& value) {
    lstrcpynW(field, value.c_str(), static_cast<int>(kTextCapacity));
}

// Both records all zero, the test exe as the instance, and the install folder given (with its
// trailing backslash; empty leaves it empty).
inline void ResetProgramState(const std::wstring& installDir = std::wstring()) {
    ZeroMemory(&RuntimeState, sizeof(RuntimeState));
    ZeroMemory(&Settings, sizeof(Settings));
    RuntimeState.Instance = GetModuleHandleW(nullptr);
    SetText(RuntimeState.InstallDir, installDir);
}

}  // namespace fixture
