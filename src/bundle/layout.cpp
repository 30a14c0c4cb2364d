#include "bundle/layout.h"

#include "config/install_folder.h"
#include "config/settings.h"
#include "platform/owners.h"

namespace {

const size_t kArgumentsCapacity = 2 * kTextCapacity;  // with the install folder put in
const unsigned char kUtf8Mark[] = {0xEF, 0xBB, 0xBF};

bool StartsWithBytes(const char* bytes, DWORD count, const unsigned char* mark, DWORD markLength) {
    if (count < markLength) return false;
    for (DWORD i = 0; i < markLength; i++)
        if (static_cast<unsigned char>(bytes[i]) != mark[i]) return false;
    return true;
}

// The bytes of a configuration file as text: UTF-16LE after its byte-order mark, UTF-8 when the
// bytes are valid UTF-8 (a mark skipped), else the ANSI code page, as the servers read them.
// Gives a block of AllocateFromHeap of *length units (for an AutoHeapMemory), or null.
wchar_t* DecodeText(const char* bytes, DWORD count, size_t* length) {
    if (count >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
        const size_t units = (count - 2) / 2;
        wchar_t* text = AllocateFromHeap<wchar_t>(units + 1);
        if (!text) return nullptr;
        CopyMemory(text, bytes + 2, units * sizeof(wchar_t));
        *length = units;
        return text;
    }
    if (StartsWithBytes(bytes, count, kUtf8Mark, sizeof(kUtf8Mark))) {
        bytes += sizeof(kUtf8Mark);
        count -= sizeof(kUtf8Mark);
    }
    if (count == 0) {
        *length = 0;
        return AllocateFromHeap<wchar_t>(1);
    }
    UINT codePage = CP_UTF8;
    int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes, static_cast<int>(count), nullptr, 0);
    if (units <= 0) {
        codePage = CP_ACP;
        units = MultiByteToWideChar(CP_ACP, 0, bytes, static_cast<int>(count), nullptr, 0);
    }
    if (units <= 0) return nullptr;
    wchar_t* text = AllocateFromHeap<wchar_t>(static_cast<size_t>(units) + 1);
    if (!text) return nullptr;
    MultiByteToWideChar(codePage, 0, bytes, static_cast<int>(count), text, units);
    *length = static_cast<size_t>(units);
    return text;
}

FileRead ReadConfigurationFile(void*, const wchar_t* path, size_t maxBytes, const wchar_t** text, size_t* length,
                               size_t* bytesRead) {
    AutoFileHandle file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsValid()) {
        const DWORD error = GetLastError();
        // A folder opens with none of these; it is there, and the servers would read it.
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME ||
                       error == ERROR_BAD_NETPATH || error == ERROR_INVALID_DRIVE
                   ? FileRead::Missing
                   : FileRead::Unread;
    }
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(file.Get(), &size) || size.QuadPart < 0 || static_cast<ULONGLONG>(size.QuadPart) > maxBytes)
        return FileRead::Unread;
    const DWORD count = static_cast<DWORD>(size.QuadPart);
    AutoHeapMemory<char> bytes(AllocateFromHeap<char>(count));
    if (!bytes.IsValid()) return FileRead::Unread;
    DWORD got = 0;
    wchar_t* decoded = nullptr;
    if (ReadFile(file.Get(), bytes.Get(), count, &got, nullptr) && got == count)
        decoded = DecodeText(bytes.Get(), count, length);
    if (!decoded) return FileRead::Unread;
    *text = decoded;
    *bytesRead = count;
    return FileRead::Read;
}

void ReleaseConfigurationFile(void*, const wchar_t* text) {
    AutoHeapMemory<wchar_t> owned(const_cast<wchar_t*>(text));
}

bool ReadVariable(void*, const wchar_t* name, wchar_t* value, size_t capacity) {
    const DWORD n = GetEnvironmentVariableW(name, value, static_cast<DWORD>(capacity));
    return n > 0 && n < capacity;
}

