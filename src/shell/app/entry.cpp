// The program's entry point: single instance, start-up, message loop.
#include <stdlib.h>

#include "platform/owners.h"
#include "platform/win.h"
#include "shell/app/main_window.h"
#include "shell/remote/remote_client.h"
#include "shell/remote/remote_server.h"

namespace {

int RunProgram() {
    // With words on its command line it is a script's remote control, never a second tray.
    const int remote = RunRemoteCommand();
    if (remote >= 0) return remote;
    HANDLE created = CreateMutexW(nullptr, TRUE, kMutexName);
    // An existing mutex is opened without ownership: another instance runs, so end silently.
    const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
    AutoMutex singleInstance(created, !existed);
    if (existed) return 0;

    if (HWND window = InitInstance()) {
        // The loop waits on the remote control's channel beside the messages, so that no thread
        // waits for a script's caller (under Wine even an idle pool thread keeps its stack
        // resident). A menu's or the options dialog's own loop does not wait on it: a caller
        // that connects meanwhile is answered once it has closed.
        bool running = true;
        while (running) {
            HANDLE channel = RemoteChannelEvent();
            const DWORD count = channel ? 1 : 0;
            const DWORD woke = MsgWaitForMultipleObjectsEx(count, &channel, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
            if (count != 0 && woke == WAIT_OBJECT_0) OnRemoteSignal();
            // Never a busy loop on a wait that cannot be made: then only messages wake it.
            if (woke == WAIT_FAILED) WaitMessage();
            MSG msg;
            while (running && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (msg.message == WM_QUIT) {
                    running = !QuitEndsLoop(window);
                    continue;
                }
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
    }
    ExitInstance();
    return 0;
}

}  // namespace

// The C runtime's own start-up calls this (MSVC's; mingw's when the program is linked with it).
int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    return RunProgram();
}

#if defined(__MINGW32__)
// The release program's entry under mingw-w64 (linked with -nostartfiles, CMakeLists.txt). The
// runtime's own start-up (crt2u.o) parses arguments, installs TLS callbacks and an exception
// filter, with their msvcrt imports: some 7 KB of the exe, of which the program needs nothing (it
// reads no argument and has no thread-local variable). What it needs is done here as the runtime
// does it: the pseudo-relocations (none today: they come with data imported from a DLL), msvcrt
// told that this is a GUI program (its own fatal errors then show a box), the global
// constructors, and exit(), which runs the destructors that they registered with atexit.
extern "C" void _pei386_runtime_relocator();  // libmingw32
// The runtime's own names, reserved to it: libmingw32's __main runs the global constructors once.
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
extern "C" void __main();
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
extern "C" void __cdecl __set_app_type(int);  // msvcrt
// As the runtime's start-up defines it, on msvcrt's table of the process, which exit() runs.
extern "C" int __cdecl atexit(void(__cdecl* function)(void)) {
    return _onexit(reinterpret_cast<_onexit_t>(function)) ? 0 : -1;
}
extern "C" void ZorbelStart() {
    const int kGuiApp = 2;  // msvcrt's _GUI_APP
    _pei386_runtime_relocator();
    __set_app_type(kGuiApp);
    __main();
    exit(RunProgram());
}
#endif
