#include "ports/port_holder.h"

#include "platform/on_demand.h"
#include "platform/owners.h"
#include "platform/text.h"
#include "processes/process_scan.h"

namespace {

constexpr DWORD kFirstListenerTableBytes = 4096;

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

// The listener table of one address family (MIB_TCPTABLE_OWNER_PID or MIB_TCP6TABLE_OWNER_PID)
// into table; false (table empty) when it cannot be read.
bool ReadListenerTable(ULONG family, AutoHeapMemory<BYTE>* table) {
    // Room for a machine's usual listeners, so that one call mostly does (the look reads the table
    // ten times a second while a server starts); a larger table gives its size, and the next call
    // reads it. The table may grow meanwhile, so retry a few times.
    DWORD size = kFirstListenerTableBytes;
    for (int attempt = 0; attempt < 4; attempt++) {
        table->Reset(size ? AllocateFromHeap<BYTE>(size) : nullptr);
        if (size && !table->IsValid()) return false;
        DWORD r = OnDemand::GetExtendedTcpTable(table->Get(), &size, FALSE, family, TCP_TABLE_OWNER_PID_LISTENER, 0);
        if (r == NO_ERROR && table->IsValid()) return true;
        if (r != ERROR_INSUFFICIENT_BUFFER) break;
    }
    table->Reset();
    return false;
}

// The owner of the first listener on port in the table of one address family, or 0 with found
// false.
DWORD ListenerOf(ULONG family, unsigned long port, bool* found) {
    *found = false;
    AutoHeapMemory<BYTE> table;
    if (!ReadListenerTable(family, &table)) return 0;
    return family == AF_INET ? OwnerInTable<MIB_TCPTABLE_OWNER_PID>(table.Get(), port, found)
                             : OwnerInTable<MIB_TCP6TABLE_OWNER_PID>(table.Get(), port, found);
}

void AddressOfRow(const MIB_TCPROW_OWNER_PID& row, IpAddress* address) {
    address->Family = 4;
    CopyMemory(address->Bytes, &row.dwLocalAddr, 4);  // network order, as it lies in memory
}

void AddressOfRow(const MIB_TCP6ROW_OWNER_PID& row, IpAddress* address) {
    address->Family = 6;
    CopyMemory(address->Bytes, row.ucLocalAddr, 16);
}

// Whether the process under this id runs from the server's executable.
bool IsServerProcess(DWORD processId, const wchar_t* serverImagePath) {
    if (serverImagePath[0] == 0) return false;
    wchar_t path[kTextCapacity] = {};
    // One whose path cannot be read is not known to be the server: it holds the port.
    return GetProcessImagePath(processId, path) == NO_ERROR && MatchesServerPath(serverImagePath, path);
}

// Whether a process of the server's executable runs: asked once, at the first unnamed listener.
struct ServerRunning {
    const wchar_t* ImagePath;
    int Known;  // 0: not asked yet
    bool Runs;
    bool Get() {
        if (!Known) {
            Runs = TextLength(ImagePath, kTextCapacity) != 0 && FindServerRoot(ImagePath) != 0;
            Known = 1;
        }
        return Runs;
    }
};

// The first listener of a table that takes the place of one of the addresses and is not the
// server's own: true with conflict filled (its owner 0 when the system does not say).
template <typename Table>
bool ConflictInTable(const void* table, const ListenAddress* listens, size_t count, const wchar_t* serverImagePath,
                     ServerRunning* serverRuns, PortConflict* conflict) {
    const Table* rows = static_cast<const Table*>(table);
    for (DWORD i = 0; i < rows->dwNumEntries; i++) {
        const unsigned long port = PortOfRow(rows->table[i].dwLocalPort);
        IpAddress address = {};
        AddressOfRow(rows->table[i], &address);
        for (size_t k = 0; k < count; k++) {
            if (listens[k].Port != port || !AddressesOverlap(listens[k].Address, address)) continue;
            const DWORD owner = rows->table[i].dwOwningPid;
            // The server itself, already running (its parent or its child); an unnamed owner
            // while it runs may be it too.
            if (owner == 0 ? serverRuns->Get() : IsServerProcess(owner, serverImagePath)) continue;
            conflict->Port = port;
            conflict->ProcessId = owner;
            wchar_t path[kTextCapacity] = {};
            // Unread (another user's, or it has ended), the holder is named by its id alone.
            if (owner != 0) (void)GetProcessImagePath(owner, path);
            CopyText(conflict->FileName, CountOf(conflict->FileName), path + FindLastOf(path, L'\\') + 1);
            return true;
        }
    }
    return false;
}

}  // namespace

bool FindPortHolder(unsigned long port, DWORD* processId, wchar_t* fileName) {
    bool found = false;
    DWORD owner = ListenerOf(AF_INET, port, &found);
    if (!found) owner = ListenerOf(AF_INET6, port, &found);
    if (!found) return false;
    wchar_t path[kTextCapacity] = {};
    // Unread (another user's, or it has ended), the holder is named by its id alone.
    if (owner != 0) (void)GetProcessImagePath(owner, path);
    long slash = FindLastOf(path, L'\\');
    CopyText(fileName, kTextCapacity, path + slash + 1);
    *processId = owner;
    return true;
}

bool FindPortConflict(const ListenAddress* listens, size_t count, const wchar_t* serverImagePath,
                      PortConflict* conflict) {
    if (count == 0) return false;
    ServerRunning serverRuns = {serverImagePath, 0, false};
    bool found = false;
    PortConflict result = {};
    const ULONG families[] = {AF_INET, AF_INET6};
    for (ULONG family : families) {
        AutoHeapMemory<BYTE> table;
        if (!ReadListenerTable(family, &table)) continue;
        found = family == AF_INET ? ConflictInTable<MIB_TCPTABLE_OWNER_PID>(table.Get(), listens, count,
                                                                             serverImagePath, &serverRuns, &result)
                                  : ConflictInTable<MIB_TCP6TABLE_OWNER_PID>(table.Get(), listens, count,
                                                                              serverImagePath, &serverRuns, &result);
        if (found) break;
    }
    if (found) *conflict = result;
    return found;
}

bool FindListenerOwners(const unsigned long* ports, size_t count, bool* listened, DWORD* owners) {
    AutoHeapMemory<BYTE> table4, table6;
    const bool read4 = ReadListenerTable(AF_INET, &table4);
    bool missing = !read4;
    for (size_t i = 0; i < count && read4; i++) {
        bool found = false;
        OwnerInTable<MIB_TCPTABLE_OWNER_PID>(table4.Get(), ports[i], &found);
        missing = missing || !found;
    }
    // The IPv6 table only for a port that no IPv4 listener holds.
    const bool read6 = missing && ReadListenerTable(AF_INET6, &table6);
    if (!read4 && !read6) return false;
    for (size_t i = 0; i < count; i++) {
        bool found = false;
        DWORD owner = read4 ? OwnerInTable<MIB_TCPTABLE_OWNER_PID>(table4.Get(), ports[i], &found) : 0;
        if (!found && read6) owner = OwnerInTable<MIB_TCP6TABLE_OWNER_PID>(table6.Get(), ports[i], &found);
        listened[i] = found;
        owners[i] = owner;
    }
    return true;
}

bool RunsFromServerPath(DWORD processId, const wchar_t* serverImagePath) {
    return IsServerProcess(processId, serverImagePath);
}
