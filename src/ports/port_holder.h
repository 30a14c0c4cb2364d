// Which process listens on a TCP port, from the system's table of TCP listeners.
#pragma once

#include "ports/address_rules.h"
#include "platform/text.h"
#include "platform/win.h"

// Looks for a listener on this port, IPv4 or IPv6. Gives false when there is none. Gives true
// when there is one: *processId its owner (0 when the system does not say) and fileName (260
// units) the owner's executable file name, or empty when it cannot be read. Both are left as they
// were when false is given.
bool FindPortHolder(unsigned long port, DWORD* processId, wchar_t* fileName);

// A listener that another program holds where a server is to listen.
struct PortConflict {
    unsigned long Port;
    DWORD ProcessId;  // 0: the system does not say who
    wchar_t FileName[kTextCapacity];  // the holder's executable file name; empty when unknown
};

// Looks for a listener, IPv4 or IPv6, on one of these ports whose address overlaps the
// listen address (a wildcard overlaps every address of its family). A listener of a process
// that runs from serverImagePath (the server already running) is none, and neither is one
// without a named owner while such a process runs. Gives true with conflict filled, else false
// with conflict untouched.
bool FindPortConflict(const ListenAddress* listens, size_t count, const wchar_t* serverImagePath,
                      PortConflict* conflict);

// The listeners on these ports from one reading of the IPv4 and the IPv6 table: listened[i]
// whether one listens on ports[i], owners[i] its owner (the IPv4 one first; 0 when the system does
// not say). Gives false, touching neither output, when neither table could be read.
bool FindListenerOwners(const unsigned long* ports, size_t count, bool* listened, DWORD* owners);

// Whether the process under this id runs from the server's executable (false when the path
// cannot be read or serverImagePath is empty).
bool RunsFromServerPath(DWORD processId, const wchar_t* serverImagePath);
