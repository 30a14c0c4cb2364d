#include "servers/process_scan.h"

#include "platform/win.h"

// After <windows.h>, which it needs.
#include <tlhelp32.h>

#include "app/runtime_state.h"
#include "platform/owners.h"
#include "platform/text.h"
#include "servers/scan_rules.h"

namespace {

// Rights asked for a termination: PROCESS_TERMINATE, which TerminateProcess needs, and the query
// right beside it.
constexpr DWORD kTerminateAccess = PROCESS_TERMINATE | PROCESS_QUERY_INFORMATION;
// The query works on any process that grants the limited right; waiting needs SYNCHRONIZE.
constexpr DWORD kQueryAccess = PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE;

// Ends the process; one that cannot be opened or ended is passed over without a word.
void TerminateById(DWORD processId) {
    AutoHandle process(OpenProcess(kTerminateAccess, FALSE, processId));
    if (process.IsValid()) TerminateProcess(process.Get(), 0);
}

// Reads the executable's path as the system gives it into raw (capacity units). Gives 1 when
// something was read. The query on a limited handle comes first: it works across bitness (a
// 32-bit process is refused a module snapshot of a 64-bit one) and costs far less. The module
// snapshot stays as the fallback; it also takes process id 0 to mean this process.
int ReadImagePath(DWORD processId, wchar_t* raw, DWORD capacity) {
    {
        AutoHandle process(OpenProcess(kQueryAccess, FALSE, processId));
        if (process.IsValid()) {
            // An ended process stays queryable while any handle to it is open (the launch holds
            // one while it reads the path); it has no modules left, so the snapshot would not read
            // it either.
            if (WaitForSingleObject(process.Get(), 0) != WAIT_TIMEOUT) return 0;
            DWORD size = capacity;
            if (QueryFullProcessImageNameW(process.Get(), 0, raw, &size) && size > 0) return 1;
        }
    }
    AutoFileHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, processId));
    if (!snapshot.IsValid()) return 0;
    MODULEENTRY32W module;
    ZeroMemory(&module, sizeof(module));
    module.dwSize = sizeof(module);
    // The first module of a process is its executable.
    if (!Module32FirstW(snapshot.Get(), &module)) return 0;
    CopyText(raw, capacity, module.szExePath);
    return raw[0] != 0;
}

// Whether a walk looks at the list entry at all. Never at this program's own process: a stored
// path that takes in its folder would make it a server to stop, and it would end itself. Never
// at id 0 either, which names no process (Toolhelp takes it for the calling process).
bool IsOtherProcess(DWORD processId, DWORD ownId) {
    return processId != 0 && processId != ownId;
}

// The process list of one walk: a snapshot of all processes, taken at the first entry asked for,
// so that a walk that asks nothing takes none. It gives every entry but this program's own and
// id 0.
struct ToolhelpList {
    AutoFileHandle Snapshot;
    PROCESSENTRY32W Entry;
    DWORD OwnId = GetCurrentProcessId();
    bool Started = false;
};

BOOL ReadToolhelpEntry(ToolhelpList* list) {
    if (list->Started) return list->Snapshot.IsValid() && Process32NextW(list->Snapshot.Get(), &list->Entry);
    list->Started = true;
    ZeroMemory(&list->Entry, sizeof(list->Entry));
    list->Entry.dwSize = sizeof(list->Entry);
    list->Snapshot.Reset(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    return list->Snapshot.IsValid() && Process32FirstW(list->Snapshot.Get(), &list->Entry);
}

int NextToolhelpEntry(void* context, ProcessListEntry* out) {
    ToolhelpList* list = static_cast<ToolhelpList*>(context);
    do {
        if (!ReadToolhelpEntry(list)) return 0;
    } while (!IsOtherProcess(list->Entry.th32ProcessID, list->OwnId));
    out->Id = list->Entry.th32ProcessID;
    out->ParentId = list->Entry.th32ParentProcessID;
    out->Name = list->Entry.szExeFile;
    return 1;
}

void ReadListedPath(void*, unsigned long processId, wchar_t* path) {
    GetProcessImagePath(processId, path);
}

void TerminateListed(void*, unsigned long processId) {
    TerminateById(processId);
}

ProcessList MakeProcessList(ToolhelpList* toolhelp) {
    ProcessList list = {toolhelp, NextToolhelpEntry, ReadListedPath, TerminateListed};
    return list;
}

}  // namespace

static_assert(sizeof(PROCESSENTRY32W) == 556, "the process entry the walk hands the system");
static_assert(sizeof(MODULEENTRY32W) == 1064, "the module entry the fallback hands the system");

void GetProcessImagePath(unsigned long processId, wchar_t* path) {
    // Both steps write into local buffers, so that path is untouched unless a whole path was had.
    wchar_t raw[kTextCapacity];
    raw[0] = 0;
    if (!ReadImagePath(processId, raw, CountOf(raw))) return;
    wchar_t full[kTextCapacity];
    wchar_t* filePart = nullptr;
    DWORD length = GetFullPathNameW(raw, CountOf(full), full, &filePart);
    // 0 is a failure; a length of the capacity or more is the size it would have needed.
    if (length == 0 || length >= CountOf(full)) return;
    CopyText(path, kTextCapacity, full);
}

unsigned long FindServerRoot(const wchar_t* storedPath, unsigned long formerParent) {
    ToolhelpList toolhelp;
    ProcessList list = MakeProcessList(&toolhelp);
    return FindRootProcess(&list, storedPath, formerParent);
}

int ScanServerProcesses(int mode) {
    ToolhelpList toolhelp;
    ProcessList list = MakeProcessList(&toolhelp);
    switch (mode) {
    case ScanKillApache:
        EndStoredPathProcesses(&list, RuntimeState.ApacheImagePath);
        return 0;
    case ScanKillMySQL:
        EndStoredPathProcesses(&list, RuntimeState.MySQLImagePath);
        return 0;
    case ScanApacheRunning:
        return FindServerProcesses(&list, RuntimeState.ApacheImagePath, nullptr).Apache;
    case ScanMySQLRunning:
        return FindServerProcesses(&list, nullptr, RuntimeState.MySQLImagePath).MySQL;
    default:  // tests nothing
        return 0;
    }
}

RunningServers ScanRunningServers() {
    ToolhelpList toolhelp;
    ProcessList list = MakeProcessList(&toolhelp);
    ServerProcessesFound found =
        FindServerProcesses(&list, RuntimeState.ApacheImagePath, RuntimeState.MySQLImagePath);
    RunningServers running = {found.Apache, found.MySQL};
    return running;
}

void KillServerLookalikes() {
    ToolhelpList toolhelp;
    ProcessList list = MakeProcessList(&toolhelp);
    EndServerLookalikes(&list);
}
