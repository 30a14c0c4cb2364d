// Watching a server's process without polling: a one-shot wait on a handle of its process, whose
// pool-thread callback only posts a message to the program's window. The window's thread then
// asks the server's owner what happened (servers/server.h).
#pragma once

#include "platform/owners.h"
#include "platform/win.h"

// Where the callbacks post: the message, wParam the server's id as a number, lParam the watch's
// serial. Set once at start-up, before any server is watched; until then nothing is posted.
void SetServerEventWindow(HWND window, UINT message);

// Posts the message for (server, serial) to that window.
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
