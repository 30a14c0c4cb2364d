#include "shell/remote/remote_client.h"

#include "config/install_folder.h"
#include "config/language_rules.h"
#include "config/settings.h"
#include "platform/module.h"
#include "platform/owners.h"
#include "platform/text.h"
#include "platform/texts.h"
#include "platform/win.h"
#include "resource.h"
#include "servers/server.h"
#include "shell/app/main_window.h"
#include "shell/app/startup_rules.h"
#include "shell/notices/error_box.h"
#include "shell/notices/notice_rules.h"
#include "shell/remote/remote_channel.h"
#include "shell/remote/remote_rules.h"
#include "shell/remote/remote_status.h"
#include "shell/tray/tray_rules.h"

// After <windows.h>: CommandLineToArgvW.
#include <shellapi.h>

namespace {

// A tray that is starting (or another caller's) is given this long to open its channel or a slot.
constexpr DWORD kConnectLimitMs = 60000;
constexpr DWORD kConnectLookMs = 100;
// How long exit waits for the tray to end (its stops have no limit of their own but the servers').
constexpr DWORD kExitLimitMs = 10 * 60 * 1000;

// Where the lines go: standard output when it is redirected (a file or a pipe, UTF-8), else the
// console of the parent, else nowhere.
HANDLE gOut = INVALID_HANDLE_VALUE;
bool gConsole = false;

void OpenOutput() {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    // No handle (null or INVALID_HANDLE_VALUE) is FILE_TYPE_UNKNOWN.
    const DWORD type = GetFileType(out);
    if (type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE) {
        gOut = out;
        return;
    }
    // A GUI program has no console of its own; the one of the shell that started it takes the text.
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
    gOut = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
    gConsole = gOut != INVALID_HANDLE_VALUE;
}

void Print(const wchar_t* text) {
    if (gOut == INVALID_HANDLE_VALUE || !text || !text[0]) return;
    const size_t length = TextLength(text, kRemoteTextCapacity * 2);
    if (gConsole) {
        DWORD written = 0;
        WriteConsoleW(gOut, text, static_cast<DWORD>(length), &written, nullptr);
        return;
    }
    // UTF-8 without a byte-order mark; a line of ours is at most a few hundred units.
    char bytes[kRemoteTextCapacity * 2 * 3];
    const int count =
        WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), bytes, sizeof(bytes), nullptr, nullptr);
    DWORD written = 0;
    if (count > 0) WriteFile(gOut, bytes, static_cast<DWORD>(count), &written, nullptr);
}

void PrintString(unsigned int stringId, const wchar_t* argument) {
    wchar_t text[kShortTextCapacity + 2] = {};
    AppendStringLine(stringId, argument, text, CountOf(text));
    Print(text);
}

int Fail(DWORD code) {
    wchar_t text[kShortTextCapacity + 2] = {};
    AppendNoAnswer(code, text, CountOf(text));
    Print(text);
    return kRemoteFailed;
}

void LoadOwnSettings() {
    wchar_t installDir[kTextCapacity] = {};
    const DWORD returned = GetModuleFileNameW(nullptr, installDir, static_cast<DWORD>(CountOf(installDir)));
    if (!CutToInstallDir(installDir, CountOf(installDir), returned)) installDir[0] = 0;
    SetInstallDir(installDir);
    LoadSettings();
    // The caller speaks the tray's language: the same options.ini and user choose it.
    SetTextLanguage(ChooseTextLanguage(Settings.Language, GetUserDefaultUILanguage()));
}

// Whether the pipe's other end is a process of this same user: an answer from anyone else is
// never trusted.
bool ServerIsOurs(HANDLE pipe, HANDLE* process) {
    ULONG serverId = 0;
    if (!GetNamedPipeServerProcessId(pipe, &serverId)) return false;
    AutoHandle server(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, serverId));
    if (!server.IsValid()) return false;
    wchar_t ours[kShortTextCapacity], theirs[kShortTextCapacity];
    if (!ProcessUserSid(GetCurrentProcess(), ours, CountOf(ours)) ||
        !ProcessUserSid(server.Get(), theirs, CountOf(theirs)) || !EqualsFoldingAscii(ours, theirs))
        return false;
    *process = server.Release();
    return true;
}

