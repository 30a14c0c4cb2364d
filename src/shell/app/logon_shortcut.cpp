#include "shell/app/logon_shortcut.h"

#include "platform/win.h"

// After <windows.h>, with its defines.
#include <objbase.h>
#include <shlobj.h>

#include "config/settings.h"
#include "platform/owners.h"
#include "platform/text.h"
#include "resource.h"
#include "shell/app/logon_rules.h"
#include "shell/notices/error_box.h"

namespace {

const wchar_t kShortcutName[] = L"\\Zorbel.lnk";

struct LogonPaths {
    wchar_t Shortcut[kTextCapacity];  // <Startup>\Zorbel.lnk
    wchar_t Exe[kTextCapacity];  // this exe
    wchar_t Folder[kTextCapacity];  // its folder, the shortcut's working folder
};

// Fills paths; on failure returns 0 with the Win32 code of the failing call in *error.
// KF_FLAG_CREATE makes the Startup folder when it is missing (a new profile may lack it);
// KF_FLAG_DONT_VERIFY gives its path without touching the disk.
int FindLogonPaths(LogonPaths* paths, DWORD folderFlags, DWORD* error) {
    DWORD length = GetModuleFileNameW(nullptr, paths->Exe, static_cast<DWORD>(CountOf(paths->Exe)));
    if (length == 0) {
        *error = GetLastError();
        return 0;
    }
    // A cut path would name another file: never point a shortcut at it.
    if (length >= CountOf(paths->Exe) || !WorkingFolderOf(paths->Folder, CountOf(paths->Folder), paths->Exe)) {
        *error = ERROR_FILENAME_EXCED_RANGE;
        return 0;
    }

    // Freed on every path: the call may allocate even when it fails.
    AutoCoTaskMemory<wchar_t> startup;
    HRESULT hr = SHGetKnownFolderPath(FOLDERID_Startup, folderFlags, nullptr, startup.Out());
    if (FAILED(hr)) {
        *error = ErrorCodeOfHResult(hr);
        return 0;
    }
    int fits = CopyText(paths->Shortcut, CountOf(paths->Shortcut), startup.Get()) &&
               AppendText(paths->Shortcut, CountOf(paths->Shortcut), kShortcutName);
    if (!fits) {
        *error = ERROR_FILENAME_EXCED_RANGE;
        return 0;
    }
    return 1;
}

HRESULT CreateShellLink(ComPtr<IShellLinkW>* link, ComPtr<IPersistFile>* file) {
    HRESULT hr =
        OnDemand::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link->Out());
    if (FAILED(hr)) return hr;
    return (*link)->QueryInterface(IID_IPersistFile, file->Out());
}

// What the file at paths.Shortcut is, into *state. Only a shortcut that loads and names a target
// can be ours. Fails only when the shell's link object cannot be had at all.
HRESULT ReadShortcutState(const LogonPaths& paths, LogonShortcutState* state) {
    *state = kShortcutMissing;
    if (GetFileAttributesW(paths.Shortcut) == INVALID_FILE_ATTRIBUTES) return S_OK;
    ComPtr<IShellLinkW> link;
    ComPtr<IPersistFile> file;
    HRESULT hr = CreateShellLink(&link, &file);
    if (FAILED(hr)) return hr;
    *state = kShortcutUnreadable;
    if (FAILED(file->Load(paths.Shortcut, STGM_READ))) return S_OK;
    wchar_t target[kTextCapacity] = {};
    WIN32_FIND_DATAW found = {};
    // S_FALSE: a shortcut to something that is no file (an address, a shell item).
    hr = link->GetPath(target, static_cast<int>(CountOf(target)), &found, 0);
    if (FAILED(hr)) return S_OK;
    target[CountOf(target) - 1] = 0;
    *state = (hr == S_OK && EqualsFoldingAscii(target, paths.Exe)) ? kShortcutThisExe : kShortcutOtherPath;
    return S_OK;
}

// A new shortcut, so that nothing of a foreign one it replaces (arguments, icon) survives.
HRESULT WriteShortcut(const LogonPaths& paths) {
    ComPtr<IShellLinkW> link;
    ComPtr<IPersistFile> file;
    HRESULT hr = CreateShellLink(&link, &file);
    if (SUCCEEDED(hr)) hr = link->SetPath(paths.Exe);
    if (SUCCEEDED(hr)) hr = link->SetWorkingDirectory(paths.Folder);
    if (SUCCEEDED(hr)) hr = file->Save(paths.Shortcut, TRUE);
    return hr;
}

// Reads the shortcut, decides and acts. Returns 1, or 0 with the Win32 code in *error.
int ApplyStep(const LogonPaths& paths, int atStartup, DWORD* error) {
    LogonShortcutState state = kShortcutMissing;
    HRESULT read = ReadShortcutState(paths, &state);
    if (FAILED(read)) {
        *error = ErrorCodeOfHResult(read);
        return 0;
    }
    LogonShortcutStep step =
        atStartup ? LogonStepAtStartup(Settings.AutoRun, state) : LogonStepAfterSave(Settings.AutoRun, state);
    if (step == kWriteShortcut) {
        HRESULT hr = WriteShortcut(paths);
        if (FAILED(hr)) {
            *error = ErrorCodeOfHResult(hr);
            return 0;
        }
    } else if (step == kDeleteShortcut) {
        if (!DeleteFileW(paths.Shortcut)) {
            *error = GetLastError();
            return 0;
        }
    }
    return 1;
}

void RunLogonShortcut(int atStartup) {
    // Writing after a save may need a new Startup folder; reading needs only its name.
    int writing = !atStartup && Settings.AutoRun;
    DWORD folderFlags = writing ? KF_FLAG_CREATE : KF_FLAG_DONT_VERIFY;
    LogonPaths paths = {};
    DWORD error = 0;
    int done = FindLogonPaths(&paths, folderFlags, &error);
    // With the flag clear only a shortcut that starts this exe is removed, and a path too long to
    // be held names no such shortcut: there is nothing to do, so nothing to report.
    if (!done && !Settings.AutoRun && error == ERROR_FILENAME_EXCED_RANGE) return;
    // Without a shortcut only a save with the flag set has work to do: the other runs end here,
    // before COM.
    if (done && !writing && GetFileAttributesW(paths.Shortcut) == INVALID_FILE_ATTRIBUTES) return;
    if (done) {
        ComInitialization com(COINIT_APARTMENTTHREADED);
        HRESULT hr = com.Result();
        // RPC_E_CHANGED_MODE: something on this thread (a shell extension of the open-file
        // dialog, say) made it multithreaded. The shell link works there too, and that
        // initialisation is not ours to end.
        if (FAILED(hr) && hr != RPC_E_CHANGED_MODE) {
            error = ErrorCodeOfHResult(hr);
            done = 0;
        } else {
            done = ApplyStep(paths, atStartup, &error);
        }
    }
    if (!done) {
        // The cleanup above may have overwritten the thread's code: the box reports the failing call's.
        SetLastError(error);
        ShowLastError(IDS_ERR_AUTORUN);
    }
}

}  // namespace

void UpdateLogonShortcut() {
    RunLogonShortcut(0);
}

void RepairLogonShortcut() {
    if (!Settings.AutoRun) return;
    RunLogonShortcut(1);
}
