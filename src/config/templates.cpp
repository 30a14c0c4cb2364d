#include "config/templates.h"

#include "app/runtime_state.h"
#include "config/device_name_rules.h"
#include "config/template_rules.h"
#include "platform/owners.h"
#include "platform/text.h"
#include "platform/win.h"

namespace {

constexpr wchar_t kTemplateFolder[] = L"etc\\";
constexpr wchar_t kTemplatePattern[] = L"*.template";

// Blocks of the process heap for a template's bytes and output. A zero-byte request still gets a
// block.
unsigned char* AllocateBytes(void*, size_t bytes) {
    return static_cast<unsigned char*>(HeapAlloc(GetProcessHeap(), 0, bytes == 0 ? 1 : bytes));
}

void Release(void* block) {
    if (block) HeapFree(GetProcessHeap(), 0, block);
}

void ReleaseBytes(void*, unsigned char* block) {
    Release(block);
}

const TemplateMemory kHeapMemory = {nullptr, AllocateBytes, ReleaseBytes};

// The bytes of one template: a read-only view of its file or, where the file cannot be mapped (an
// empty file cannot), a copy read into the heap.
struct TemplateBytes {
    AutoMappedView View;
    unsigned char* Copy = nullptr;
    const unsigned char* Bytes = nullptr;
    size_t Length = 0;

    TemplateBytes() = default;
    ~TemplateBytes() { Release(Copy); }
    TemplateBytes(const TemplateBytes&) = delete;
    TemplateBytes& operator=(const TemplateBytes&) = delete;
};

// The view of the whole file. While the file is open with read sharing only, no one can write to
// it, so its size stays what GetFileSize said.
bool MapTemplate(HANDLE file, size_t size, TemplateBytes* loaded) {
    AutoHandle mapping(CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr));
    if (!mapping.IsValid()) return false;
    loaded->View.Reset(MapViewOfFile(mapping.Get(), FILE_MAP_READ, 0, 0, 0));
    if (!loaded->View.IsValid()) return false;
    loaded->Bytes = static_cast<const unsigned char*>(loaded->View.Get());
    loaded->Length = size;
    return true;
}

// A copy of the file's bytes: size + 2 are asked for, into a buffer of that size. A failed read
// leaves none: the template then counts as empty.
bool CopyTemplate(HANDLE file, uint64_t size, TemplateBytes* loaded) {
    size_t capacity = 0;
    if (!ToAllocationSize(ReadRequestBytes(size), &capacity)) return false;
    loaded->Copy = AllocateBytes(nullptr, capacity);
    if (!loaded->Copy) return false;
    DWORD got = 0;
    if (!ReadFile(file, loaded->Copy, static_cast<DWORD>(capacity), &got, nullptr)) got = 0;
    loaded->Bytes = loaded->Copy;
    loaded->Length = got;
    return true;
}

