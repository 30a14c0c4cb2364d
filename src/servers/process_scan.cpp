#include "servers/process_scan.h"

#include "platform/win.h"

// After <windows.h>, which it needs.
#include <tlhelp32.h>

#include "platform/owners.h"
#include "platform/text.h"
#include "resource.h"
#include "servers/scan_rules.h"
#include "shell/runtime_state.h"

namespace {

// Rights asked for a termination: PROCESS_TERMINATE, which TerminateProcess needs, and the query
// right beside it.
constexpr DWORD kTerminateAccess = PROCESS_TERMINATE | PROCESS_QUERY_INFORMATION;
// The query works on any process that grants the limited right; waiting needs SYNCHRONIZE.
constexpr DWORD kQueryAccess = PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE;
const wchar_t kConfirmCaption[] = L"Confirm";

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

// Opens a snapshot of all processes into snapshot and reads its first entry. Gives 0 when there
// is none; a snapshot that was opened is closed by its owner.
int FirstProcess(AutoFileHandle* snapshot, PROCESSENTRY32W* entry) {
    ZeroMemory(entry, sizeof(*entry));
    entry->dwSize = sizeof(*entry);
    if (!snapshot->IsValid()) return 0;
    return Process32FirstW(snapshot->Get(), entry) ? 1 : 0;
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

int ScanServerProcesses(int mode) {
    AutoFileHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry;
    if (!FirstProcess(&snapshot, &entry)) return 0;

    // Taken once per walk: the paths do not change while it runs.
    const size_t apacheLength = TextLength(RuntimeState.ApacheImagePath, CountOf(RuntimeState.ApacheImagePath));
    const size_t mysqlLength = TextLength(RuntimeState.MySQLImagePath, CountOf(RuntimeState.MySQLImagePath));
    const bool testApache = (mode == ScanKillApache || mode == ScanApacheRunning) && apacheLength > 0;
    const bool testMySQL = (mode == ScanKillMySQL || mode == ScanMySQLRunning) && mysqlLength > 0;
    // No path to test (an unknown mode, or the server's path is empty): nothing can match, so
    // reading every process's path would change nothing.
    if (!testApache && !testMySQL) return 0;

    const DWORD ownId = GetCurrentProcessId();
    wchar_t path[kTextCapacity];
    do {
        if (!IsOtherProcess(entry.th32ProcessID, ownId)) continue;
        // Emptied first: a process whose path cannot be read must not inherit the last one's.
        path[0] = 0;
        GetProcessImagePath(entry.th32ProcessID, path);
        if (testApache && StoredPathMatches(RuntimeState.ApacheImagePath, apacheLength, path)) {
            if (mode == ScanApacheRunning) return 1;
            TerminateById(entry.th32ProcessID);
        }
        if (testMySQL && StoredPathMatches(RuntimeState.MySQLImagePath, mysqlLength, path)) {
            if (mode == ScanMySQLRunning) return 1;
            TerminateById(entry.th32ProcessID);
        }
    } while (Process32NextW(snapshot.Get(), &entry));
    return 0;
}

void KillAllServers() {
    wchar_t text[kTextCapacity];
    text[0] = 0;
    LoadStringW(RuntimeState.Instance, IDS_CONFIRM_KILL, text, CountOf(text));
    if (MessageBoxW(nullptr, text, kConfirmCaption, MB_YESNO) != IDYES) return;

    AutoFileHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry;
    if (!FirstProcess(&snapshot, &entry)) return;
    const DWORD ownId = GetCurrentProcessId();
    wchar_t path[kTextCapacity];
    do {
        if (!IsOtherProcess(entry.th32ProcessID, ownId)) continue;
        path[0] = 0;
        GetProcessImagePath(entry.th32ProcessID, path);
        if (IsServerFileName(path)) TerminateById(entry.th32ProcessID);
    } while (Process32NextW(snapshot.Get(), &entry));
}
