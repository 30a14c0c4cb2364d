#include "platform/thread_check.h"

#include "platform/win.h"

namespace {

// The thread id of each role, 0 while no thread holds it. Written by the thread that takes or
// drops the role and read by any: a plain aligned 32-bit word, read and written whole.
volatile LONG gRoleThreads[2] = {0, 0};

}  // namespace

void TakeThreadRole(ThreadRole role) {
    InterlockedExchange(&gRoleThreads[static_cast<int>(role)], static_cast<LONG>(GetCurrentThreadId()));
}

void DropThreadRole(ThreadRole role) {
    InterlockedCompareExchange(&gRoleThreads[static_cast<int>(role)], 0, static_cast<LONG>(GetCurrentThreadId()));
}

#if defined(ZORBEL_THREAD_CHECKS)
void CheckThread(ThreadRole role, const char* function) {
    const LONG owner = gRoleThreads[static_cast<int>(role)];
    if (owner == 0 || owner == static_cast<LONG>(GetCurrentThreadId())) return;
    char text[200];
    const char* name = role == ThreadRole::Window ? "the window's thread" : "the worker's thread";
    const int length = wsprintfA(text, "thread check: %.120s runs outside %s\r\n", function, name);
    OutputDebugStringA(text);
    DWORD written = 0;
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (error && error != INVALID_HANDLE_VALUE) WriteFile(error, text, static_cast<DWORD>(length), &written, nullptr);
    TerminateProcess(GetCurrentProcess(), kThreadCheckExitCode);
}
#endif
