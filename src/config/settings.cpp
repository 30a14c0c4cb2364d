#include "config/settings.h"

#include "config/flag_rules.h"
#include "config/install_folder.h"
#include "config/settings_rules.h"
#include "config/token_rules.h"
#include "platform/failure.h"
#include "platform/owners.h"
#include "platform/win.h"

SettingsRecord Settings;

namespace {

const wchar_t kSection[] = L"ZORBL";
const size_t kScratchOnStack = 520;  // the largest caller capacity besides template generation
const wchar_t kUtf16Bom = 0xFEFF;

// Read with room for a value of 259 units in the quotes that a save puts around it: Wine takes a
// unit too many off a quoted value that just fills the buffer. The field gets the first 259 units.
void ReadTextSetting(const wchar_t* key, wchar_t* field) {
    wchar_t value[kProfileValueCapacity] = {};
    GetPrivateProfileStringW(kSection, key, L"", value, static_cast<DWORD>(CountOf(value)),
                             SettingsPath());
    CopyText(field, kTextCapacity, value);
}

// Writes a text setting in the form that reads back as the text (see ProfileValueForWrite).
BOOL WriteTextSetting(const wchar_t* key, const wchar_t* text) {
    wchar_t value[kProfileValueCapacity] = {};
    if (!ProfileValueForWrite(text, value, CountOf(value))) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    return WritePrivateProfileStringW(kSection, key, value, SettingsPath());
}

// Whether the absolute path names a folder: it ends in a backslash, or such a folder exists.
bool NamesFolder(const wchar_t* fullPath) {
    size_t length = TextLength(fullPath, kTextCapacity);
    if (length > 0 && fullPath[length - 1] == L'\\') return true;
    DWORD attributes = GetFileAttributesW(fullPath);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Derives the image path by which a server's processes are recognised: the executable setting
// with the token expanded, made absolute. A path that cannot be made keeps the earlier value, and
// so does a path that names a folder: as a prefix it would take in every process below it (this
// program too, for a setting of "%ZORBL%" alone).
void DeriveImagePath(const wchar_t* filename, wchar_t* imagePath) {
    wchar_t expanded[kTextCapacity] = {};
    CopyText(expanded, CountOf(expanded), filename);
    if (!ExpandInstallDir(expanded, CountOf(expanded))) return;
    wchar_t full[kTextCapacity] = {};
    wchar_t* filePart = nullptr;
    DWORD n = GetFullPathNameW(expanded, static_cast<DWORD>(CountOf(full)), full, &filePart);
    if (n == 0 || n >= CountOf(full) || NamesFolder(full)) return;
    CopyText(imagePath, kTextCapacity, full);
}

// One server's executable and arguments. A configured executable sets the server's enabled flag
// and its image path; an empty one leaves the path as an earlier load left it.
void LoadServerSettings(const wchar_t* filenameKey, const wchar_t* argsKey, wchar_t* filename, wchar_t* args,
                        int* enabled, wchar_t* imagePath) {
    ReadTextSetting(filenameKey, filename);
    ReadTextSetting(argsKey, args);
    if (filename[0] == 0) return;
    DeriveImagePath(filename, imagePath);
    *enabled = 1;
}

// A new (or empty) options.ini is started with the UTF-16LE byte-order mark, so that the
// profile functions keep it in UTF-16 and Chinese text is not turned into '?' by the ANSI code
// page. An existing file keeps its encoding. Returns 0 with the last error set on failure.
int EnsureSettingsFile() {
    AutoFileHandle file(CreateFileW(SettingsPath(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsValid()) return 0;
    DWORD high = 0;
    DWORD low = GetFileSize(file.Get(), &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return 0;
    if (low != 0 || high != 0) return 1;
    DWORD written = 0;
    if (!WriteFile(file.Get(), &kUtf16Bom, sizeof(kUtf16Bom), &written, nullptr)) return 0;
    return written == sizeof(kUtf16Bom) ? 1 : 0;
}

}  // namespace

bool ExpandInstallDir(wchar_t* text, size_t capacity) {
    if (capacity == 0) return false;
    size_t length = TextLength(text, capacity);
    if (length == capacity) return false;  // not a terminated text: leave it alone
    if (!HasInstallDirToken(text, length)) return true;

    wchar_t stackScratch[kScratchOnStack];
    wchar_t* scratch = stackScratch;
    AutoHeapMemory<wchar_t> heapScratch;
    if (capacity > kScratchOnStack) {
        heapScratch.Reset(AllocateFromHeap<wchar_t>(capacity));
        if (!heapScratch.IsValid()) return false;
        scratch = heapScratch.Get();
    }
    long n = ExpandTokenInto(text, length, scratch, capacity, InstallDir());
    if (n >= 0) {
        for (long i = 0; i <= n; i++) text[i] = scratch[i];
    }
    return n >= 0;
}

void ReadBoolSetting(int* flag, const wchar_t* key) {
    wchar_t value[kTextCapacity] = {};
    GetPrivateProfileStringW(kSection, key, L"", value, static_cast<DWORD>(CountOf(value)),
                             SettingsPath());
    *flag = ParseFlagText(value);
}

unsigned long WriteBoolSetting(const wchar_t* key, int value) {
    return WritePrivateProfileStringW(kSection, key, FlagText(value), SettingsPath()) ? NO_ERROR : LastFailure();
}

bool LoadSettings() {
    // The image paths outlive a load that cannot derive them (see DeriveImagePath).
    wchar_t apacheImagePath[kTextCapacity];
    wchar_t mysqlImagePath[kTextCapacity];
    CopyText(apacheImagePath, CountOf(apacheImagePath), Settings.ApacheImagePath);
    CopyText(mysqlImagePath, CountOf(mysqlImagePath), Settings.MySQLImagePath);
    ZeroMemory(&Settings, sizeof(Settings));
    CopyText(Settings.ApacheImagePath, CountOf(Settings.ApacheImagePath), apacheImagePath);
    CopyText(Settings.MySQLImagePath, CountOf(Settings.MySQLImagePath), mysqlImagePath);
    // An install folder too long for options.ini leaves SettingsPath empty: never read a
    // different, truncated file name.
    if (SettingsPath()[0] == 0) return false;

    LoadServerSettings(L"ApacheFilename", L"ApacheArgs", Settings.ApacheFilename, Settings.ApacheArgs,
                       &Settings.ApacheEnabled, Settings.ApacheImagePath);
    LoadServerSettings(L"MySQLFilename", L"MySQLArgs", Settings.MySQLFilename, Settings.MySQLArgs,
                       &Settings.MySQLEnabled, Settings.MySQLImagePath);

    ReadTextSetting(L"AutoOpen", Settings.AutoOpen);
    ReadTextSetting(L"Language", Settings.Language);
    ReadBoolSetting(&Settings.AutoRun, L"AutoRun");
    ReadBoolSetting(&Settings.AutoRunApache, L"AutoRunApache");
    ReadBoolSetting(&Settings.AutoRunMySQL, L"AutoRunMySQL");
    ReadBoolSetting(&Settings.PrepareConfigFile, L"PrepareConfigFile");

    return Settings.ApacheEnabled || Settings.MySQLEnabled;
}

unsigned long SaveSettings() {
    if (SettingsPath()[0] == 0) return ERROR_FILENAME_EXCED_RANGE;
    if (!EnsureSettingsFile()) return LastFailure();

    const struct {
        const wchar_t* key;
        const wchar_t* value;
    } texts[] = {
        {L"ApacheFilename", Settings.ApacheFilename}, {L"ApacheArgs", Settings.ApacheArgs},
        {L"MySQLFilename", Settings.MySQLFilename},   {L"MySQLArgs", Settings.MySQLArgs},
        {L"AutoOpen", Settings.AutoOpen},
    };
    for (const auto& t : texts) {
        if (!WriteTextSetting(t.key, t.value)) return LastFailure();
    }
    // A file that had no Language key gets none: the language stays automatic.
    if (Settings.Language[0] != 0 && !WriteTextSetting(L"Language", Settings.Language)) return LastFailure();

    const struct {
        const wchar_t* key;
        int value;
    } flags[] = {
        {L"AutoRun", Settings.AutoRun},
        {L"AutoRunApache", Settings.AutoRunApache},
        {L"AutoRunMySQL", Settings.AutoRunMySQL},
        {L"PrepareConfigFile", Settings.PrepareConfigFile},
    };
    for (const auto& f : flags) {
        if (const unsigned long error = WriteBoolSetting(f.key, f.value)) return error;
    }
    return NO_ERROR;
}
