#include "config/templates.h"

#include <stddef.h>

#include "config/install_folder.h"
#include "config/device_name_rules.h"
#include "config/template_rules.h"
#include "platform/owners.h"
#include "platform/text.h"
#include "platform/win.h"

namespace {

constexpr wchar_t kTemplateFolder[] = L"etc\\";
constexpr wchar_t kTemplatePattern[] = L"*.template";

// Blocks of the process heap for a template's bytes and the expansion's buffer. A zero-byte request
// still gets a block.
unsigned char* AllocateBytes(void*, size_t bytes) {
    return AllocateFromHeap<unsigned char>(bytes);
}

void Release(void* block) {
    AutoHeapMemory<unsigned char> owned(static_cast<unsigned char*>(block));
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

// Which file or folder a handle names, whatever path led to it (a link, a short name, a second
// hard link).
struct FileIdentity {
    DWORD Volume = 0;
    DWORD IndexHigh = 0;
    DWORD IndexLow = 0;
    bool Known = false;

    bool Same(const FileIdentity& other) const {
        return Known && other.Known && Volume == other.Volume && IndexHigh == other.IndexHigh &&
               IndexLow == other.IndexLow;
    }
};

// The kernel's own query of a file's index, loaded from ntdll (which every process has) rather
// than imported.
constexpr int kFileInternalInformation = 6;
// status: an IO_STATUS_BLOCK (a status and a count, two pointer-sized words), which the call fills
// in and nothing here reads.
using QueryInformationFileFunction = LONG(NTAPI*)(HANDLE file, ULONG_PTR* status, void* information, ULONG length,
                                                  int informationClass);

// The file's index on its volume, without the volume: GetFileInformationByHandle (and FileIdInfo)
// also ask for the volume's serial number, which under Wine costs a request to the mount manager,
// half a millisecond each time. Files whose indexes differ are different files; equal ones still
// need the volume. False when the index cannot be had.
bool FileIndexOf(HANDLE file, uint64_t* index) {
    const auto query = reinterpret_cast<QueryInformationFileFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationFile")));
    if (!query) return false;
    ULONG_PTR status[2] = {};
    LARGE_INTEGER number = {};
    if (query(file, status, &number, sizeof(number), kFileInternalInformation) < 0) return false;
    *index = static_cast<uint64_t>(number.QuadPart);
    return true;
}

FileIdentity IdentityOfHandle(HANDLE file) {
    FileIdentity identity;
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(file, &information)) return identity;
    identity.Volume = information.dwVolumeSerialNumber;
    identity.IndexHigh = information.nFileIndexHigh;
    identity.IndexLow = information.nFileIndexLow;
    identity.Known = true;
    return identity;
}

// Opened for its attributes only, it can be read while another program holds it; a folder too.
// INVALID_HANDLE_VALUE when it cannot be opened.
HANDLE OpenForAttributes(const wchar_t* path) {
    return CreateFileW(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

FileIdentity IdentityOf(const wchar_t* path) {
    AutoFileHandle file(OpenForAttributes(path));
    return file.IsValid() ? IdentityOfHandle(file.Get()) : FileIdentity();
}

// The settings file as one walk finds it, so that no template can overwrite it: an etc\ that is a
// link to the install folder makes etc\options.ini.template the settings' own template. What
// costs a request to the volume (a handle to the settings file, its full identity, whether the
// template folder is the install folder) is asked for only when an output may be the settings
// file, once per walk.
struct SettingsFile {
    AutoFileHandle Handle;  // for its attributes; invalid when the settings file is absent
    bool HandleAsked = false;
    uint64_t Index = 0;
    bool IndexKnown = false;
    FileIdentity File;  // once FileAsked
    bool FileAsked = false;
    const wchar_t* TemplateFolder = nullptr;
    int FolderIsTemplateFolder = -1;  // unknown (-1) until an absent output bears the settings file's name
    const wchar_t* Name = L"options.ini";
};

void FindSettingsFile(const wchar_t* templateFolder, SettingsFile* settings) {
    settings->TemplateFolder = templateFolder;
    const long slash = FindLastOf(SettingsPath(), L'\\');
    settings->Name = SettingsPath() + slash + 1;
}

// Whether the open file (or folder) is the settings file.
bool IsSettingsFile(HANDLE file, SettingsFile* settings) {
    if (!settings->HandleAsked) {
        settings->HandleAsked = true;
        settings->Handle.Reset(OpenForAttributes(SettingsPath()));
        settings->IndexKnown = settings->Handle.IsValid() && FileIndexOf(settings->Handle.Get(), &settings->Index);
    }
    if (!settings->Handle.IsValid()) return false;
    uint64_t index = 0;
    if (settings->IndexKnown && FileIndexOf(file, &index) && index != settings->Index) return false;
    if (!settings->FileAsked) {
        settings->File = IdentityOfHandle(settings->Handle.Get());
        settings->FileAsked = true;
    }
    return IdentityOfHandle(file).Same(settings->File);
}

// Whether the file or folder at path is the settings file.
bool PathIsSettingsFile(const wchar_t* path, SettingsFile* settings) {
    AutoFileHandle file(OpenForAttributes(path));
    return file.IsValid() && IsSettingsFile(file.Get(), settings);
}

// Whether the file whose attributes these are may be the settings file: two names of one file
// (a link, a hard link, a short name) have the same size and last write, so a file that differs
// in either is another file, and only one that matches in both needs a handle for its identity.
// Asked of the path, which costs no open.
bool MayBeSettingsFile(const WIN32_FILE_ATTRIBUTE_DATA& found) {
    WIN32_FILE_ATTRIBUTE_DATA settings;
    if (!GetFileAttributesExW(SettingsPath(), GetFileExInfoStandard, &settings)) return false;
    return found.nFileSizeHigh == settings.nFileSizeHigh && found.nFileSizeLow == settings.nFileSizeLow &&
           CompareFileTime(&found.ftLastWriteTime, &settings.ftLastWriteTime) == 0;
}

bool TemplateFolderIsInstallFolder(SettingsFile* settings) {
    if (settings->FolderIsTemplateFolder < 0)
        settings->FolderIsTemplateFolder = IdentityOf(InstallDir()).Same(IdentityOf(settings->TemplateFolder)) ? 1 : 0;
    return settings->FolderIsTemplateFolder != 0;
}

// Whether the output may be replaced: it is absent, or a file that is neither read-only nor the
// settings file. An output that is read-only or a folder stays as it is, just as a direct write
// would have left it; one that another program holds stays too, since the rename that would
// replace it fails (see ReplaceOutput). Its attributes are asked of the path, not of an open
// handle: an open costs as much as the rest of a small template's generation. *isSettings tells
// the settings file from the rest.
bool OutputCanBeReplaced(const wchar_t* outputPath, SettingsFile* settings, bool* isSettings) {
    *isSettings = false;
    WIN32_FILE_ATTRIBUTE_DATA found;
    if (!GetFileAttributesExW(outputPath, GetFileExInfoStandard, &found)) {
        if (GetLastError() != ERROR_FILE_NOT_FOUND) {
            *isSettings = PathIsSettingsFile(outputPath, settings);
            return false;
        }
        // No settings file (yet) by that path: it would be made from the template.
        const long slash = FindLastOf(outputPath, L'\\');
        *isSettings = EqualsFoldingAscii(outputPath + slash + 1, settings->Name) && TemplateFolderIsInstallFolder(settings);
        return !*isSettings;
    }
    *isSettings = MayBeSettingsFile(found) && PathIsSettingsFile(outputPath, settings);
    return !*isSettings && (found.dwFileAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) == 0;
}

// A template's new output on its way to the disk: its bytes go to a temporary beside the output,
// made when the first of them come, and only once every one of them is there does the temporary
// take the output's place. Until then the output stays exactly as it was (or absent).
struct NewOutput {
    const wchar_t* TemplatePath;
    SettingsFile* Settings;
    wchar_t OutputPath[kTextCapacity];
    wchar_t TempPath[kTextCapacity];
    AutoFileHandle Temp;
    bool Begun;    // the temporary was asked for: it is made at most once
    bool Created;  // the temporary was made: it must go unless it takes the output's place
    bool IsSettings;  // the output is the settings file, which is never replaced

    NewOutput(const wchar_t* templatePath, SettingsFile* settings)
        : TemplatePath(templatePath), Settings(settings), OutputPath(), TempPath(), Begun(), Created(),
          IsSettings() {}
    NewOutput(const NewOutput&) = delete;
    NewOutput& operator=(const NewOutput&) = delete;
};

// Names the output and makes its temporary, at the first call. False when the output may not be
// replaced or the temporary cannot be made.
bool HaveTemporary(NewOutput* output) {
    if (output->Begun) return output->Temp.IsValid();
    output->Begun = true;
    // A name of the extension alone (".template") gives the folder itself, which cannot be
    // replaced.
    if (!CopyText(output->OutputPath, CountOf(output->OutputPath), output->TemplatePath) ||
        !CutAtLastDot(output->OutputPath, CountOf(output->OutputPath)))
        return false;
    if (!OutputCanBeReplaced(output->OutputPath, output->Settings, &output->IsSettings)) return false;
    if (!MakeTemporaryPath(output->TempPath, CountOf(output->TempPath), output->TemplatePath)) return false;
    // DELETE: the temporary is renamed through its own handle (see ReplaceOutput).
    output->Temp.Reset(CreateFileW(output->TempPath, GENERIC_WRITE | DELETE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    output->Created = output->Temp.IsValid();
    return output->Created;
}

// The expansion's sink: each piece is appended to the temporary. False when not every byte
// reached it.
bool WritePiece(void* context, const unsigned char* bytes, size_t n) {
    NewOutput* output = static_cast<NewOutput*>(context);
    if (!HaveTemporary(output)) return false;
    // A piece is below 4 GiB (see TemplateSink). A full disk or a quota may fail the write, or
    // take fewer bytes than asked.
    const DWORD length = static_cast<DWORD>(n);
    DWORD written = 0;
    return WriteFile(output->Temp.Get(), bytes, length, &written, nullptr) && written == length;
}

// Renames the open file to the full path target, replacing a file there. A bare name would be
// taken relative to the current folder (Wine does), not to the file's own.
bool RenameOpenFile(HANDLE file, const wchar_t* target) {
    constexpr size_t kNameOffset = offsetof(FILE_RENAME_INFO, FileName);
    // The request's name runs on past the struct's one-unit FileName.
    alignas(FILE_RENAME_INFO) unsigned char request[kNameOffset + kTextCapacity * sizeof(wchar_t)] = {};
    const size_t length = TextLength(target, kTextCapacity);
    if (length == 0 || length >= kTextCapacity) return false;
    FILE_RENAME_INFO* info = reinterpret_cast<FILE_RENAME_INFO*>(request);
    info->ReplaceIfExists = TRUE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(length) * static_cast<DWORD>(sizeof(wchar_t));
    CopyText(reinterpret_cast<wchar_t*>(request + kNameOffset), kTextCapacity, target);
    return SetFileInformationByHandle(file, FileRenameInfo, request, sizeof(request)) != FALSE;
}

// Puts the complete temporary in the output's place (an empty output has had no piece, and its
// temporary is made here). False when it cannot: among others when another program holds the
// output, which the rename cannot replace.
bool ReplaceOutput(NewOutput* output) {
    if (!HaveTemporary(output)) return false;
    // On the disk before it takes the old file's place, so that a power cut leaves the old or the
    // new configuration, never an empty one. A flush that fails (a full disk) keeps the old.
    if (!FlushFileBuffers(output->Temp.Get())) return false;
    // Through the handle already open: a rename by path would open the temporary once more.
    if (!RenameOpenFile(output->Temp.Get(), output->OutputPath)) return false;
    output->Temp.Reset();
    return true;
}

// Removes the temporary of an output that is not to be replaced.
void DiscardOutput(NewOutput* output) {
    output->Temp.Reset();
    if (output->Created) DeleteFileW(output->TempPath);
}

// One template: read, expand the token, write beside it without the extension. Any step that
// cannot be done leaves the output as it was. Returns TemplateSkipNone, or why the template was
// skipped.
int GenerateFromTemplate(const wchar_t* templatePath, const InstallDirBytes& dir, SettingsFile* settings) {
    TemplateBytes loaded;
    int skipReason = TemplateSkipNone;
    if (!LoadTemplate(templatePath, &loaded, &skipReason)) return skipReason;
    NewOutput output(templatePath, settings);
    TemplateText text;
    StartTemplateText(&text, loaded.Bytes, loaded.Length);
    int expansion =
        ExpandTemplate(&text, dir, kTemplateBufferBytes, kHeapMemory, TemplateSink{&output, WritePiece});
    // A template without an output is reported as such, even when its output could not have been
    // written either: a write that failed part-way leaves that to be counted from where it stopped.
    if (expansion == TemplateSinkRefused && !TemplateHasOutput(text, dir))
        expansion = dir.Latin1 ? TemplateTooLong : TemplateBeyondLatin1;
    if (expansion == TemplateExpanded && ReplaceOutput(&output)) return TemplateSkipNone;
    DiscardOutput(&output);
    if (output.IsSettings) return TemplateSkipOutputIsSettings;
    if (expansion == TemplateTooLong) return TemplateSkipTooLarge;
    if (expansion == TemplateBeyondLatin1) return TemplateSkipInstallDirNotLatin1;
    return TemplateSkipOutputLocked;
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
    if (!CopyText(folder, CountOf(folder), InstallDir()) ||
        !AppendText(folder, CountOf(folder), kTemplateFolder))
        return;
    if (!CopyText(pattern, CountOf(pattern), folder) ||
        !AppendText(pattern, CountOf(pattern), kTemplatePattern))
        return;

    InstallDirBytes dir;
    MakeInstallDirBytes(InstallDir(), &dir);
    SettingsFile settings;
    FindSettingsFile(folder, &settings);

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
            reason = GenerateFromTemplate(templatePath, dir, &settings);
        NoteSkip(firstSkip, reason, entry.cFileName);
    } while (FindNextFileW(search.Get(), &entry));
}
