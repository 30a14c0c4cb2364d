// The notices of servers that end by themselves, and of templates that a start skipped. The
// window's thread's: the worker and the watches post, these show.
#pragma once

#include "config/templates.h"
#include "platform/win.h"

// The notice of a template that a start command skipped (one per command, the first one).
void ShowTemplateSkipNotice(const TemplateSkip& skip);

// The handler of WM_SERVEREVENT (wParam the server's id, lParam the watch's serial): a server that
// ended without being asked to gets its notice; then the icon shows the state anew, unless a
// command is under way (it refreshes the icon when it ends).
void OnServerEvent(WPARAM server, LPARAM serial);
