// A hidden window of the test's own thread, made as the program makes its main window: a class
// of its own with the given window procedure, a tool window without size. The window and its
// class go with the owner.
#pragma once

#include <string>

#include "platform/win.h"

namespace fixture {

class TestWindow {
public:
    explicit TestWindow(const wchar_t* className, WNDPROC procedure = DefWindowProcW);
    ~TestWindow();
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    HWND Get() const { return window_; }  // null when it could not be made

private:
    std::wstring className_;
    HWND window_ = nullptr;
};

}  // namespace fixture
