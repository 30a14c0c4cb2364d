#include "servers/watch.h"

#include "platform/failure.h"

namespace {

// Serials stay positive in the message's lParam.
constexpr long kSerialMask = 0x3FFFFFFF;

// The window and message the callbacks post to, rewritten by the window's thread (set at its
// start, cleared at its end) while pool and reader threads read them: both under gEventLock.
SRWLOCK gEventLock = SRWLOCK_INIT;
HWND gEventWindow = nullptr;
UINT gEventMessage = 0;
LONG volatile gLastSerial = 0;

long NextSerial() {
    for (;;) {
        const long serial = InterlockedIncrement(&gLastSerial) & kSerialMask;
        if (serial != 0) return serial;  // 0 is never a watch's serial
    }
}

}  // namespace

void SetServerEventWindow(HWND window, UINT message) {
    AcquireSRWLockExclusive(&gEventLock);
    gEventWindow = window;
    gEventMessage = message;
    ReleaseSRWLockExclusive(&gEventLock);
}

namespace {

bool HasServerEventWindow() {
    AcquireSRWLockShared(&gEventLock);
    const bool set = gEventWindow != nullptr;
    ReleaseSRWLockShared(&gEventLock);
    return set;
}

}  // namespace

void PostServerEvent(WPARAM server, long serial) {
    // Posted under the lock (a post never waits), so that once the window is cleared no post to
    // it is still under way.
    AcquireSRWLockShared(&gEventLock);
    if (gEventWindow) PostMessageW(gEventWindow, gEventMessage, server, static_cast<LPARAM>(serial));
    ReleaseSRWLockShared(&gEventLock);
}

// Runs on the wait's pool thread: only a post, which is safe from any thread.
VOID CALLBACK ServerWatch::OnProcessEnded(PVOID context, BOOLEAN) {
    const ServerWatch* watch = static_cast<const ServerWatch*>(context);
    PostServerEvent(watch->server_, watch->serial_);
}

unsigned long ServerWatch::Start(HANDLE process, WPARAM server) {
    Stop();
    if (!process) return ERROR_INVALID_HANDLE;
    if (!HasServerEventWindow()) return NO_ERROR;
    server_ = server;
    serial_ = NextSerial();
    // In the wait thread itself: the callback only posts, so no worker is needed for it.
    HANDLE wait = nullptr;
    if (!RegisterWaitForSingleObject(&wait, process, OnProcessEnded, this, INFINITE,
                                     WT_EXECUTEONLYONCE | WT_EXECUTEINWAITTHREAD)) {
        const DWORD failure = LastFailure();
        serial_ = 0;
        return failure;
    }
    wait_.Reset(wait);
    return NO_ERROR;
}

void ServerWatch::Stop() {
    // Waits for a callback under way (it only posts), so that neither this record nor the process
    // handle goes away under it.
    wait_.Reset();
    serial_ = 0;
}
