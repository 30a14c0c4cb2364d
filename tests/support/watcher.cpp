/*
 * A thread polls the process for boxes and menus and runs the handlers itself, so they must be
 * ready to be called off the test's thread. Seen boxes are shared under the lock, while the
 * counters and the stop flag are read and changed by interlocked calls. In paced mode ExpectMenu
 * must come before the menu opens, or the thread may stay asleep on its event.
 */
#include "support/watcher.h"

#include "support/fixture.h"

namespace fixture {

namespace {

const wchar_t kBoxClass[] = L"#32770";
const wchar_t kMenuClass[] = L"#32768";
const DWORD kLookEveryMs = 30;
const DWORD kMenuCloseMs = 20000;
const DWORD kPacedWaitMs = 1000;  // between announced menus: how often boxes are looked for

}  // namespace

UiWatcher::UiWatcher(int answer) : UiWatcher(Handlers{answer, nullptr, nullptr, false}) {}

UiWatcher::UiWatcher(std::function<void(HWND)> onMenu)
    : UiWatcher(Handlers{0, nullptr, std::move(onMenu), false}) {}

UiWatcher::UiWatcher(Handlers handlers) : handlers_(std::move(handlers)) {
    // The lock and the event must exist before the thread starts, as Run may use them at once.
    InitializeCriticalSection(&lock_);
    wake_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    thread_ = CreateThread(nullptr, 0, Run, this, 0, nullptr);
}

UiWatcher::~UiWatcher() {
    // The flag is set before the event, so a paced wait wakes to see it. The thread is joined
    // before the handles and the lock go; a handler that never returns would block here.
    InterlockedExchange(&stop_, 1);
    if (wake_) SetEvent(wake_);
    if (thread_) {
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
    }
    if (wake_) CloseHandle(wake_);
    DeleteCriticalSection(&lock_);
}

std::vector<SeenBox> UiWatcher::Seen() {
    EnterCriticalSection(&lock_);
    std::vector<SeenBox> copy = seen_;
    LeaveCriticalSection(&lock_);
    return copy;
}

int UiWatcher::MenusSeen() const {
    // Exchanging 0 for 0 is an atomic read that leaves the value as it was.
    return static_cast<int>(InterlockedCompareExchange(const_cast<volatile LONG*>(&menus_), 0, 0));
}

void UiWatcher::ExpectMenu() {
    // Counted before the event is set, so the woken thread finds the new number. The event stays
    // set if nobody waits yet.
    InterlockedIncrement(&expected_);
    SetEvent(wake_);
}

void UiWatcher::LookForBoxes(std::vector<HWND>* known) {
    if (handlers_.answer == 0 && !handlers_.onDialog) return;
    // A handle of a box that has closed may be given to a new one.
    for (size_t i = known->size(); i > 0; i--)
        if (!IsWindow((*known)[i - 1])) known->erase(known->begin() + static_cast<long>(i - 1));
    for (HWND box : WindowsOfProcess(GetCurrentProcessId(), kBoxClass)) {
        bool seenBefore = false;
        for (HWND k : *known) seenBefore = seenBefore || k == box;
        if (seenBefore) continue;
        // Remembered before it is answered, so a box still closing at the next look is not
        // answered twice.
        known->push_back(box);
        // Texts are read before the handlers run, because those may close the box.
        SeenBox seen = {TextOf(box), BoxTextOf(box), GetTickCount()};
        EnterCriticalSection(&lock_);
        seen_.push_back(seen);
        LeaveCriticalSection(&lock_);
        if (handlers_.onDialog && handlers_.onDialog(box)) continue;
        if (handlers_.answer != 0) ClickButton(box, handlers_.answer);
    }
}

bool UiWatcher::LookForMenu() {
    std::vector<HWND> menus = WindowsOfProcess(GetCurrentProcessId(), kMenuClass);
    if (menus.empty()) return false;
    InterlockedIncrement(&menus_);
    handlers_.onMenu(menus.front());
    // Paced menus close before the next showing is announced; the others are waited for here.
    if (!handlers_.paced) WaitForNoWindowOfProcess(GetCurrentProcessId(), kMenuClass, kMenuCloseMs);
    return true;
}

DWORD WINAPI UiWatcher::Run(void* param) {
    UiWatcher* self = static_cast<UiWatcher*>(param);
    std::vector<HWND> known;
    while (!InterlockedCompareExchange(&self->stop_, 0, 0)) {
        self->LookForBoxes(&known);
        if (!self->handlers_.onMenu) {
            Sleep(kLookEveryMs);
        } else if (!self->handlers_.paced) {
            self->LookForMenu();
            Sleep(kLookEveryMs);
        } else if (self->MenusSeen() >= InterlockedCompareExchange(&self->expected_, 0, 0)) {
            WaitForSingleObject(self->wake_, kPacedWaitMs);
        } else if (!self->LookForMenu()) {
            Sleep(1);
        }
    }
    return 0;
}

}  // namespace fixture
