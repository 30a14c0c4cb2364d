/*
 * Reads and writes .lnk files through the shell's link object, and gives the paths the shortcut
 * tests need. ReadLink and WriteLink each start COM, create one link object and use its two
 * interfaces: IPersistFile for the file itself, IShellLinkW for the target and working folder.
 * Nothing is kept between calls.
 */
#include "win/autorun/shortcut_files.h"

#include <objbase.h>
#include <shlobj.h>

namespace links {

namespace {

// COM for the calling thread for as long as the object lives.
struct ComScope {
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ~ComScope() {
        // S_FALSE (COM was already up on this thread) counts as success and needs its own
        // CoUninitialize; a failed call must not be balanced.
        if (SUCCEEDED(hr)) CoUninitialize();
    }
};

struct LinkObjects {
    IShellLinkW* link = nullptr;
    IPersistFile* file = nullptr;
    LinkObjects() {
        if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                       reinterpret_cast<void**>(&link))))
            link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
    }
    ~LinkObjects() {
        if (file) file->Release();
        if (link) link->Release();
    }
    bool ok() const { return link && file; }
};

}  // namespace

std::wstring StartupFolder() {
    wchar_t* path = nullptr;
    std::wstring folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Startup, KF_FLAG_CREATE, nullptr, &path)) && path) folder = path;
    CoTaskMemFree(path);
    return folder;
}

std::wstring LogonShortcutPath() {
    return StartupFolder() + L"\\Zorbel.lnk";
}

std::wstring ExePath() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return path;
}

Link ReadLink(const std::wstring& path) {
    // Declared before the link objects and so destroyed after them: both interfaces are released
    // while COM is still up.
    ComScope com;
    LinkObjects objects;
    Link result;
    // On failure the caller gets loaded == false and empty texts.
    if (!objects.ok() || FAILED(objects.file->Load(path.c_str(), STGM_READ))) return result;
    wchar_t target[MAX_PATH] = {};
    wchar_t folder[MAX_PATH] = {};
    WIN32_FIND_DATAW found = {};
    objects.link->GetPath(target, MAX_PATH, &found, 0);
    objects.link->GetWorkingDirectory(folder, MAX_PATH);
    result.loaded = true;
    result.target = target;
    result.folder = folder;
    return result;
}

bool WriteLink(const std::wstring& path, const std::wstring& target, const std::wstring& folder) {
    ComScope com;
    LinkObjects objects;
    return objects.ok() && SUCCEEDED(objects.link->SetPath(target.c_str())) &&
           SUCCEEDED(objects.link->SetWorkingDirectory(folder.c_str())) &&
           SUCCEEDED(objects.file->Save(path.c_str(), TRUE));
}

}  // namespace links