// Opens the tray's channel. Gives the pipe, or INVALID_HANDLE_VALUE with *error: 2 when no tray
// listens. A tray whose slots are all taken is waited for, up to kConnectLimitMs.
HANDLE Connect(const wchar_t* name, DWORD* error) {
    const DWORD began = GetTickCount();
    for (;;) {
        // SECURITY_IDENTIFICATION: the other end may learn who calls, never act as this user.
        HANDLE pipe = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
        if (pipe != INVALID_HANDLE_VALUE) return pipe;
        *error = GetLastError();
        if (*error != ERROR_PIPE_BUSY || GetTickCount() - began >= kConnectLimitMs) return INVALID_HANDLE_VALUE;
        WaitNamedPipeW(name, 1000);
    }
}

// Sends the request over the pipe and waits for the answer, printing it. Gives the exit code.
int Ask(HANDLE pipeHandle, const RemoteArguments& arguments) {
    AutoFileHandle pipe(pipeHandle);
    HANDLE opened = nullptr;
    if (!ServerIsOurs(pipe.Get(), &opened)) return Fail(ERROR_ACCESS_DENIED);
    AutoHandle server(opened);
    DWORD mode = PIPE_READMODE_MESSAGE;
    if (!SetNamedPipeHandleState(pipe.Get(), &mode, nullptr, nullptr)) return Fail(GetLastError());
    RemoteRequest request = {sizeof(RemoteRequest), kRemoteVersion, arguments.Verb, arguments.Servers,
                             arguments.NoWait ? 1u : 0u};
    DWORD bytes = 0;
    if (!WriteFile(pipe.Get(), &request, sizeof(request), &bytes, nullptr) || bytes != sizeof(request))
        return Fail(GetLastError());
    // Off the stack's small frames: the answer is a kilobyte.
    static RemoteAnswer answer;
    ZeroMemory(&answer, sizeof(answer));
    bytes = 0;
    if (!ReadFile(pipe.Get(), &answer, sizeof(answer), &bytes, nullptr)) return Fail(GetLastError());
    if (!IsValidRemoteAnswer(answer, bytes)) return Fail(ERROR_INVALID_DATA);
    pipe.Reset();
    if (arguments.Verb == RemoteExit && !arguments.NoWait) {
        if (WaitForSingleObject(server.Get(), kExitLimitMs) != WAIT_OBJECT_0) return Fail(WAIT_TIMEOUT);
    }
    Print(answer.Text);
    return static_cast<int>(answer.ExitCode);
}

