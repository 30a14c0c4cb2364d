// The program's entry point: single instance, start-up, message loop.
#include "platform/win.h"
#include "shell/main_window.h"
#include "shell/runtime_state.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
    ZeroMemory(&RuntimeState, sizeof(RuntimeState));
    RuntimeState.Instance = instance;

    HANDLE mutex = CreateMutexW(nullptr, TRUE, kMutexName);
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        // Another instance runs: end silently.
        if (mutex) CloseHandle(mutex);
        return 0;
    }

    RuntimeState.MainWindow = InitInstance();
    if (RuntimeState.MainWindow) {
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }

    if (mutex) {
        ReleaseMutex(mutex);
        CloseHandle(mutex);
    }
    return 0;
}
