// The "Error" box that reports a failed platform call with the system's code and text.
#pragma once

// Shows the string with this id, an empty line and "CODE: %d - %s" with the thread's last
// error code and the system's text for it. Call it directly after the failing call: it reads
// GetLastError() before anything else. Returns when the user has closed the box.
void ShowLastError(unsigned int stringId);
