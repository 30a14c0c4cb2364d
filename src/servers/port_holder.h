// Which process listens on a TCP port, from the system's table of TCP listeners.
#pragma once

#include "platform/win.h"

// Looks for a listener on this port, IPv4 or IPv6. Gives 0 when there is none. Gives 1 when
// there is one: *processId its owner (0 when the system does not say) and fileName (260 units)
// the owner's executable file name, or empty when it cannot be read. Both are left as they were
// when 0 is given.
int FindPortHolder(unsigned long port, DWORD* processId, wchar_t* fileName);
