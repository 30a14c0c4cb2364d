// The box a command needs: the worker asks for it and waits; the window's thread is told, starts
// a thread of the box's own that shows it and hands the answer over the moment it is given. The
// box never runs on the window's thread, whatever that thread runs meanwhile (the options
// dialog, a menu), nor on the worker's, which must not show anything.
//
// Threads: ReadyBoxes and EndBoxes are the command queue's (the window's thread), AskBox the
// worker's, ShowPendingBox and RepostPendingBox the window's thread's; the pending box and the
// box on screen are guarded by one lock.
#pragma once

#include "platform/win.h"

enum class BoxKind {
    Error,  // ShowError's box: the string, the code and the system's text for it
    Confirm,  // the string, "Confirm" and Yes/No
};

// Readies the rendezvous: a box asked for is announced to window as message, wParam event and
// lParam 0; once cancel (a manual-reset event, which outlives the rendezvous) is set, no box is
// shown and one waited for counts as closed. Gives false when its event could not be made.
bool ReadyBoxes(HWND window, UINT message, WPARAM event, HANDLE cancel);
// Closes the box on screen, if any, as if it were closed (nobody waits for it any more), waits
// for its thread and frees what ReadyBoxes made.
void EndBoxes();

// The worker's thread: asks the window's thread to show a box and waits for its answer or for
// the cancel event. With it set no box is shown, and one already shown counts as closed: IDOK
// for an error, IDNO for the confirmation.
int AskBox(BoxKind kind, unsigned int stringId, unsigned long code);

// Closes the box on screen, if any, as if the user had closed it: its command has stopped
// waiting (the session ends). Any thread.
void CloseShownBox();

// The window's thread, for the event of ReadyBoxes: shows the box that a command waits for on a
// thread of its own and returns at once; nothing happens when no box waits or it is shown
// already.
void ShowPendingBox();
// The window's thread: announces the waiting box again, for one held back while the tray menu
// was open; it comes through this thread's next message loop (the options dialog's too).
void RepostPendingBox();
