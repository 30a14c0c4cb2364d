#include "servers/port_holder.h"

// After <windows.h>, which they need.
#include <winsock2.h>
// After <winsock2.h>, for the address families.
#include <iphlpapi.h>

#include "platform/text.h"
#include "servers/process_scan.h"

namespace {

// The table's port is in network byte order in the low 16 bits.
unsigned long PortOfRow(DWORD localPort) {
    return ((localPort & 0xFF) << 8) | ((localPort >> 8) & 0xFF);
}

// The owner of the first listener on port among the rows of a table of either address family
// (MIB_TCPTABLE_OWNER_PID, MIB_TCP6TABLE_OWNER_PID), with found true; 0 with found false when
// none listens there.
template <typename Table>
DWORD OwnerInTable(const void* table, unsigned long port, bool* found) {
    const Table* rows = static_cast<const Table*>(table);
    for (DWORD i = 0; i < rows->dwNumEntries; i++) {
        if (PortOfRow(rows->table[i].dwLocalPort) != port) continue;
        *found = true;
        return rows->table[i].dwOwningPid;
    }
    return 0;
}

// The owner of the first listener on port in the table of one address family, or 0 with found
// false.
DWORD ListenerOf(ULONG family, unsigned long port, bool* found) {
    *found = false;
    DWORD size = 0;
    // The first call gives the size; the table may grow before the second, so retry a few times.
    for (int attempt = 0; attempt < 4; attempt++) {
        void* table = size ? HeapAlloc(GetProcessHeap(), 0, size) : nullptr;
        if (size && !table) return 0;
        DWORD r = GetExtendedTcpTable(table, &size, FALSE, family, TCP_TABLE_OWNER_PID_LISTENER, 0);
        if (r == NO_ERROR && table) {
            const DWORD owner = family == AF_INET ? OwnerInTable<MIB_TCPTABLE_OWNER_PID>(table, port, found)
                                                  : OwnerInTable<MIB_TCP6TABLE_OWNER_PID>(table, port, found);
            HeapFree(GetProcessHeap(), 0, table);
            return owner;
        }
        if (table) HeapFree(GetProcessHeap(), 0, table);
        if (r != ERROR_INSUFFICIENT_BUFFER) return 0;
    }
    return 0;
}

}  // namespace

bool FindPortHolder(unsigned long port, DWORD* processId, wchar_t* fileName) {
    bool found = false;
    DWORD owner = ListenerOf(AF_INET, port, &found);
    if (!found) owner = ListenerOf(AF_INET6, port, &found);
    if (!found) return false;
    wchar_t path[kTextCapacity] = {};
    if (owner != 0) GetProcessImagePath(owner, path);
    long slash = FindLastOf(path, L'\\');
    CopyText(fileName, kTextCapacity, path + slash + 1);
    *processId = owner;
    return true;
}
