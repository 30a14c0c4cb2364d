#include "processes/process_scan.h"

#include "platform/win.h"

#include <stddef.h>

// After <windows.h>, which it needs.
#include <tlhelp32.h>

#include "platform/failure.h"
#include "platform/owners.h"
#include "platform/text.h"
#include "processes/scan_rules.h"

namespace {

// Rights asked of a process that a walk may end: those that reading its path and ending it need,
// and no more (PROCESS_QUERY_INFORMATION is refused for protected and other users' processes).
constexpr DWORD kEndAccess = PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION;
// The query works on any process that grants the limited right; waiting needs SYNCHRONIZE.
constexpr DWORD kQueryAccess = PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE;
// The exit code of a process ended by force: never 0, which a clean end gives.
constexpr UINT kForcedEndCode = 1;
// What a path read gives for a process that has ended: the code OpenProcess gives for an id that
// names no process, which is what an ended process soon is.
constexpr DWORD kEndedProcessFailure = ERROR_INVALID_PARAMETER;

// Reads the executable's path as the system gives it into raw (capacity units). Gives 0 when
// something was read, else the code of the last way tried. The query on the limited handle comes first: it works across bitness (a
// 32-bit process is refused a module snapshot of a 64-bit one) and costs far less. The module
// snapshot stays as the fallback; it also takes process id 0 to mean this process.
DWORD ReadImagePath(HANDLE process, DWORD processId, wchar_t* raw, DWORD capacity) {
    if (process) {
        DWORD size = capacity;
        if (QueryFullProcessImageNameW(process, 0, raw, &size) && size > 0) return NO_ERROR;
    }
    AutoFileHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, processId));
    if (!snapshot.IsValid()) return LastFailure();
    MODULEENTRY32W module;
    ZeroMemory(&module, sizeof(module));
    module.dwSize = sizeof(module);
    // The first module of a process is its executable.
    if (!Module32FirstW(snapshot.Get(), &module)) return LastFailure();
    CopyText(raw, capacity, module.szExePath);
    return raw[0] != 0 ? NO_ERROR : ERROR_GEN_FAILURE;
}

// Makes a path without the long-path prefix full, and long where it may hold a short name, into
// complete (kTextCapacity). Gives 0, or the code of what failed with complete untouched. A long
// form that cannot be had (the file is not there) leaves the full one.
DWORD CompletePath(const wchar_t* bare, wchar_t* complete) {
    wchar_t full[kTextCapacity];
    wchar_t* filePart = nullptr;
    const DWORD length = GetFullPathNameW(bare, CountOf(full), full, &filePart);
    if (length == 0) return LastFailure();
    // A length of the capacity or more is the size it would have needed.
    if (length >= CountOf(full)) return ERROR_FILENAME_EXCED_RANGE;
    if (MayHoldShortName(full)) {
        wchar_t longer[kTextCapacity];
        const DWORD longLength = GetLongPathNameW(full, longer, CountOf(longer));
        if (longLength > 0 && longLength < CountOf(longer)) CopyText(full, CountOf(full), longer);
    }
    CopyText(complete, kTextCapacity, full);
    return NO_ERROR;
}

// The process's path in the one form into path (kTextCapacity), through process (may be null) or
// its id. Gives 0, or the code of what failed with path untouched.
DWORD ReadProcessPath(HANDLE process, DWORD processId, wchar_t* path) {
    wchar_t raw[kTextCapacity];
    raw[0] = 0;
    const DWORD failure = ReadImagePath(process, processId, raw, CountOf(raw));
    if (failure != NO_ERROR) return failure;
    wchar_t bare[kTextCapacity];
    if (!StripLongPathPrefix(raw, bare, CountOf(bare))) return ERROR_FILENAME_EXCED_RANGE;
    return CompletePath(bare, path);
}

// Whether the process behind the handle (PROCESS_QUERY_LIMITED_INFORMATION at least) has not
// ended.
bool IsStillActive(HANDLE process) {
    DWORD code = 0;
    return GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
}

