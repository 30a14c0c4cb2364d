// The code an operation returns for a step that failed. The operations below the shell return
// 0 when all went well and a Windows error code otherwise, so a failure is never 0.
#pragma once

#include "platform/win.h"

// The thread's last error, read right after the call that failed; ERROR_GEN_FAILURE when that
// call set none.
inline DWORD LastFailure() {
    DWORD code = GetLastError();
    return code != NO_ERROR ? code : ERROR_GEN_FAILURE;
}
