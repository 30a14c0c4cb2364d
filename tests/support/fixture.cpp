/*
 * Supplies the tests with temporary folders, file reading and writing, text conversion, window
 * lookup and child processes. TempDir makes a folder and hands it to RemoveTree when it goes; the
 * path helpers rely on folder paths ending in a backslash, so names are simply appended. Window
 * searches list a process's visible windows once, and the waiting variants repeat that list
 * through WaitUntil. Process keeps the handles in info_, filled by either start method, and Wait,
 * Running and Kill work from them. Failures of system calls become readable text through
 * CallFailed or NativeCallFailed.
 */
#include "support/fixture.h"

#include <algorithm>

namespace fixture {

// Cuts the exe's path after its last backslash: "C:\t\a.exe" gives "C:\t\".
std::wstring BinDir() {
    wchar_t path[1024] = {};
    GetModuleFileNameW(nullptr, path, 1024);
    std::wstring p(path);
    return p.substr(0, p.find_last_of(L'\\') + 1);
}

// The process id separates test programs running at once, and the counter separates folders within
// one program, so two fixtures with the same hint get different folders.
TempDir::TempDir(const wchar_t* hint) {
    static LONG counter = 0;
    wchar_t base[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, base);
    for (;;) {
        wchar_t name[64];
        // The backslash is part of the stored path, so Path() plus a name is a full path.
        wsprintfW(name, L"zorbel-%s-%lu-%ld\\", hint, GetCurrentProcessId(), InterlockedIncrement(&counter));
        path_ = std::wstring(base) + name;
        if (CreateDirectoryW(path_.c_str(), nullptr)) break;
        // Another number helps just when the name is taken, for instance by a leftover of an ended
        // process with the same id. On a different error a retry would loop forever.
        if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
}

TempDir::~TempDir() { RemoveTree(path_); }

// "C:\x" becomes "\\?\C:\x". Relative and network paths stay as they are, and so does a path that
// already has the prefix, because its second character is a backslash. RemoveTree depends on that
// when it calls itself with prefixed paths.
std::wstring LiteralPath(const std::wstring& path) {
    bool onDrive = path.size() >= 3 && path[1] == L':' && path[2] == L'\\';
    return onDrive ? L"\\\\?\\" + path : path;
}

// Works depth first, because RemoveDirectoryW takes only an empty folder. Results of the deletions
// are not reported, so a caller that must know checks with FileExists afterwards.
void RemoveTree(const std::wstring& path) {
    std::wstring p = LiteralPath(path);
    while (!p.empty() && p.back() == L'\\') p.pop_back();
    DWORD attrs = GetFileAttributesW(p.c_str());
    // Covers a missing path and an empty one, which makes repeated removal harmless.
    if (attrs == INVALID_FILE_ATTRIBUTES) return;
    // DeleteFileW refuses a read-only file, so the attribute goes first.
    if (attrs & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(p.c_str(), attrs & ~FILE_ATTRIBUTE_READONLY);
    if (!(attrs & FILE_ATTRIBUTE_DIRECTORY)) {
        DeleteFileW(p.c_str());
        return;
    }
    WIN32_FIND_DATAW fd;
    HANDLE find = FindFirstFileW((p + L"\\*").c_str(), &fd);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = fd.cFileName;
            // These entries stand for the folder itself and its parent, not for contents, and must
            // not be recursed into.
            if (name == L"." || name == L"..") continue;
            RemoveTree(p + L"\\" + name);
        } while (FindNextFileW(find, &fd));
        // An open search handle keeps the folder in use, so it is closed before the folder is
        // removed.
        FindClose(find);
    }
    RemoveDirectoryW(p.c_str());
}

// Creates parents first by recursion. For "C:\a\b\" with just the drive present, the backslash at
// index 4 leads to a call for "C:\a"; there it is at index 2, the drive's root, and the recursion
// stops. Then "C:\a" and "C:\a\b" are created in turn.
bool MakeDirs(const std::wstring& path) {
    std::wstring p = path;
    while (!p.empty() && p.back() == L'\\') p.pop_back();
    if (p.empty() || IsDirectory(p)) return true;
    size_t slash = p.find_last_of(L'\\');
    // The parent's result can be ignored: without a parent the CreateDirectoryW below fails and
    // reports it.
    if (slash != std::wstring::npos && slash > 2) MakeDirs(p.substr(0, slash));
    // A folder that appeared since the check above, made by another process, counts as success.
    return CreateDirectoryW(p.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

// True for a folder too; IsDirectory tells them apart.
bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool IsDirectory(const std::wstring& path) {
    DWORD attrs = GetFileAttributesW(path.c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY);
}

std::vector<std::wstring> NamesIn(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW fd;
    HANDLE find = FindFirstFileW((folder + L"*").c_str(), &fd);
    // A folder that cannot be listed gives the same empty list as one without contents.
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        std::wstring name = fd.cFileName;
        if (name != L"." && name != L"..") names.push_back(name);
    } while (FindNextFileW(find, &fd));
    FindClose(find);
    // The file system promises no order, so sorting lets tests compare against a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

bool WriteBytes(const std::wstring& path, const std::string& bytes) {
    // Replaces an existing file's contents. Share mode 0 makes this fail while another handle has
    // the file open for reading or writing.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    // Empty content skips the write; written stays 0 and equals the size, so an empty file counts
    // as success.
    BOOL ok = bytes.empty() || WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    return ok && written == bytes.size();
}

bool ReadBytes(const std::wstring& path, std::string* bytes) {
    // Sharing for writing lets a test read a file that a running process still holds open to
    // write, such as its log.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    bytes->clear();
    char chunk[65536];
    DWORD got = 0;
    // The loop ends with ok true and got 0 at the end of the file, or with ok false on a read
    // error. A file of 70000 bytes takes reads of 65536, 4464 and 0. After an error, bytes holds
    // what was read before it.
    bool ok = true;
    while ((ok = ReadFile(file, chunk, sizeof(chunk), &got, nullptr) != 0) && got > 0) bytes->append(chunk, got);
    CloseHandle(file);
    return ok;
}

std::string ReadBytesOr(const std::wstring& path, const std::string& otherwise) {
    std::string bytes;
    return ReadBytes(path, &bytes) ? bytes : otherwise;
}

bool WriteUtf16File(const std::wstring& path, const std::wstring& text) {
    std::string bytes("\xFF\xFE", 2);
    // Low byte first: U+6253 is written as 53 62. Units are copied one by one without checking, so
    // surrogates pass through unchanged.
    for (wchar_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>((c >> 8) & 0xFF));
    }
    return WriteBytes(path, bytes);
}

std::wstring ReadTextFile(const std::wstring& path) {
    std::string bytes;
    // An unreadable file and an empty one both give empty text.
    if (!ReadBytes(path, &bytes)) return std::wstring();
    std::wstring text;
    // The casts matter where char is signed: 0xFF would compare as -1 and the mark would not be
    // found.
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
        // Starts after the mark and takes whole pairs, so an odd last byte is dropped: 5 bytes
        // give one unit.
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) |
                                                (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    } else {
        // Each byte becomes the unit of the same value. Through unsigned char, E9 gives U+00E9 and
        // not U+FFE9.
        for (char b : bytes) text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(b)));
    }
    return text;
}

