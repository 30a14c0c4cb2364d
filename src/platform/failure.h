// What an operation of src/servers/ and src/config/ returns when it can fail: unsigned long, 0
// when every step went well, else the Windows error code of the step that failed, so that a
// failure is never 0 and the caller (the shell) can show it. A yes/no answer is a bool.
#pragma once

#include "platform/win.h"

// The thread's last error, read right after the call that failed; ERROR_GEN_FAILURE when that
// call set none.
inline DWORD LastFailure() {
    DWORD code = GetLastError();
    return code != NO_ERROR ? code : ERROR_GEN_FAILURE;
}
