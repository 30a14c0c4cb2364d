// The tray's end of the remote control: it takes a script's command from the channel, queues it
// as the menu does, and answers once it is done (for a start, once the server is ready or has
// failed). Everything here is the window's thread's, and no thread waits for a caller: the
// message loop waits on the channel's event beside the messages (entry.cpp). A modal loop (a
// menu, the options dialog) does not, so a caller that connects while one is open is answered
// once it has closed.
#pragma once

#include "config/server_id.h"
#include "platform/win.h"

// Opens the channel for this window. Gives false when it cannot be opened (the tray works on
// without it; a script then finds no tray).
bool StartRemoteChannel(HWND window);
// Closes it: a caller still waiting gets no answer (its read fails).
void StopRemoteChannel();

// The event that is set when a caller's connect, read or the end of its answer needs a look;
// null while the channel is closed.
HANDLE RemoteChannelEvent();
// For the message loop, once that event is set: takes every slot's ended I/O.
void OnRemoteSignal();
// For WorkerEvent::CommandDone: answers the callers whose command has finished.
void OnRemoteCommandDone();
// After a notice may have been shown for this server (noticesBefore: AppTrayIcon().ShownNoticeCount()
// before): keeps its text as the reason a caller's command failed.
void NoteRemoteNotice(ServerId server, unsigned long noticesBefore);
