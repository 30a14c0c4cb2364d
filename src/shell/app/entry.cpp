// The program's entry point: single instance, start-up, message loop.
#include "platform/owners.h"
#include "platform/win.h"
#include "shell/app/main_window.h"
#include "shell/remote/remote_client.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    // With words on its command line it is a script's remote control, never a second tray.
    const int remote = RunRemoteCommand();
    if (remote >= 0) return remote;
    HANDLE created = CreateMutexW(nullptr, TRUE, kMutexName);
    // An existing mutex is opened without ownership: another instance runs, so end silently.
    const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
    AutoMutex singleInstance(created, !existed);
    if (existed) return 0;

    if (HWND window = InitInstance()) {
        MSG msg;
        for (;;) {
            const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
            if (got == -1) break;
            if (got == 0) {
                if (QuitEndsLoop(window)) break;
                continue;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    ExitInstance();
    return 0;
}
