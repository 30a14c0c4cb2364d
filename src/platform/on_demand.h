// Functions of the system DLLs that Zorbel needs only on rare paths: COMDLG32 (the options
// dialog's Browse), ole32 (the logon shortcut), IPHLPAPI (the holder of a port after a failed
// start) and advapi32 (the user's SID and the security of the remote control's channel). Imported statically, they and what they import would be loaded at every start; here
// each DLL is loaded from the system folder the first time one of its functions is called, and
// stays loaded. Each function has the signature and the meaning of the system's own; when its DLL
// or entry cannot be had, it fails the way the system's function reports failures, with the
// Windows error code of the load.
#pragma once

#include "platform/win.h"

// After <windows.h>, which they need.
#include <commdlg.h>
#include <objbase.h>
#include <winsock2.h>
// After <winsock2.h>, for the address families.
#include <iphlpapi.h>

namespace OnDemand {

// FALSE with the load's code in GetLastError() (and CommDlgExtendedError() 0, as for a cancel)
// when COMDLG32 cannot be loaded.
BOOL GetOpenFileNameW(OPENFILENAMEW* request);

// HRESULT_FROM_WIN32 of the load's code when ole32 cannot be loaded; CoUninitialize and
// CoTaskMemFree then do nothing (nothing can have been initialised or allocated through it).
HRESULT CoInitializeEx(void* reserved, DWORD apartment);
void CoUninitialize();
HRESULT CoCreateInstance(REFCLSID classId, IUnknown* outer, DWORD context, REFIID interfaceId, void** object);
void CoTaskMemFree(void* memory);

// The load's code when IPHLPAPI cannot be loaded.
DWORD GetExtendedTcpTable(void* table, DWORD* size, BOOL order, ULONG family, TCP_TABLE_CLASS tableClass,
                          ULONG reserved);

// FALSE with the load's code in GetLastError() when advapi32 cannot be loaded. A string SID and
// a security descriptor are freed with LocalFree.
BOOL OpenProcessToken(HANDLE process, DWORD access, HANDLE* token);
BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind, void* information, DWORD length,
                         DWORD* returned);
BOOL ConvertSidToStringSidW(PSID sid, wchar_t** text);
BOOL ConvertStringSecurityDescriptorToSecurityDescriptorW(const wchar_t* text, DWORD revision,
                                                          PSECURITY_DESCRIPTOR* descriptor, ULONG* size);

}  // namespace OnDemand
