#include "platform/on_demand.h"

#include "platform/text.h"

namespace {

// LOAD_LIBRARY_SEARCH_SYSTEM32, which some headers give only for Windows 8 and later (Windows 7
// has it with its loader update).
constexpr DWORD kSearchSystemFolder = 0x00000800;

// One system DLL, loaded at the first call of one of its functions.
struct SystemLibrary {
    const wchar_t* Name;
    HMODULE Module;
    DWORD Failure;  // the code of a load that failed; 0 until then
};

SystemLibrary gComdlg32 = {L"comdlg32.dll", nullptr, 0};
SystemLibrary gOle32 = {L"ole32.dll", nullptr, 0};
SystemLibrary gIphlpapi = {L"iphlpapi.dll", nullptr, 0};
SystemLibrary gAdvapi32 = {L"advapi32.dll", nullptr, 0};

// Loads the DLL from the system folder only: a DLL of that name beside the program (in a
// downloaded bundle) is never taken. Gives the module, or null with the error code in *failure.
HMODULE LoadSystemLibrary(const wchar_t* name, DWORD* failure) {
    HMODULE module = LoadLibraryExW(name, nullptr, kSearchSystemFolder);
    // Windows 7 without its loader update does not know the flag: the full path does the same.
    if (!module && GetLastError() == ERROR_INVALID_PARAMETER) {
        wchar_t path[kTextCapacity] = {};
        const UINT length = GetSystemDirectoryW(path, kTextCapacity);
        if (length != 0 && length < kTextCapacity && AppendText(path, kTextCapacity, L"\\") &&
            AppendText(path, kTextCapacity, name))
            module = LoadLibraryW(path);
    }
    if (!module) {
        *failure = GetLastError();
        if (*failure == 0) *failure = ERROR_MOD_NOT_FOUND;
    }
    return module;
}

// The entry of the library, loaded now when it is not yet. Gives 0 with *entry set, or the
// Windows error code. A load that failed is not tried again. Two threads that load at once get
// the same module (the loader counts both loads; it stays loaded anyway).
template <typename Function>
DWORD FindEntry(SystemLibrary* library, const char* name, Function* entry) {
    HMODULE module = static_cast<HMODULE>(InterlockedCompareExchangePointer(
        reinterpret_cast<void* volatile*>(&library->Module), nullptr, nullptr));
    if (!module) {
        const DWORD failed = static_cast<DWORD>(InterlockedCompareExchange(
            reinterpret_cast<volatile LONG*>(&library->Failure), 0, 0));
        if (failed != 0) return failed;
        DWORD failure = 0;
        module = LoadSystemLibrary(library->Name, &failure);
        if (!module) {
            InterlockedExchange(reinterpret_cast<volatile LONG*>(&library->Failure), static_cast<LONG>(failure));
            return failure;
        }
        InterlockedExchangePointer(reinterpret_cast<void* volatile*>(&library->Module), module);
    }
    FARPROC found = GetProcAddress(module, name);
    if (!found) {
        const DWORD error = GetLastError();
        return error != 0 ? error : ERROR_PROC_NOT_FOUND;
    }
    // Through void*: a FARPROC cast straight to another function type draws a warning.
    *entry = reinterpret_cast<Function>(reinterpret_cast<void*>(found));
    return 0;
}

using GetOpenFileNameCall = BOOL(WINAPI*)(OPENFILENAMEW*);
using CoInitializeExCall = HRESULT(WINAPI*)(void*, DWORD);
using CoUninitializeCall = void(WINAPI*)();
using CoCreateInstanceCall = HRESULT(WINAPI*)(REFCLSID, IUnknown*, DWORD, REFIID, void**);
using CoTaskMemFreeCall = void(WINAPI*)(void*);
using GetExtendedTcpTableCall = DWORD(WINAPI*)(void*, DWORD*, BOOL, ULONG, TCP_TABLE_CLASS, ULONG);
using OpenProcessTokenCall = BOOL(WINAPI*)(HANDLE, DWORD, HANDLE*);
using GetTokenInformationCall = BOOL(WINAPI*)(HANDLE, TOKEN_INFORMATION_CLASS, void*, DWORD, DWORD*);
using ConvertSidToStringSidCall = BOOL(WINAPI*)(PSID, wchar_t**);
using ConvertStringSecurityDescriptorCall = BOOL(WINAPI*)(const wchar_t*, DWORD, PSECURITY_DESCRIPTOR*, ULONG*);

// The entry of advapi32, or FALSE with the load's code as the last error.
template <typename Function>
bool FindAdvapi32(const char* name, Function* entry) {
    const DWORD error = FindEntry(&gAdvapi32, name, entry);
    if (error != 0) SetLastError(error);
    return error == 0;
}

}  // namespace

