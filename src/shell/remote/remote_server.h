// The tray's end of the remote control: it takes a script's command from the channel, queues it
// as the menu does, and answers once it is done (for a start, once the server is ready or has
// failed). Everything here is the window's thread's; the channel's waits only post
// WM_REMOTEEVENT to the window.
#pragma once

#include "config/server_id.h"
#include "platform/win.h"

// Opens the channel for this window. Gives false when it cannot be opened (the tray works on
// without it; a script then finds no tray).
bool StartRemoteChannel(HWND window);
// Closes it: a caller still waiting gets no answer (its read fails).
void StopRemoteChannel();

// For WM_REMOTEEVENT.
void OnRemoteEvent(WPARAM slot, LPARAM generation);
// For WorkerEvent::CommandDone: answers the callers whose command has finished.
void OnRemoteCommandDone();
// After a notice may have been shown for this server (noticesBefore: ShownTrayNoticeCount()
// before): keeps its text as the reason a caller's command failed.
void NoteRemoteNotice(ServerId server, unsigned long noticesBefore);
