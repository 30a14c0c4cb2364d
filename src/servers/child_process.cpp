#include "servers/child_process.h"

#include "platform/failure.h"
#include "platform/owners.h"
#include "platform/text.h"
#include "servers/environment_rules.h"

namespace {

// Variables that the servers read from the environment they inherit: with AP_PARENT_PID httpd
// takes itself for a child and exits; with MYSQLD_PARENT_PID mysqld 8 takes itself for the server
// of that monitor and names its event after it.
const wchar_t* const kServerParentVariables[] = {L"AP_PARENT_PID", L"MYSQLD_PARENT_PID"};

// Standard input, output and error: at most three distinct handles.
constexpr size_t kMaxInherited = 3;
// The attribute list holds one attribute, the handle list.
constexpr DWORD kAttributeCount = 1;

// The child's environment block into block: Zorbel's own less the parent variables. Gives 0, or
// the error code.
DWORD MakeChildEnvironment(AutoHeapMemory<wchar_t>* block) {
    wchar_t* own = GetEnvironmentStringsW();
    if (!own) return LastFailure();
    // The bound only stops the measure where a block would not be ended.
    const size_t units = EnvironmentBlockUnits(own, static_cast<size_t>(-1) / sizeof(wchar_t) / 4);
    DWORD result = ERROR_NOT_ENOUGH_MEMORY;
    block->Reset(AllocateFromHeap<wchar_t>(units + 2));
    if (block->IsValid() &&
        ComposeChildEnvironment(own, units, kServerParentVariables, CountOf(kServerParentVariables), block->Get(),
                                units + 2) != 0)
        result = NO_ERROR;
    FreeEnvironmentStringsW(own);
    return result;
}

// Gathers the distinct standard handles of startup into handles; gives their count.
size_t InheritedHandles(const STARTUPINFOW& startup, HANDLE* handles) {
    if (!(startup.dwFlags & STARTF_USESTDHANDLES)) return 0;
    const HANDLE standard[kMaxInherited] = {startup.hStdInput, startup.hStdOutput, startup.hStdError};
    size_t count = 0;
    for (HANDLE handle : standard) {
        if (!handle) continue;  // not handed out (the owners give out valid handles only)
        bool seen = false;
        for (size_t i = 0; i < count; i++) seen = seen || handles[i] == handle;
        // A handle listed twice makes the creation fail on some Windows versions.
        if (!seen) handles[count++] = handle;
    }
    return count;
}

// The attribute list that limits inheritance to count handles (which must outlive it). Gives 0
// with list initialised (the caller deletes it), or the error code.
DWORD MakeHandleList(HANDLE* handles, size_t count, AutoHeapMemory<unsigned char>* list) {
    SIZE_T bytes = 0;
    // Asked with no list, it only says how large one must be (and fails).
    InitializeProcThreadAttributeList(nullptr, kAttributeCount, 0, &bytes);
    if (bytes == 0) return LastFailure();
    list->Reset(AllocateFromHeap<unsigned char>(bytes));
    if (!list->IsValid()) return ERROR_NOT_ENOUGH_MEMORY;
    auto attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list->Get());
    if (!InitializeProcThreadAttributeList(attributes, kAttributeCount, 0, &bytes)) {
        const DWORD error = LastFailure();
        list->Reset();
        return error;
    }
    if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                   count * sizeof(HANDLE), nullptr, nullptr)) {
        const DWORD error = LastFailure();
        DeleteProcThreadAttributeList(attributes);
        list->Reset();
        return error;
    }
    return NO_ERROR;
}

}  // namespace

unsigned long StartChildProcess(wchar_t* commandLine, const wchar_t* currentFolder, const STARTUPINFOW& startup,
                                PROCESS_INFORMATION* launched) {
    AutoHeapMemory<wchar_t> environment;
    DWORD error = MakeChildEnvironment(&environment);
    if (error != NO_ERROR) return error;

    STARTUPINFOEXW extended = {};
    extended.StartupInfo = startup;
    extended.StartupInfo.cb = sizeof(extended);
    HANDLE handles[kMaxInherited] = {};
    const size_t count = InheritedHandles(startup, handles);
    AutoHeapMemory<unsigned char> list;
    // Suspended: the caller lets it run once it owns and watches it.
    DWORD flags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED;
    // Without a list, inheriting would hand the child every inheritable handle of Zorbel.
    if (count != 0) {
        error = MakeHandleList(handles, count, &list);
        if (error != NO_ERROR) return error;
        extended.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list.Get());
        flags |= EXTENDED_STARTUPINFO_PRESENT;
    }
    PROCESS_INFORMATION created = {};
    if (CreateProcessW(nullptr, commandLine, nullptr, nullptr, count != 0 ? TRUE : FALSE, flags,
                       environment.Get(), currentFolder, &extended.StartupInfo, &created)) {
        *launched = created;
    } else {
        error = LastFailure();
    }
    if (extended.lpAttributeList) DeleteProcThreadAttributeList(extended.lpAttributeList);
    return error;
}
