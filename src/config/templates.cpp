#include "config/templates.h"

#include "config/device_name_rules.h"
#include "config/settings.h"
#include "config/template_rules.h"
#include "platform/owners.h"
#include "platform/text.h"
#include "platform/win.h"
#include "shell/runtime_state.h"

namespace {

constexpr wchar_t kTemplateFolder[] = L"etc\\";
constexpr wchar_t kTemplatePattern[] = L"*.template";

// Zeroed memory from the process heap, or null when size does not fit or the heap refuses.
// A zero-byte request still gets a block, so that an empty text has a buffer to point at.
void* AllocZeroed(uint64_t bytes) {
    size_t size = 0;
    if (!ToAllocationSize(bytes, &size)) return nullptr;
    return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size == 0 ? 1 : size);
}

void Release(void* block) {
    if (block) HeapFree(GetProcessHeap(), 0, block);
}

// Reads the whole template into a zeroed buffer of 2 x size + 4 bytes. Returns the buffer (the
// caller releases it) with the count read in *n, or null when the template cannot be opened, its
// size cannot be read or it is too large to be held. The template is closed before returning.
unsigned char* ReadTemplate(const wchar_t* templatePath, DWORD* n) {
    *n = 0;
    // A folder whose name ends in the extension cannot be opened this way and is skipped here.
    AutoFileHandle file(CreateFileW(templatePath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsValid()) return nullptr;
    // Only a disk file is read: a pipe, a console or a port can hold the read for ever.
    if (GetFileType(file.Get()) != FILE_TYPE_DISK) return nullptr;
    // The high part is asked for too: without it a file of 4 GiB and more would pass for a small one.
    DWORD high = 0;
    DWORD low = GetFileSize(file.Get(), &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return nullptr;
    uint64_t size = (static_cast<uint64_t>(high) << 32) | low;
    if (!TemplateSizeAllowed(size)) return nullptr;

    unsigned char* bytes = static_cast<unsigned char*>(AllocZeroed(ReadBufferBytes(size)));
    if (!bytes) return nullptr;
    // A failed read leaves n at 0: the template then counts as empty.
    DWORD got = 0;
    if (!ReadFile(file.Get(), bytes, static_cast<DWORD>(ReadRequestBytes(size)), &got, nullptr)) got = 0;
    *n = got;
    return bytes;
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
// temporary is removed and the output stays exactly as it was (or absent).
void WriteOutput(const wchar_t* templatePath, const wchar_t* outputPath, const unsigned char* bytes,
                 DWORD length) {
    if (!OutputCanBeReplaced(outputPath)) return;
    wchar_t tempPath[kTextCapacity] = {};
    if (!MakeTemporaryPath(tempPath, CountOf(tempPath), templatePath)) return;
    bool created = false;
    if (WriteTemporary(tempPath, bytes, length, &created) &&
        MoveFileExW(tempPath, outputPath, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return;
    if (created) DeleteFileW(tempPath);
}

// One template: read, widen, expand the token, narrow, write beside it without the extension.
// Any step that cannot be done leaves the output as it was.
void GenerateFromTemplate(const wchar_t* templatePath) {
    DWORD n = 0;
    unsigned char* bytes = ReadTemplate(templatePath, &n);
    if (!bytes) return;

    wchar_t* text = nullptr;
    unsigned char* narrowed = nullptr;
    wchar_t outputPath[kTextCapacity] = {};
    size_t length = 0;
    const uint64_t capacity = WidenedCapacityUnits(n);
    size_t expandCapacity = 0;

    if (ToAllocationSize(capacity, &expandCapacity))
        text = static_cast<wchar_t*>(AllocZeroed(capacity * sizeof(wchar_t)));
    if (text) WidenLatin1(bytes, n, text, expandCapacity);
    Release(bytes);
    if (!text) goto done;

    // A result that would exceed the capacity (a short template of tokens, a long install folder)
    // is refused by the expansion, and then the template is skipped.
    if (!ExpandInstallDir(text, expandCapacity)) goto done;
    length = TextLength(text, expandCapacity);

    // A unit above U+00FF can only come from the install folder; such a text has no Latin-1 form.
    if (!CanNarrowLatin1(text, length)) goto done;
    narrowed = static_cast<unsigned char*>(AllocZeroed(NarrowedBufferBytes(length)));
    if (!narrowed) goto done;
    NarrowLatin1(text, length, narrowed, length);

    CopyText(outputPath, CountOf(outputPath), templatePath);
    if (!CutAtLastDot(outputPath, CountOf(outputPath))) goto done;
    WriteOutput(templatePath, outputPath, narrowed, static_cast<DWORD>(length));

done:
    Release(narrowed);
    Release(text);
}

}  // namespace

void PrepareConfigFiles() {
    wchar_t folder[kTextCapacity] = {};
    wchar_t pattern[kTextCapacity] = {};
    if (!CopyText(folder, CountOf(folder), RuntimeState.InstallDir) ||
        !AppendText(folder, CountOf(folder), kTemplateFolder))
        return;
    if (!CopyText(pattern, CountOf(pattern), folder) ||
        !AppendText(pattern, CountOf(pattern), kTemplatePattern))
        return;

    WIN32_FIND_DATAW entry;
    ZeroMemory(&entry, sizeof(entry));
    AutoFindHandle search(FindFirstFileW(pattern, &entry));
    if (!search.IsValid()) return;
    do {
        wchar_t templatePath[kTextCapacity] = {};
        // A path that does not fit is skipped rather than cut: a cut path names another file.
        // A device name (COM1.template, aux.conf.template) would open the device, not a file.
        if (!IsDeviceNamedTemplate(entry.cFileName) &&
            CopyText(templatePath, CountOf(templatePath), folder) &&
            AppendText(templatePath, CountOf(templatePath), entry.cFileName))
            GenerateFromTemplate(templatePath);
    } while (FindNextFileW(search.Get(), &entry));
}