std::wstring Widen(const std::string& utf8) {
    // A length of 0 is an error to MultiByteToWideChar, so empty text is answered here.
    if (utf8.empty()) return std::wstring();
    // The first call only measures. With an explicit length no NUL is counted, so n is the exact
    // size: the bytes C3 A9 give 1.
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &out[0], n);
    return out;
}

// Measures and then converts, like Widen, in the other direction; U+6253 becomes three bytes.
std::string Narrow(const std::wstring& wide) {
    if (wide.empty()) return std::string();
    int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string out(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &out[0], n, nullptr, nullptr);
    return out;
}

std::wstring ClassOf(HWND window) {
    // Zeroed, so a window that is already gone gives an empty name.
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return name;
}

std::wstring TextOf(HWND window) {
    wchar_t text[1024] = {};
    // For another process's top-level window this reads the caption the system keeps and sends no
    // message, so a hung process does not block the test.
    GetWindowTextW(window, text, 1024);
    return text;
}

std::wstring BoxTextOf(HWND box) {
    wchar_t text[1024] = {};
    // Unlike TextOf this has to ask the control itself, so the box's thread must be handling
    // messages. Text beyond 1023 units is cut.
    GetDlgItemTextW(box, 0xFFFF, text, 1024);
    return text;
}

namespace {

// Carries the search through the single LPARAM of EnumWindows. The pointers are borrowed, which is
// enough because EnumWindows returns after its last callback.
struct EnumQuery {
    DWORD pid;
    const wchar_t* className;
    std::vector<HWND>* out;
};

// Returns TRUE on every path, as FALSE would end the enumeration before later windows are seen.
BOOL CALLBACK CollectWindow(HWND window, LPARAM param) {
    EnumQuery* q = reinterpret_cast<EnumQuery*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid != q->pid || !IsWindowVisible(window)) return TRUE;
    if (q->className && ClassOf(window) != q->className) return TRUE;
    q->out->push_back(window);
    return TRUE;
}

}  // namespace

