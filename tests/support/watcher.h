// One watcher thread for the test's own windows, while the test's thread sits in a modal loop
// (MessageBoxW, TrackPopupMenu, DialogBoxParamW): it reads and answers the boxes and dialogs
// (#32770) and hands each popup menu (#32768) to the test. Stops and joins in its destructor.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/win.h"

namespace fixture {

// A box or dialog as the watcher saw it.
struct SeenBox {
    std::wstring caption;
    std::wstring text;  // the box's message text (empty for a dialog)
    DWORD seenAt = 0;  // GetTickCount() when the watcher first saw it
};

class UiWatcher {
public:
    struct Handlers {
        // The button that every new box or dialog gets, after it is recorded, unless onDialog takes
        // it. 0: boxes and dialogs are left alone (neither recorded nor answered).
        int answer = IDOK;
        // Called with each new box or dialog after it is recorded; true when it drove and closed it
        // itself (then it is not answered). Null: every one is answered.
        std::function<bool(HWND)> onDialog;
        // Called with each popup menu of the process; it must close the menu (choose or dismiss)
        // and may go on with checks while the chosen command runs. The watcher then waits for the
        // menu to be gone before it looks again. Null: menus are left alone.
        std::function<void(HWND)> onMenu;
        // Menus are handed over only as many as ExpectMenu() announced, and between them the thread
        // waits on an event instead of looking, so that it takes and gives nothing while a test
        // counts its objects.
        bool paced = false;
    };

    // Answers every box and dialog with this button.
    explicit UiWatcher(int answer = IDOK);
    // Hands every menu to onMenu and leaves boxes alone.
    explicit UiWatcher(std::function<void(HWND)> onMenu);
    explicit UiWatcher(Handlers handlers);
    ~UiWatcher();
    UiWatcher(const UiWatcher&) = delete;
    UiWatcher& operator=(const UiWatcher&) = delete;

    std::vector<SeenBox> Seen();  // the boxes and dialogs so far, in order
    int MenusSeen() const;  // the menus handed to onMenu so far
    // With paced handlers: one more menu is about to open.
    void ExpectMenu();

private:
    static DWORD WINAPI Run(void* self);
    void LookForBoxes(std::vector<HWND>* known);
    bool LookForMenu();

    Handlers handlers_;
    HANDLE wake_ = nullptr;
    HANDLE thread_ = nullptr;
    volatile LONG stop_ = 0;
    volatile LONG expected_ = 0;
    volatile LONG menus_ = 0;
    CRITICAL_SECTION lock_;
    std::vector<SeenBox> seen_;
};

}  // namespace fixture
