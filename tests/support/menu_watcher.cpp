/*
 * Polls from a second thread for a menu window of this process, counts it and hands it to the
 * callback. The destructor raises the stop flag and joins the thread before the members go.
 */
#include "support/menu_watcher.h"

#include "support/driver.h"

namespace fixture {

namespace {
const DWORD kMenuCloseWait = 20000;
}

MenuWatcher::MenuWatcher(std::function<void(HWND)> act) : act_(std::move(act)) {
    thread_ = CreateThread(nullptr, 0, Run, this, 0, nullptr);
}

MenuWatcher::~MenuWatcher() {
    InterlockedExchange(&stop_, 1);
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
}

DWORD WINAPI MenuWatcher::Run(void* param) {
    MenuWatcher* self = static_cast<MenuWatcher*>(param);
    while (!InterlockedCompareExchange(&self->stop_, 0, 0)) {
        HWND menu = driver::MenuWindowOf(GetCurrentProcessId());
        if (menu) {
            InterlockedIncrement(&self->seen_);
            self->act_(menu);
            // Without this wait the next poll could act on the same menu again.
            driver::WaitForMenuClosed(GetCurrentProcessId(), kMenuCloseWait);
        }
        Sleep(30);
    }
    return 0;
}

}  // namespace fixture