// Whether a walk looks at the list entry at all. Never at this program's own process: a stored
// path that takes in its folder would make it a server to stop, and it would end itself. Never
// at id 0 either, which names no process (Toolhelp takes it for the calling process).
bool IsOtherProcess(DWORD processId, DWORD ownId) {
    return processId != 0 && processId != ownId;
}

// The leading fields of an entry of the system's list of processes, as every NT system lays them
// out. The entries are chained by NextEntryOffset; the threads' records that follow each one are
// not read.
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

// The process list of one walk: the system's list of processes (NtQuerySystemInformation's
// process class, which Toolhelp itself reads and then copies into a snapshot of its own), read in
// one call at the first entry asked for, so that a walk that asks nothing reads none. It gives
// every entry but this program's own and id 0. The buffer lives for the walk only: nothing is
// kept between walks but the size the last one needed.
struct SystemProcessList {
    AutoHeapMemory<BYTE> Buffer;
    ULONG Length = 0;  // bytes of the list read
    ULONG Offset = 0;  // of the next entry
    bool Started = false;
    bool Ended = false;
    DWORD OwnId = GetCurrentProcessId();
    wchar_t Name[kTextCapacity];  // the current entry's file name, zero-terminated
    // Walks that end processes read each path through a handle that may end it, and end the
    // process through that very handle: its id cannot name another process in between. One that
    // refused that handle had its path read through a query-only one: EndRefused holds the
    // refusal, which its end then gives.
    bool Ends = false;
    AutoHandle Opened;
    DWORD EndRefused = NO_ERROR;

    SystemProcessList() { Name[0] = 0; }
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
        list->Buffer.Reset(AllocateFromHeap<BYTE>(size));
        if (!list->Buffer.IsValid()) return false;
        ULONG needed = 0;
        LONG status = query(kSystemProcessInformation, list->Buffer.Get(), size, &needed);
        if (status >= 0) {
            list->Length = needed > 0 && needed <= size ? needed : size;
            InterlockedExchange(&gListSizeHint, static_cast<LONG>(size));
            return true;
        }
        list->Buffer.Reset();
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
    CopyMemory(&entry, list->Buffer.Get() + list->Offset, sizeof(entry));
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

// A path that cannot be read stays empty, which every walk takes for no match: the walks decide
// by the paths they can read.
void ReadListedPath(void* context, unsigned long processId, wchar_t* path) {
    SystemProcessList* list = static_cast<SystemProcessList*>(context);
    if (!list->Ends) {
        GetProcessImagePath(processId, path);
        return;
    }
    list->EndRefused = NO_ERROR;
    list->Opened.Reset();
    HANDLE opened = OpenProcess(kEndAccess, FALSE, processId);
    const DWORD refused = opened ? NO_ERROR : GetLastError();
    list->Opened.Reset(opened);
    if (!opened) {
        // Refused the right to end it (another user's, or its security says so): it counts once
        // its path, read through a query-only handle, says it is the server's. Any other failure
        // (the process has gone) passes it over; only a refusal costs a second open.
        if (refused != ERROR_ACCESS_DENIED) return;
        list->Opened.Reset(OpenProcess(kQueryAccess, FALSE, processId));
        list->EndRefused = refused;
    }
    // One that has ended is no server.
    if (!list->Opened.IsValid() || !IsStillActive(list->Opened.Get())) {
        list->Opened.Reset();
        list->EndRefused = NO_ERROR;
        return;
    }
    // Unread, the path stays empty: no match, and nothing to end.
    ReadProcessPath(list->Opened.Get(), processId, path);
}

// Ends the process whose path was just read, through the handle that read it: 0, or why it could
// not be ended. One that ended by itself meanwhile is as good as ended.
unsigned long TerminateListed(void* context, unsigned long processId) {
    SystemProcessList* list = static_cast<SystemProcessList*>(context);
    DWORD failure = NO_ERROR;
    if (!list->Ends || !list->Opened.IsValid() || GetProcessId(list->Opened.Get()) != processId) {
        // The walks end only the process just read; anything else is a walk gone wrong.
        failure = ERROR_INVALID_HANDLE;
    } else if (list->EndRefused != NO_ERROR) {
        failure = list->EndRefused;
    } else if (!TerminateProcess(list->Opened.Get(), kForcedEndCode)) {
        failure = LastFailure();
        if (!IsStillActive(list->Opened.Get())) failure = NO_ERROR;
    }
    list->Opened.Reset();
    list->EndRefused = NO_ERROR;
    return failure;
}

// A walk over the system's list; one that ends is given handles that can end.
ProcessList MakeProcessList(SystemProcessList* processes, bool ends = false) {
    processes->Ends = ends;
    ProcessList list = {processes, NextSystemEntry, ReadListedPath, TerminateListed};
    return list;
}

// A stored path in the one form, for a walk: empty (asking nothing) when it has none.
struct ServerPathForm {
    wchar_t Path[kTextCapacity];
    explicit ServerPathForm(const wchar_t* stored) {
        Path[0] = 0;
        NormalizeServerPath(stored, Path);
    }
};

}  // namespace

