/*
 * Registers a window class under the given name and creates one popup of it that is never shown;
 * the destructor undoes both.
 */
#include "support/test_window.h"

namespace fixture {

TestWindow::TestWindow(const wchar_t* className, WNDPROC procedure) : className_(className) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW wc = {};
    wc.lpfnWndProc = procedure;
    wc.hInstance = instance;
    wc.lpszClassName = className_.c_str();
    RegisterClassW(&wc);
    window_ = CreateWindowExW(WS_EX_TOOLWINDOW, className_.c_str(), className_.c_str(), WS_POPUP, 0, 0, 0, 0,
                              nullptr, nullptr, instance, nullptr);
}

TestWindow::~TestWindow() {
    // The window goes first, because a class cannot be unregistered while a window of it exists.
    if (window_) DestroyWindow(window_);
    UnregisterClassW(className_.c_str(), GetModuleHandleW(nullptr));
}

}  // namespace fixture