std::vector<HWND> WindowsOfProcess(DWORD pid, const wchar_t* className) {
    std::vector<HWND> found;
    EnumQuery q = {pid, className, &found};
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&q));
    return found;
}

HWND WaitForWindowOfProcess(DWORD pid, const wchar_t* className, DWORD timeoutMs) {
    HWND found = nullptr;
    WaitUntil(
        [&] {
            std::vector<HWND> all = WindowsOfProcess(pid, className);
            // EnumWindows goes from the top of the Z order down, so with several matches the
            // topmost is taken.
            found = all.empty() ? nullptr : all.front();
            return found != nullptr;
        },
        timeoutMs);
    return found;
}

bool WaitForNoWindowOfProcess(DWORD pid, const wchar_t* className, DWORD timeoutMs) {
    // A process that has ended owns no windows, so this is true for it as well.
    return WaitUntil([&] { return WindowsOfProcess(pid, className).empty(); }, timeoutMs);
}

void ClickButton(HWND dialog, int buttonId) {
    HWND button = GetDlgItem(dialog, buttonId);
    if (button) {
        // Posted, not sent: a click whose handler opens another modal box would otherwise hold the
        // caller until that box closes. Callers must therefore wait for the effect.
        PostMessageW(button, BM_CLICK, 0, 0);
    } else {
        // A box without that button (e.g. IDOK on an OK box is id 1, but be lenient).
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(buttonId, BN_CLICKED), 0);
    }
}

// Takes the code as a parameter because the calls in here can change the last error; read
// GetLastError right after the failing call.
std::string CallFailed(const char* what, DWORD code) {
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the address of the pointer is passed as the buffer, and the result must
    // go to LocalFree. IGNORE_INSERTS is needed because texts with %1 have no arguments here.
    DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring system = n ? std::wstring(text, n) : std::wstring(L"no system text");
    if (text) LocalFree(text);
    // System texts end with a line break, which would split the message before its closing
    // bracket.
    while (!system.empty() && (system.back() == L'\n' || system.back() == L'\r' || system.back() == L' '))
        system.pop_back();
    return std::string(what) + " failed with error " + std::to_string(code) + " (" + Narrow(system) + ")";
}

Process::~Process() {
    // Must come before the handles are closed, since it terminates and waits through hProcess.
    Kill();
    if (info_.hProcess) CloseHandle(info_.hProcess);
    if (info_.hThread) CloseHandle(info_.hThread);
}

std::string Process::Describe() const {
    return "process " + std::to_string(info_.dwProcessId) + " (" + Narrow(commandLine_) + ")";
}

::testing::AssertionResult Process::Start(const std::wstring& commandLine, const wchar_t* workDir,
                                          DWORD flags) {
    commandLine_ = commandLine;
    // CreateProcessW may write into the command line, so it gets a writable copy with its own NUL.
    std::vector<wchar_t> cmd(commandLine.begin(), commandLine.end());
    cmd.push_back(0);
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    // No application name is given, so the program is the first word of the command line and a
    // path with spaces must be quoted.
    if (CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, flags, nullptr, workDir, &si, &info_))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << CallFailed("CreateProcessW", GetLastError()) << " for "
                                         << Narrow(commandLine) << (workDir ? " in " + Narrow(workDir) : "");
}

namespace {

// ntdll's process creation, as far as StartLongPath needs it (not in the SDK headers).
struct NativeString {
    USHORT Length;  // bytes, without the NUL
    USHORT MaximumLength;
    const wchar_t* Buffer;
};

// Borrows the text's buffer, so the string must outlive the result. Four characters give Length 8
// and MaximumLength 10; both are 16-bit byte counts, which limits the text to 32766 units.
NativeString NativeStringOf(const std::wstring& text) {
    USHORT bytes = static_cast<USHORT>(text.size() * sizeof(wchar_t));
    return NativeString{bytes, static_cast<USHORT>(bytes + sizeof(wchar_t)), text.c_str()};
}

// What RtlCreateUserProcess reports, up to the ids; the image information that follows it is not
// read, only given room.
struct NativeProcessInformation {
    ULONG Length;
    HANDLE Process;
    HANDLE Thread;
    HANDLE ProcessId;
    HANDLE ThreadId;
    BYTE ImageInformation[256];
};

const ULONG kParamsNormalized = 1;    // RTL_USER_PROC_PARAMS_NORMALIZED
const ULONG kCaseInsensitive = 0x40;  // OBJ_CASE_INSENSITIVE

using CreateParametersFn = LONG(WINAPI*)(void** parameters, NativeString* image, NativeString* dllPath,
                                         NativeString* currentDir, NativeString* commandLine,
                                         void* environment, NativeString* title, NativeString* desktop,
                                         NativeString* shellInfo, NativeString* runtimeData, ULONG flags);
using DestroyParametersFn = LONG(WINAPI*)(void* parameters);
using CreateUserProcessFn = LONG(WINAPI*)(NativeString* ntImage, ULONG attributes, void* parameters,
                                          void* processSecurity, void* threadSecurity, HANDLE parent,
                                          BOOLEAN inheritHandles, HANDLE debugPort, HANDLE exceptionPort,
                                          NativeProcessInformation* info);

::testing::AssertionResult NativeCallFailed(const char* what, LONG status, const std::wstring& commandLine) {
    // Failure statuses are negative as LONG; in hex they show in their usual form, such as
    // 0xC0000034.
    char code[16];
    wsprintfA(code, "0x%08lX", static_cast<unsigned long>(status));
    return ::testing::AssertionFailure()
           << what << " failed with status " << code << " for " << Narrow(commandLine);
}

}  // namespace