static_assert(offsetof(SystemProcessEntry, ImageNameLength) == 56 &&
                   offsetof(SystemProcessEntry, ParentProcessId) == (sizeof(void*) == 4 ? 72 : 88),
              "the process list's entry as the system lays it out");
static_assert(sizeof(MODULEENTRY32W) == 1064, "the module entry the fallback hands the system");

unsigned long NormalizeServerPath(const wchar_t* stored, wchar_t* normal) {
    if (!stored || stored[0] == 0) {
        normal[0] = 0;
        return NO_ERROR;
    }
    wchar_t bare[kTextCapacity];
    if (!StripLongPathPrefix(stored, bare, CountOf(bare)) || !AddDefaultExtension(bare, CountOf(bare)))
        return ERROR_FILENAME_EXCED_RANGE;
    return CompletePath(bare, normal);
}

unsigned long GetProcessImagePath(unsigned long processId, wchar_t* path) {
    AutoHandle process(OpenProcess(kQueryAccess, FALSE, processId));
    const DWORD openFailure = process.IsValid() ? NO_ERROR : LastFailure();
    // An ended process stays queryable while any handle to it is open (the launch holds one while
    // it reads the path); it has no modules left, so the snapshot would not read it either.
    if (process.IsValid() && WaitForSingleObject(process.Get(), 0) != WAIT_TIMEOUT) return kEndedProcessFailure;
    // Without a handle the module snapshot is still tried (it reads id 0 as this process); when
    // that fails too, the open's refusal says more than the snapshot's.
    const DWORD readFailure = ReadProcessPath(process.Get(), processId, path);
    if (readFailure == NO_ERROR) return NO_ERROR;
    return openFailure != NO_ERROR ? openFailure : readFailure;
}

bool MatchesServerPath(const wchar_t* stored, const wchar_t* processPath) {
    const ServerPathForm form(stored);
    return StoredPathMatches(form.Path, processPath);
}

unsigned long FindServerRoot(const wchar_t* storedPath, unsigned long formerParent) {
    const ServerPathForm form(storedPath);
    SystemProcessList processes;
    ProcessList list = MakeProcessList(&processes);
    return FindRootProcess(&list, form.Path, formerParent);
}

RunningServers FindRunningProcesses(const wchar_t* apachePath, const wchar_t* mysqlPath) {
    const ServerPathForm apache(apachePath);
    const ServerPathForm mysql(mysqlPath);
    SystemProcessList processes;
    ProcessList list = MakeProcessList(&processes);
    ServerProcessesFound found = FindServerProcesses(&list, apache.Path, mysql.Path);
    RunningServers running = {found.Apache != 0, found.MySQL != 0};
    return running;
}

unsigned long EndProcessesOf(const wchar_t* storedPath) {
    const ServerPathForm form(storedPath);
    SystemProcessList processes;
    ProcessList list = MakeProcessList(&processes, true);
    return EndStoredPathProcesses(&list, form.Path);
}

unsigned long KillServerLookalikes() {
    SystemProcessList processes;
    ProcessList list = MakeProcessList(&processes, true);
    return EndServerLookalikes(&list);
}