namespace OnDemand {

BOOL GetOpenFileNameW(OPENFILENAMEW* request) {
    GetOpenFileNameCall call = nullptr;
    const DWORD error = FindEntry(&gComdlg32, "GetOpenFileNameW", &call);
    if (error != 0) {
        SetLastError(error);
        return FALSE;
    }
    return call(request);
}

HRESULT CoInitializeEx(void* reserved, DWORD apartment) {
    CoInitializeExCall call = nullptr;
    const DWORD error = FindEntry(&gOle32, "CoInitializeEx", &call);
    return error != 0 ? HRESULT_FROM_WIN32(error) : call(reserved, apartment);
}

void CoUninitialize() {
    CoUninitializeCall call = nullptr;
    if (FindEntry(&gOle32, "CoUninitialize", &call) == 0) call();
}

HRESULT CoCreateInstance(REFCLSID classId, IUnknown* outer, DWORD context, REFIID interfaceId, void** object) {
    CoCreateInstanceCall call = nullptr;
    const DWORD error = FindEntry(&gOle32, "CoCreateInstance", &call);
    if (error != 0) {
        if (object) *object = nullptr;
        return HRESULT_FROM_WIN32(error);
    }
    return call(classId, outer, context, interfaceId, object);
}

void CoTaskMemFree(void* memory) {
    CoTaskMemFreeCall call = nullptr;
    if (memory && FindEntry(&gOle32, "CoTaskMemFree", &call) == 0) call(memory);
}

DWORD GetExtendedTcpTable(void* table, DWORD* size, BOOL order, ULONG family, TCP_TABLE_CLASS tableClass,
                          ULONG reserved) {
    GetExtendedTcpTableCall call = nullptr;
    const DWORD error = FindEntry(&gIphlpapi, "GetExtendedTcpTable", &call);
    return error != 0 ? error : call(table, size, order, family, tableClass, reserved);
}

BOOL OpenProcessToken(HANDLE process, DWORD access, HANDLE* token) {
    OpenProcessTokenCall call = nullptr;
    return FindAdvapi32("OpenProcessToken", &call) ? call(process, access, token) : FALSE;
}

BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind, void* information, DWORD length,
                         DWORD* returned) {
    GetTokenInformationCall call = nullptr;
    return FindAdvapi32("GetTokenInformation", &call) ? call(token, kind, information, length, returned) : FALSE;
}

BOOL ConvertSidToStringSidW(PSID sid, wchar_t** text) {
    ConvertSidToStringSidCall call = nullptr;
    return FindAdvapi32("ConvertSidToStringSidW", &call) ? call(sid, text) : FALSE;
}

BOOL ConvertStringSecurityDescriptorToSecurityDescriptorW(const wchar_t* text, DWORD revision,
                                                          PSECURITY_DESCRIPTOR* descriptor, ULONG* size) {
    ConvertStringSecurityDescriptorCall call = nullptr;
    return FindAdvapi32("ConvertStringSecurityDescriptorToSecurityDescriptorW", &call)
               ? call(text, revision, descriptor, size)
               : FALSE;
}

}  // namespace OnDemand
