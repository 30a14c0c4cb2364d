// The remote control's channel: a named pipe of the tray, per session and user, through which a
// script's zorbel.exe hands a command to the running tray and gets its answer.
#pragma once

#include <stddef.h>

#include "platform/win.h"

// The SID of the user of this process (as text, "S-1-5-..."), into sid (capacity units). Gives
// false, with sid empty, when it cannot be read.
bool ProcessUserSid(HANDLE process, wchar_t* sid, size_t capacity);

// The channel's name for this process's session and user, into name (capacity units). Gives
// false, with name empty, when the session or the user cannot be read.
bool RemotePipeName(wchar_t* name, size_t capacity);