// Makes the whole template readable. Returns false with the reason in *skipReason when it cannot
// be opened or its size read (TemplateSkipUnreadable), or it is too large to be held
// (TemplateSkipTooLarge). The file is closed before returning.
bool LoadTemplate(const wchar_t* templatePath, TemplateBytes* loaded, int* skipReason) {
    *skipReason = TemplateSkipUnreadable;
    // A folder whose name ends in the extension cannot be opened this way and is skipped here.
    AutoFileHandle file(CreateFileW(templatePath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsValid()) return false;
    // Only a disk file is read: a pipe, a console or a port can hold the read for ever.
    if (GetFileType(file.Get()) != FILE_TYPE_DISK) return false;
    // The high part is asked for too: without it a file of 4 GiB and more would pass for a small one.
    DWORD high = 0;
    DWORD low = GetFileSize(file.Get(), &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return false;
    uint64_t size = (static_cast<uint64_t>(high) << 32) | low;
    *skipReason = TemplateSkipTooLarge;
    if (!TemplateSizeAllowed(size)) return false;
    // A view costs a fraction of a read into fresh memory, and no copy of the bytes.
    if (!MapTemplate(file.Get(), static_cast<size_t>(size), loaded) &&
        !CopyTemplate(file.Get(), size, loaded))
        return false;
    *skipReason = TemplateSkipNone;
    return true;
}

// The temporary beside an output, into tempPath (capacity units): the template's own path with its
// last unit replaced by "~" (httpd.conf.template gives httpd.conf.templat~). It is never a
// template itself, since it does not end in ".template", and it is exactly as long as the
// template's path, so it fits wherever that does.
bool MakeTemporaryPath(wchar_t* tempPath, size_t capacity, const wchar_t* templatePath) {
    if (!CopyText(tempPath, capacity, templatePath)) return false;
    size_t length = TextLength(tempPath, capacity);
    if (length == 0) return false;
    tempPath[length - 1] = L'~';
    return true;
}

// Whether the output may be replaced: it is absent, or it can be opened for writing without
// sharing. An output that is read-only, held by another program or a folder stays as it is, just
// as a direct write would have left it.
bool OutputCanBeReplaced(const wchar_t* outputPath) {
    AutoFileHandle probe(
        CreateFileW(outputPath, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (probe.IsValid()) return true;
    return GetLastError() == ERROR_FILE_NOT_FOUND;
}

// Writes the bytes into a new file at tempPath. Gives false when not every byte reached it; *created
// says whether the file was made (and must then be removed by the caller).
bool WriteTemporary(const wchar_t* tempPath, const unsigned char* bytes, DWORD length, bool* created) {
    AutoFileHandle file(
        CreateFileW(tempPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    *created = file.IsValid();
    if (!*created) return false;
    // A full disk or a quota may fail the write, or take fewer bytes than asked.
    DWORD written = 0;
    return WriteFile(file.Get(), bytes, length, &written, nullptr) && written == length;
}

// Replaces the output with the bytes in one step: they go to a temporary beside it, and only once
// every one of them is there does the temporary take the output's place. On any failure the
// temporary is removed and the output stays exactly as it was (or absent), and the result is false.
bool WriteOutput(const wchar_t* templatePath, const wchar_t* outputPath, const unsigned char* bytes,
                 DWORD length) {
    if (!OutputCanBeReplaced(outputPath)) return false;
    wchar_t tempPath[kTextCapacity] = {};
    if (!MakeTemporaryPath(tempPath, CountOf(tempPath), templatePath)) return false;
    bool created = false;
    if (WriteTemporary(tempPath, bytes, length, &created) &&
        MoveFileExW(tempPath, outputPath, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    if (created) DeleteFileW(tempPath);
    return false;
}

// One template: read, expand the token, write beside it without the extension. Any step that
// cannot be done leaves the output as it was. Returns TemplateSkipNone, or why the template was
// skipped.
int GenerateFromTemplate(const wchar_t* templatePath, const InstallDirBytes& dir) {
    TemplateBytes loaded;
    int skipReason = TemplateSkipNone;
    if (!LoadTemplate(templatePath, &loaded, &skipReason)) return skipReason;
    TemplateText text;
    StartTemplateText(&text, loaded.Bytes, loaded.Length);
    if (!ExpandTemplate(&text, dir, kHeapMemory)) {
        // No output. Up to its first token a template's output is its own bytes, which always
        // succeed, and a token in an install folder without a Latin-1 form ends the expansion at
        // once: so with such a folder that is the reason, and otherwise the output was too long
        // for its room or no buffer could be had for it.
        skipReason = dir.Latin1 ? TemplateSkipTooLarge : TemplateSkipInstallDirNotLatin1;
    } else {
        // A name of the extension alone (".template") gives the folder itself, which cannot be
        // replaced.
        skipReason = TemplateSkipOutputLocked;
        wchar_t outputPath[kTextCapacity] = {};
        CopyText(outputPath, CountOf(outputPath), templatePath);
        if (CutAtLastDot(outputPath, CountOf(outputPath)) &&
            WriteOutput(templatePath, outputPath, TemplateOutput(text),
                        static_cast<DWORD>(TemplateOutputLength(text))))
            skipReason = TemplateSkipNone;
    }
    Release(text.Output);
    return skipReason;
}

// Keeps the first skip of the walk.
void NoteSkip(TemplateSkip* firstSkip, int reason, const wchar_t* name) {
    if (!firstSkip || reason == TemplateSkipNone || firstSkip->Reason != TemplateSkipNone) return;
    firstSkip->Reason = reason;
    CopyText(firstSkip->Name, CountOf(firstSkip->Name), name);
}

}  // namespace

void PrepareConfigFiles(TemplateSkip* firstSkip) {
    if (firstSkip) ZeroMemory(firstSkip, sizeof(*firstSkip));
    wchar_t folder[kTextCapacity] = {};
    wchar_t pattern[kTextCapacity] = {};
    if (!CopyText(folder, CountOf(folder), RuntimeState.InstallDir) ||
        !AppendText(folder, CountOf(folder), kTemplateFolder))
        return;
    if (!CopyText(pattern, CountOf(pattern), folder) ||
        !AppendText(pattern, CountOf(pattern), kTemplatePattern))
        return;

    InstallDirBytes dir;
    MakeInstallDirBytes(RuntimeState.InstallDir, &dir);

    WIN32_FIND_DATAW entry;
    ZeroMemory(&entry, sizeof(entry));
    AutoFindHandle search(FindFirstFileW(pattern, &entry));
    if (!search.IsValid()) return;
    do {
        wchar_t templatePath[kTextCapacity] = {};
        // A path that does not fit is skipped rather than cut: a cut path names another file.
        // A device name (COM1.template, aux.conf.template) would open the device, not a file.
        int reason = TemplateSkipUnreadable;
        if (!IsDeviceNamedTemplate(entry.cFileName) &&
            CopyText(templatePath, CountOf(templatePath), folder) &&
            AppendText(templatePath, CountOf(templatePath), entry.cFileName))
            reason = GenerateFromTemplate(templatePath, dir);
        NoteSkip(firstSkip, reason, entry.cFileName);
    } while (FindNextFileW(search.Get(), &entry));
}
