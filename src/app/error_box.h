// The "Error" box that reports a failed step with the system's code and text. Shown by the layers
// that talk to the user (src/shell/, and the options dialog for its own operations), right after
// the step that failed; the layers below return the code instead.
#pragma once

// Shows the string with this id, an empty line and "CODE: %d - %s" with the code and the system's
// text for it. Returns when the user has closed the box.
void ShowError(unsigned int stringId, unsigned long code);

// ShowError with the thread's last error code. Call it directly after the failing call: it reads
// GetLastError() before anything else.
void ShowLastError(unsigned int stringId);
