// A thread that waits for the test process's own tray menu to open and acts on it (chooses an
// item or dismisses it), while the test's main thread is inside TrackPopupMenu.
#pragma once

#include <functional>

#include "platform/win.h"

namespace fixture {

class MenuWatcher {
public:
    // act gets the menu window and must close it (choose or dismiss); it may go on with other
    // checks afterwards, on the watcher's thread, while the chosen command runs.
    explicit MenuWatcher(std::function<void(HWND)> act);
    ~MenuWatcher();  // stops watching and joins the thread
    MenuWatcher(const MenuWatcher&) = delete;
    MenuWatcher& operator=(const MenuWatcher&) = delete;
    int MenusSeen() const { return seen_; }

private:
    static DWORD WINAPI Run(void* param);
    std::function<void(HWND)> act_;
    HANDLE thread_ = nullptr;
    volatile LONG stop_ = 0;
    volatile LONG seen_ = 0;
};

}  // namespace fixture
