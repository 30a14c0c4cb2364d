#include "shell/tray/open_menu_rules.h"

#include "config/device_name_rules.h"
#include "platform/text.h"

namespace {

// ShellExecuteW's results for a file type without a program (SE_ERR_NOASSOC) and with an
// incomplete one (SE_ERR_ASSOCINCOMPLETE).
const uintptr_t kShellNoAssociation = 31;
const uintptr_t kShellAssociationIncomplete = 27;

// What Windows puts in PATHEXT when nothing else does.
const wchar_t kDefaultPathExt[] = L".COM;.EXE;.BAT;.CMD;.VBS;.VBE;.JS;.JSE;.WSF;.WSH;.MSC";

// Types the shell runs, or hands to a program that runs what they hold, that PATHEXT need not list.
const wchar_t* const kRunnableExtensions[] = {
    L".lnk", L".url", L".pif", L".scr", L".hta", L".cpl", L".msc", L".msi", L".ps1",
    L".vbs", L".vbe", L".js",  L".jse", L".wsf", L".wsh", L".reg", L".scf", L".jar",
};

const wchar_t kHttp[] = L"http://";
const wchar_t kHttps[] = L"https://";

bool IsSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

// Units no file name holds: control characters, quotes, wildcards, redirections.
bool HasInvalidUnit(const wchar_t* text) {
    for (const wchar_t* p = text; *p != 0; p++) {
        if (*p < 0x20 || *p == L'"' || *p == L'*' || *p == L'?' || *p == L'<' || *p == L'>' || *p == L'|')
            return true;
    }
    return false;
}

// The last part of a path (after its last separator); empty for a path that ends in one.
const wchar_t* LastName(const wchar_t* path) {
    const wchar_t* name = path;
    for (const wchar_t* p = path; *p != 0; p++)
        if (IsSeparator(*p)) name = p + 1;
    return name;
}

// A colon anywhere but after a drive letter names a stream of a file (or a device).
bool NamesStream(const wchar_t* path) {
    for (size_t i = 0; path[i] != 0; i++)
        if (path[i] == L':' && i != 1) return true;
    return false;
}

size_t Length(const wchar_t* s) {
    size_t n = 0;
    while (s[n] != 0) n++;
    return n;
}

// Whether the extension (its dot included, length units) equals entry (a dot before it or not),
// A-Z folded.
bool ExtensionIs(const wchar_t* extension, size_t length, const wchar_t* entry, size_t entryLength) {
    if (entryLength > 0 && entry[0] == L'.') {
        entry++;
        entryLength--;
    }
    extension++;  // its dot
    length--;
    if (entryLength != length || length == 0) return false;
    for (size_t i = 0; i < length; i++)
        if (FoldAsciiCase(extension[i]) != FoldAsciiCase(entry[i])) return false;
    return true;
}

bool SameText(const wchar_t* a, const wchar_t* b) {
    while (*a != 0 && *a == *b) {
        a++;
        b++;
    }
    return *a == *b;
}

bool IsSpaceOrTab(wchar_t c) {
    return c == L' ' || c == L'\t';
}

// Whether PATHEXT (entries split by ';', spaces around them dropped) lists the extension.
bool PathExtLists(const wchar_t* pathExt, const wchar_t* extension, size_t length) {
    const wchar_t* p = pathExt;
    while (*p != 0) {
        while (IsSpaceOrTab(*p)) p++;
        const wchar_t* start = p;
        while (*p != 0 && *p != L';') p++;
        const wchar_t* end = p;
        while (end > start && IsSpaceOrTab(end[-1])) end--;
        if (ExtensionIs(extension, length, start, static_cast<size_t>(end - start))) return true;
        if (*p == L';') p++;
    }
    return false;
}

// Whether Windows would run the file at path, or read it as another name than it seems to have.
bool RunsOrMisleads(const wchar_t* path, const wchar_t* pathExt) {
    if (NamesStream(path)) return true;
    const wchar_t* name = LastName(path);
    const size_t length = Length(name);
    if (length == 0 || name[length - 1] == L'.' || name[length - 1] == L' ') return true;
    long dot = FindLastOf(name, L'.');
    if (dot < 0) return true;  // no extension: the shell may look for name.exe and the like
    const wchar_t* extension = name + dot;
    const size_t extensionLength = length - static_cast<size_t>(dot);
    if (PathExtLists(pathExt && pathExt[0] != 0 ? pathExt : kDefaultPathExt, extension, extensionLength))
        return true;
    for (const wchar_t* runnable : kRunnableExtensions)
        if (ExtensionIs(extension, extensionLength, runnable, Length(runnable))) return true;
    return false;
}

bool IsWebAddress(const wchar_t* target) {
    if (HasInvalidUnit(target)) return false;
    for (const wchar_t* p = target; *p != 0; p++)
        if (*p == L' ') return false;
    return StartsWithFoldingAscii(target, kHttp, CountOf(kHttp) - 1) ||
           StartsWithFoldingAscii(target, kHttps, CountOf(kHttps) - 1);
}

// A path that names a thing on disk by a name Windows gives files and folders.
bool IsPlainPath(const wchar_t* path) {
    if (HasInvalidUnit(path)) return false;
    const wchar_t* name = LastName(path);
    return !IsDeviceName(name, Length(name));
}

}  // namespace

OpenTargetKind OpenItemTarget(int item) {
    switch (item) {
    case OpenWebsite:
        return OpenTargetAddress;
    case OpenDocumentRoot:
    case OpenInstallFolder:
        return OpenTargetFolder;
    default:
        return OpenTargetFile;
    }
}

OpenAction DecideOpenAction(int item, const wchar_t* target, int found, const wchar_t* autoOpen,
                            const wchar_t* pathExt) {
    if (item < 0 || item >= kOpenItemCount || target == nullptr || target[0] == 0) return OpenNone;
    switch (OpenItemTarget(item)) {
    case OpenTargetAddress:
        // The user's own choice is theirs, whatever it names.
        if (autoOpen != nullptr && autoOpen[0] != 0 && SameText(target, autoOpen)) return OpenWithShell;
        return IsWebAddress(target) ? OpenWithShell : OpenNone;
    case OpenTargetFolder:
        return found == FoundFolder && IsPlainPath(target) ? OpenAsFolder : OpenNone;
    default:
        if (found == FoundNothing || !IsPlainPath(target)) return OpenNone;
        if (found == FoundFolder) return OpenInNotepad;
        return RunsOrMisleads(target, pathExt) ? OpenInNotepad : OpenWithShell;
    }
}

bool IsOpenItemEnabled(int item, const wchar_t* target, int found, const wchar_t* autoOpen) {
    return DecideOpenAction(item, target, found, autoOpen, nullptr) != OpenNone;
}

bool OpensInNotepad(int item, uintptr_t shellResult) {
    return OpenItemTarget(item) == OpenTargetFile &&
           (shellResult == kShellNoAssociation || shellResult == kShellAssociationIncomplete);
}
