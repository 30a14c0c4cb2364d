// Which process listens on a TCP port, from the system's table of TCP listeners.
#pragma once

#include "platform/win.h"

// Looks for a listener on this port, IPv4 or IPv6. Gives false when there is none. Gives true
// when there is one: *processId its owner (0 when the system does not say) and fileName (260
// units) the owner's executable file name, or empty when it cannot be read. Both are left as they
// were when false is given.
bool FindPortHolder(unsigned long port, DWORD* processId, wchar_t* fileName);