const TextFiles kFiles = {nullptr, ReadConfigurationFile, ReleaseConfigurationFile, ReadVariable};

// The version resource of the server's executable, loaded as data: nothing of it runs, and it
// needs no DLL beyond kernel32. Gives false (version untouched) when it has none.
bool ReadExecutableVersion(const wchar_t* executable, ServerVersion* version) {
    HMODULE image = LoadLibraryExW(executable, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!image) return false;
    bool read = false;
    HRSRC found = FindResourceW(image, MAKEINTRESOURCEW(VS_VERSION_INFO), RT_VERSION);
    HGLOBAL loaded = found ? LoadResource(image, found) : nullptr;
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (data) read = ParseVersionResource(static_cast<const unsigned char*>(data), SizeofResource(image, found), version);
    FreeLibrary(image);
    return read;
}

// The folder that Zorbel starts every server in, as the servers see their relative paths.
void StartFolder(wchar_t* out, size_t capacity) {
    if (!CopyText(out, capacity, InstallDir())) out[0] = 0;
}

// The arguments with the install folder put in for the token; false when they do not fit.
bool ExpandedArguments(const wchar_t* arguments, wchar_t* out, size_t capacity) {
    return CopyText(out, capacity, arguments) && ExpandInstallDir(out, capacity);
}

}  // namespace

void ReadApacheLayout(const SettingsRecord& settings, ApacheLayout* layout) {
    *layout = ApacheLayout{};
    wchar_t arguments[kArgumentsCapacity];
    if (!settings.ApacheEnabled || !ExpandedArguments(settings.ApacheArgs, arguments, CountOf(arguments))) return;
    wchar_t folder[kTextCapacity];
    StartFolder(folder, CountOf(folder));
    WorkOutApacheLayout(settings.ApacheImagePath, arguments, folder, kFiles, layout);
}

void ReadMySQLLayout(const SettingsRecord& settings, MySQLLayout* layout) {
    *layout = MySQLLayout{};
    wchar_t arguments[kArgumentsCapacity];
    if (!settings.MySQLEnabled || !ExpandedArguments(settings.MySQLArgs, arguments, CountOf(arguments))) return;
    // The server names its default log after the host name it gets from the system.
    wchar_t computer[kTextCapacity] = {};
    DWORD size = static_cast<DWORD>(CountOf(computer));
    if (!GetComputerNameExW(ComputerNameDnsHostname, computer, &size)) computer[0] = 0;
    ServerVersion version = {};
    ReadExecutableVersion(settings.MySQLImagePath, &version);
    wchar_t folder[kTextCapacity];
    StartFolder(folder, CountOf(folder));
    WorkOutMySQLLayout(settings.MySQLImagePath, arguments, folder, computer, version, kFiles, layout);
}

namespace {

template <typename Layout>
void KeepServerFiles(const Layout& layout, ServerFiles* files) {
    CopyText(files->ErrorLog, CountOf(files->ErrorLog), layout.ErrorLog);
    // A list that may lack a line is judged not at all: a part could only mislead.
    if (!layout.ListensKnown) return;
    files->ListenCount = layout.ListenCount;
    for (size_t i = 0; i < layout.ListenCount; i++) files->Listens[i] = layout.Listens[i];
}

}  // namespace

void ReadServerFiles(const SettingsRecord& settings, ServerId server, ServerFiles* files) {
    *files = ServerFiles{};
    if (server == ServerId::MySQL) {
        MySQLLayout layout;
        ReadMySQLLayout(settings, &layout);
        KeepServerFiles(layout, files);
    } else {
        ApacheLayout layout;
        ReadApacheLayout(settings, &layout);
        KeepServerFiles(layout, files);
    }
}

bool PathExists(const wchar_t* path, bool folder) {
    if (path[0] == 0) return false;
    const DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    return ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) == folder;
}
