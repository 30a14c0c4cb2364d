// For in-process tests of the shell: the program's hidden window (its own class and window
// procedure) with the command worker running, and a command run through them as the menu runs
// it, while this thread pumps messages the way the message loop does. Header-only, for test
// programs that link the shell.
#pragma once

#include "servers/watch.h"
#include "shell/app/main_window.h"
#include "shell/commands/command_queue.h"
#include "support/program_servers.h"

namespace fixture {

// Handles every message of this thread for up to timeoutMs, or until done() is true (checked
// after each round of messages). Gives whether done() became true.
template <typename Done>
bool PumpUntil(Done done, DWORD timeoutMs) {
    const DWORD began = GetTickCount();
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // Kept for the test to see.
                PostQuitMessage(static_cast<int>(msg.wParam));
                return done();
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (done()) return true;
        if (GetTickCount() - began >= timeoutMs) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
}

// Pumps until no command runs or waits, and the last one's messages have been handled.
inline bool PumpUntilCommandsDone(DWORD timeoutMs) {
    const bool done = PumpUntil([] { return !CurrentActivity().Busy; }, timeoutMs);
    PumpUntil([] { return false; }, 50);
    return done;
}

class ProgramWindow {
public:
    ProgramWindow() {
        window_ = CreateMainWindow();
        SetServerEventWindow(window_, WM_SERVEREVENT);
        started_ = window_ && StartCommandWorker(window_, WM_WORKEREVENT);
    }
    ~ProgramWindow() {
        StopCommandWorker();
        SetServerEventWindow(nullptr, 0);
        if (IsWindow(window_)) DestroyWindow(window_);
        UnregisterClassW(kWindowClassName, GetModuleHandleW(nullptr));
        // The quit that the window's end posts belongs to this window only.
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    ProgramWindow(const ProgramWindow&) = delete;
    ProgramWindow& operator=(const ProgramWindow&) = delete;

    HWND Get() const { return window_; }
    bool Started() const { return started_; }

    // Queues the command with the settings as they stand and pumps until it is done.
    bool Run(Command command, DWORD timeoutMs = 120000) {
        return QueueCommand(command, Settings) && PumpUntilCommandsDone(timeoutMs);
    }

private:
    HWND window_ = nullptr;
    bool started_ = false;
};

}  // namespace fixture
