// Watching a server's process without polling: a one-shot wait on a handle of its process, whose
// pool-thread callback only posts a message to the program's window. The window's thread then
// asks the server's owner what happened (servers/server.h).
#pragma once

#include "platform/owners.h"
#include "platform/win.h"

// Where the callbacks post: the message, wParam the server's id as a number, lParam the watch's
// serial. The window's thread sets it when its window is made and clears it (null, 0) before the
// window goes, while the watches' pool threads and the readers' threads may be posting: window
// and message are read and written under one lock, so a post always goes to a pair that was set
// together, and none to the old window is under way once this returns. While no window is set,
// nothing is posted and no watch starts.
void SetServerEventWindow(HWND window, UINT message);

// Posts the message for (server, serial) to that window, when one is set. Any thread.
void PostServerEvent(WPARAM server, long serial);

// One watch. Its owner (the server) starts and stops it under its own lock; the callback reads
// only what Start wrote before it registered the wait, and Stop waits for a callback under way.
class ServerWatch {
public:
    ServerWatch() = default;
    ~ServerWatch() { Stop(); }
    ServerWatch(const ServerWatch&) = delete;
    ServerWatch& operator=(const ServerWatch&) = delete;

    // Watches process (a handle with SYNCHRONIZE that stays open until Stop) for the server,
    // ending an earlier watch first. Gives 0 (Serial() is then the new watch's, or 0 while no
    // window is set: there is nobody to tell), or the Windows error code when the wait could not
    // be registered (then no watch runs).
    unsigned long Start(HANDLE process, WPARAM server);
    // Ends the watch: no message of it is posted from now on, and one already posted is stale.
    void Stop();
    // The current watch's serial; 0 while none runs.
    long Serial() const { return serial_; }

private:
    static VOID CALLBACK OnProcessEnded(PVOID context, BOOLEAN timedOut);

    AutoWaitRegistration wait_;
    WPARAM server_ = 0;
    long serial_ = 0;
};
