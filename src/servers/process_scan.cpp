#include "servers/process_scan.h"

#include "platform/win.h"

#include <stddef.h>

// After <windows.h>, which it needs.
#include <tlhelp32.h>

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

// The process list of one walk: the system's list of processes (NtQuerySystemInformation's
// process class, which Toolhelp itself reads and then copies into a snapshot of its own), read in
// one call at the first entry asked for, so that a walk that asks nothing reads none. It gives
// every entry but this program's own and id 0. The buffer lives for the walk only: nothing is
// kept between walks but the size the last one needed.

// The leading fields of an entry of that list, as every NT system lays them out. The entries are
// chained by NextEntryOffset; the threads' records that follow each one are not read.
struct SystemProcessEntry {
    ULONG NextEntryOffset;
    ULONG NumberOfThreads;
    LARGE_INTEGER Reserved[6];
    USHORT ImageNameLength;  // bytes, without a terminating zero
    USHORT ImageNameCapacity;
    const wchar_t* ImageName;
    LONG BasePriority;
    HANDLE ProcessId;
    HANDLE ParentProcessId;
};

using QuerySystemInformationFunction = LONG(WINAPI*)(ULONG, void*, ULONG, ULONG*);
constexpr ULONG kSystemProcessInformation = 5;
constexpr LONG kInfoLengthMismatch = static_cast<LONG>(0xC0000004);
// Tries at reading a list that keeps growing between the size asked and the read, and the most
// asked for it. The first walk starts small, so that every run reads the list at least once
// through a size the system named.
constexpr int kListReadTries = 6;
constexpr ULONG kListFirstSize = 4 * 1024;
constexpr ULONG kListMostSize = 64 * 1024 * 1024;

// Found at run time (the program imports from the same system DLLs as ever). The window's thread
// and the worker both walk: each finds the same address, so whichever stores it first is right.
void* volatile gQuerySystemInformation = nullptr;

QuerySystemInformationFunction QuerySystemInformation() {
    void* function = gQuerySystemInformation;
    if (!function) {
        function = reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation"));
        InterlockedExchangePointer(&gQuerySystemInformation, function);
    }
    return reinterpret_cast<QuerySystemInformationFunction>(function);
}

// The size the last list needed, so that the next read fits at its first try. Shared by the
// walks of both threads: only a hint, read and written whole.
LONG volatile gListSizeHint = kListFirstSize;

struct SystemProcessList {
    BYTE* Buffer = nullptr;
    ULONG Length = 0;  // bytes of the list read
    ULONG Offset = 0;  // of the next entry
    bool Started = false;
    bool Ended = false;
    DWORD OwnId = GetCurrentProcessId();
    wchar_t Name[kTextCapacity];  // the current entry's file name, zero-terminated

    SystemProcessList() { Name[0] = 0; }
    ~SystemProcessList() {
        if (Buffer) HeapFree(GetProcessHeap(), 0, Buffer);
    }
    SystemProcessList(const SystemProcessList&) = delete;
    SystemProcessList& operator=(const SystemProcessList&) = delete;
};

// Reads the whole list into the walk's buffer; false when it cannot be read (the walk then lists
// nothing, as a failed snapshot did).
bool ReadSystemList(SystemProcessList* list) {
    QuerySystemInformationFunction query = QuerySystemInformation();
    if (!query) return false;
    ULONG size = static_cast<ULONG>(gListSizeHint);
    for (int attempt = 0; attempt < kListReadTries; attempt++) {
        list->Buffer = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), 0, size));
        if (!list->Buffer) return false;
        ULONG needed = 0;
        LONG status = query(kSystemProcessInformation, list->Buffer, size, &needed);
        if (status >= 0) {
            list->Length = needed > 0 && needed <= size ? needed : size;
            InterlockedExchange(&gListSizeHint, static_cast<LONG>(size));
            return true;
        }
        HeapFree(GetProcessHeap(), 0, list->Buffer);
        list->Buffer = nullptr;
        if (status != kInfoLengthMismatch) return false;
        // Processes can start between this read and the next: leave room for some. A system
        // that names no size gets twice the size tried.
        ULONG grown = needed > size ? needed + needed / 8 + 4096 : 2 * size;
        if (grown > kListMostSize) return false;
        size = grown;
    }
    return false;
}

// Reads the next entry of the list: its ids, and its file name into list->Name. False at the end.
bool ReadSystemEntry(SystemProcessList* list, DWORD* processId, DWORD* parentId) {
    if (list->Ended) return false;
    if (!list->Started) {
        list->Started = true;
        if (!ReadSystemList(list)) {
            list->Ended = true;
            return false;
        }
    }
    if (list->Offset > list->Length || list->Length - list->Offset < sizeof(SystemProcessEntry)) {
        list->Ended = true;
        return false;
    }
    SystemProcessEntry entry;
    CopyMemory(&entry, list->Buffer + list->Offset, sizeof(entry));
    if (entry.NextEntryOffset == 0) list->Ended = true;
    else list->Offset += entry.NextEntryOffset;
    *processId = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(entry.ProcessId));
    *parentId = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(entry.ParentProcessId));
    // The name as Toolhelp lists it: cut to the capacity of its entry's name.
    size_t units = entry.ImageName ? entry.ImageNameLength / sizeof(wchar_t) : 0;
    if (units > kTextCapacity - 1) units = kTextCapacity - 1;
    if (units > 0) CopyMemory(list->Name, entry.ImageName, units * sizeof(wchar_t));
    list->Name[units] = 0;
    return true;
}

int NextSystemEntry(void* context, ProcessListEntry* out) {
    SystemProcessList* list = static_cast<SystemProcessList*>(context);
    DWORD processId = 0;
    DWORD parentId = 0;
    do {
        if (!ReadSystemEntry(list, &processId, &parentId)) return 0;
    } while (!IsOtherProcess(processId, list->OwnId));
    out->Id = processId;
    out->ParentId = parentId;
    out->Name = list->Name;
    return 1;
}

void ReadListedPath(void*, unsigned long processId, wchar_t* path) {
    GetProcessImagePath(processId, path);
}

void TerminateListed(void*, unsigned long processId) {
    TerminateById(processId);
}

ProcessList MakeProcessList(SystemProcessList* processes) {
    ProcessList list = {processes, NextSystemEntry, ReadListedPath, TerminateListed};
    return list;
}

}  // namespace

static_assert(offsetof(SystemProcessEntry, ImageNameLength) == 56 &&
                   offsetof(SystemProcessEntry, ParentProcessId) == (sizeof(void*) == 4 ? 72 : 88),
              "the process list's entry as the system lays it out");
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
    SystemProcessList processes;
    ProcessList list = MakeProcessList(&processes);
    return FindRootProcess(&list, storedPath, formerParent);
}

RunningServers FindRunningProcesses(const wchar_t* apachePath, const wchar_t* mysqlPath) {
    SystemProcessList processes;
    ProcessList list = MakeProcessList(&processes);
    ServerProcessesFound found = FindServerProcesses(&list, apachePath, mysqlPath);
    RunningServers running = {found.Apache != 0, found.MySQL != 0};
    return running;
}

void EndProcessesOf(const wchar_t* storedPath) {
    SystemProcessList processes;
    ProcessList list = MakeProcessList(&processes);
    EndStoredPathProcesses(&list, storedPath);
}

void KillServerLookalikes() {
    SystemProcessList processes;
    ProcessList list = MakeProcessList(&processes);
    EndServerLookalikes(&list);
}