::testing::AssertionResult Process::StartLongPath(const std::wstring& exePath,
                                                  const std::wstring& commandLine,
                                                  const std::wstring& workDir) {
    commandLine_ = commandLine;
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    auto createParameters =
        reinterpret_cast<CreateParametersFn>(GetProcAddress(ntdll, "RtlCreateProcessParametersEx"));
    auto destroyParameters =
        reinterpret_cast<DestroyParametersFn>(GetProcAddress(ntdll, "RtlDestroyProcessParameters"));
    auto createProcess = reinterpret_cast<CreateUserProcessFn>(GetProcAddress(ntdll, "RtlCreateUserProcess"));
    if (!createParameters || !destroyParameters || !createProcess)
        return ::testing::AssertionFailure() << "ntdll.dll has no RtlCreateUserProcess and its helpers";

    const std::wstring ntPath = L"\\??\\" + exePath;
    NativeString image = NativeStringOf(exePath);
    NativeString ntImage = NativeStringOf(ntPath);
    NativeString command = NativeStringOf(commandLine);
    NativeString folder = NativeStringOf(workDir);
    void* parameters = nullptr;
    // No environment given: the child gets this process's.
    LONG status = createParameters(&parameters, &image, nullptr, &folder, &command, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, kParamsNormalized);
    if (status != 0) return NativeCallFailed("RtlCreateProcessParametersEx", status, commandLine);
    NativeProcessInformation info = {};
    info.Length = sizeof(info);
    status = createProcess(&ntImage, kCaseInsensitive, parameters, nullptr, nullptr, nullptr, FALSE, nullptr,
                           nullptr, &info);
    // Freed before the status is checked, so that both outcomes release it.
    destroyParameters(parameters);
    if (status != 0) return NativeCallFailed("RtlCreateUserProcess", status, commandLine);
    info_.hProcess = info.Process;
    info_.hThread = info.Thread;
    // The ids arrive as handle-sized values and are narrowed to the DWORDs that Pid() and the
    // window searches use.
    info_.dwProcessId = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(info.ProcessId));
    info_.dwThreadId = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(info.ThreadId));
    ResumeThread(info_.hThread);  // created suspended
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult Process::Wait(DWORD timeoutMs, DWORD* exitCode) {
    if (!info_.hProcess)
        return ::testing::AssertionFailure() << "no process was started (" << Narrow(commandLine_) << ")";
    DWORD waited = WaitForSingleObject(info_.hProcess, timeoutMs);
    if (waited == WAIT_TIMEOUT)
        return ::testing::AssertionFailure() << Describe() << " still runs after " << timeoutMs << " ms";
    if (waited != WAIT_OBJECT_0)
        return ::testing::AssertionFailure()
               << CallFailed("WaitForSingleObject", GetLastError()) << " on " << Describe();
    // Written only after the process has ended; on a timeout or failure the caller's variable
    // keeps its value.
    if (exitCode) GetExitCodeProcess(info_.hProcess, exitCode);
    return ::testing::AssertionSuccess();
}

bool Process::Running() const {
    // A wait of 0 ms polls: a timeout means the process has not ended. False before a start.
    return info_.hProcess && WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT;
}

::testing::AssertionResult Process::Kill() {
    if (!Running()) return ::testing::AssertionSuccess();
    // The process may end by itself between the check and this call, which then fails; the second
    // Running() keeps that from counting as a failure.
    if (!TerminateProcess(info_.hProcess, 1) && Running())
        return ::testing::AssertionFailure()
               << CallFailed("TerminateProcess", GetLastError()) << " on " << Describe();
    // TerminateProcess only starts the end. Waiting for it lets the exe and its folder be removed
    // afterwards.
    return Wait(5000);
}

}  // namespace fixture
