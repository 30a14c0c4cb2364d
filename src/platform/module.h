// The module the program's resources are in: the exe itself (a test program carries the same
// resources in its own exe). Constant for the whole run, so any thread may use it.
#pragma once

#include "platform/win.h"

inline HINSTANCE ProgramInstance() {
    return GetModuleHandleW(nullptr);
}
