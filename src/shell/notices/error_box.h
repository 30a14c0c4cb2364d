// The "Error" box that reports a failed step with the system's code and text. Shown by the layers
// that talk to the user (src/shell/, and the options dialog for its own operations), on the
// window's thread or on the thread of a command's box; the layers below return the code instead.
#pragma once

#include "platform/win.h"

// Shows the string with this id, an empty line and "CODE: %d - %s" with the code and the system's
// text for it, owned by owner (may be null), with MB_OK and the given more flags. Returns when the
// user has closed the box, with MessageBoxW's result.
int ShowError(unsigned int stringId, unsigned long code, HWND owner = nullptr, unsigned int moreFlags = 0);

// The text ShowError shows, into text (kErrorTextCapacity units).
void ComposeErrorBox(unsigned int stringId, unsigned long code, wchar_t* text);

// ShowError with the thread's last error code. Call it directly after the failing call: it reads
// GetLastError() before anything else.
int ShowLastError(unsigned int stringId, HWND owner = nullptr);