// Starts the tray as a plain start does (its auto-run included) and waits for its channel.
HANDLE StartTray(const wchar_t* name, DWORD* error) {
    wchar_t exe[kTextCapacity] = {};
    const DWORD length = GetModuleFileNameW(nullptr, exe, static_cast<DWORD>(CountOf(exe)));
    if (length == 0 || length >= CountOf(exe)) {
        *error = ERROR_FILENAME_EXCED_RANGE;
        return INVALID_HANDLE_VALUE;
    }
    wchar_t commandLine[kTextCapacity + 2] = L"\"";
    AppendText(commandLine, CountOf(commandLine), exe);
    AppendText(commandLine, CountOf(commandLine), L"\"");
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    // None of the caller's standard handles: a script that reads the caller's output to its end
    // must not wait for the tray, which runs on.
    startup.dwFlags = STARTF_USESTDHANDLES;
    PROCESS_INFORMATION info = {};
    if (!CreateProcessW(exe, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
        *error = GetLastError();
        return INVALID_HANDLE_VALUE;
    }
    CloseHandle(info.hThread);
    AutoHandle tray(info.hProcess);
    const DWORD began = GetTickCount();
    for (;;) {
        HANDLE pipe = Connect(name, error);
        if (pipe != INVALID_HANDLE_VALUE) return pipe;
        // A tray that ended (one ran already, or it failed) opens nothing.
        if (WaitForSingleObject(tray.Get(), kConnectLookMs) == WAIT_OBJECT_0 ||
            GetTickCount() - began >= kConnectLimitMs)
            return INVALID_HANDLE_VALUE;
    }
}

// Without a tray: stops the servers that run from the configured paths, as the tray's stop
// does, holding the single-instance mutex so that no tray starts meanwhile. A box the tray would
// show is printed instead, and the stop goes on as after its OK.
int StopWithoutTray(const RemoteArguments& arguments) {
    LoadOwnSettings();
    const ServerId ids[] = {ServerId::Apache, ServerId::MySQL};
    for (ServerId id : ids) {
        if (!(arguments.Servers & (id == ServerId::Apache ? kRemoteApache : kRemoteMySQL))) continue;
        if (!IsConfigured(Settings, id)) continue;
        Server& server = ServerOf(id);
        ServerStop stop;
        if (const unsigned long error = server.Signal(Settings, &stop)) {
            wchar_t box[kErrorTextCapacity];
            ComposeErrorBox(IDS_ERR_GENERAL, error, box);
            wchar_t line[kErrorTextCapacity];
            FlattenLines(line, CountOf(line), box);
            AppendRemoteLine(line, CountOf(line), L"");
            Print(line);
        }
        server.FinishStop(Settings, &stop);
    }
    static wchar_t text[kRemoteTextCapacity];
    text[0] = 0;
    const int code = ComposeStopResult(Settings, arguments.Servers, text, CountOf(text));
    Print(text);
    return code;
}

int RunWithoutTray(const RemoteArguments& arguments, const wchar_t* name) {
    switch (arguments.Verb) {
    case RemoteExit:
        return kRemoteHolds;
    case RemoteStatus: {
        LoadOwnSettings();
        static wchar_t text[kRemoteTextCapacity];
        text[0] = 0;
        const int code = ComposeStatus(Settings, arguments.Servers, text, CountOf(text));
        Print(text);
        return code;
    }
    case RemoteStop: {
        HANDLE created = CreateMutexW(nullptr, TRUE, kMutexName);
        const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
        AutoMutex singleInstance(created, !existed);
        if (!existed) return StopWithoutTray(arguments);
        // A tray is starting: its channel opens in a moment.
        singleInstance.Reset();
        DWORD error = 0;
        const DWORD began = GetTickCount();
        for (;;) {
            HANDLE pipe = Connect(name, &error);
            if (pipe != INVALID_HANDLE_VALUE) return Ask(pipe, arguments);
            if (GetTickCount() - began >= kConnectLimitMs) return Fail(error);
            Sleep(kConnectLookMs);
        }
    }
    default: {
        DWORD error = 0;
        HANDLE pipe = StartTray(name, &error);
        if (pipe == INVALID_HANDLE_VALUE) return Fail(error);
        return Ask(pipe, arguments);
    }
    }
}

}  // namespace

int RunRemoteCommand() {
    int count = 0;
    AutoLocalMemory<wchar_t*> words;
    words.Reset(CommandLineToArgvW(GetCommandLineW(), &count));
    if (!words.IsValid() || count <= 1) return -1;
    RemoteArguments arguments;
    const bool parsed = ParseRemoteArguments(words.Get() + 1, static_cast<size_t>(count - 1), &arguments);
    OpenOutput();
    LoadOwnSettings();
    if (!parsed) {
        PrintString(IDS_REMOTE_USAGE, nullptr);
        return kRemoteUsage;
    }
    wchar_t name[kTextCapacity];
    if (!RemotePipeName(name, CountOf(name))) return Fail(GetLastError());
    DWORD error = 0;
    HANDLE pipe = Connect(name, &error);
    if (pipe != INVALID_HANDLE_VALUE) return Ask(pipe, arguments);
    if (error != ERROR_FILE_NOT_FOUND) return Fail(error);
    return RunWithoutTray(arguments, name);
}
