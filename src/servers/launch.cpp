#include "servers/launch.h"

#include "app/runtime_state.h"
#include "config/settings.h"
#include "config/templates.h"
#include "platform/failure.h"
#include "platform/owners.h"
#include "platform/text.h"
#include "platform/win.h"
#include "servers/launch_rules.h"
#include "servers/process_scan.h"
#include "servers/scan_rules.h"
#include "servers/watch.h"

namespace {

// A GUI-subsystem server counts as idle once it waits on its message queue; one that never does
// holds the launch this long. For a console server the wait returns at once.
const DWORD kInputIdleTimeoutMs = 8000;
// How long a stop gives a signalled server before the kill scan ends what is left of it.
const DWORD kShutdownTimeoutMs = 5000;

void ForgetLaunch(LaunchRecord* record) {
    LaunchRecord empty = {};
    *record = empty;
}

// Whether the process under this id still runs from the server's executable. Only a path that
// can be read and plainly differs says no: an unreadable path, or no stored path to compare
// with, gives the benefit of the doubt to the recorded process.
bool IsRecordedServer(DWORD processId, const wchar_t* storedPath) {
    size_t storedLength = TextLength(storedPath, kTextCapacity);
    if (storedLength == 0) return true;
    wchar_t path[kTextCapacity] = {};
    GetProcessImagePath(processId, path);
    if (path[0] == 0) return true;
    return StoredPathMatches(storedPath, storedLength, path) != 0;
}

// One launch, for either server's fields. Returns 0, or the code of what failed.
DWORD StartServer(int server, int enabled, const wchar_t* executable, const wchar_t* arguments,
                  LaunchRecord* record, wchar_t* imagePath, TemplateSkip* templateSkip) {
    if (templateSkip) ZeroMemory(templateSkip, sizeof(*templateSkip));
    if (!enabled) return NO_ERROR;
    if (Settings.PrepareConfigFile) PrepareConfigFiles(templateSkip);

    wchar_t commandLine[kCommandLineCapacity];
    int ready =
        ComposeCommandLine(commandLine, CountOf(commandLine), executable, arguments, RuntimeState.InstallDir);

    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.wShowWindow = SW_HIDE;  // without STARTF_USESHOWWINDOW in dwFlags
    ForgetLaunch(record);

    // A line that does not fit is never launched cut short.
    if (!ready) return ERROR_FILENAME_EXCED_RANGE;
    // Its standard error goes to a pipe that the program reads for the first seconds, so that a
    // failed start can say why; without one the server starts as before.
    ErrorPipe errorPipe = {};
    OpenErrorPipe(&errorPipe, &startup);
    PROCESS_INFORMATION launched = {};
    // CreateProcessW may write into the command line: it gets the writable buffer.
    if (!CreateProcessW(nullptr, commandLine, nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &launched)) {
        const DWORD error = LastFailure();
        CloseErrorPipe(&errorPipe);
        return error;
    }
    // Only the id is kept (for the stop); both handles are closed on return.
    AutoHandle process(launched.hProcess);
    AutoHandle thread(launched.hThread);
    record->ProcessId = launched.dwProcessId;
    // Watched from its first moment: a server that fails at once is seen to.
    WatchServer(server, launched.dwProcessId, 1);
    ReadErrorPipe(server, &errorPipe);
    WaitForInputIdle(process.Get(), kInputIdleTimeoutMs);
    GetProcessImagePath(launched.dwProcessId, imagePath);
    return NO_ERROR;
}

LaunchRecord* RecordOf(int server) {
    return server == ServerMySQL ? &RuntimeState.MySQLProcess : &RuntimeState.ApacheProcess;
}

// The first step of a stop, for either server's fields: signal the recorded process.
DWORD SignalServer(ServerStop* stop, int server, const wchar_t* imagePath, const wchar_t* eventFormat) {
    stop->Server = server;
    stop->Process.Reset();
    // An end that the program asks for is no news.
    UnwatchServer(server);
    const DWORD processId = RecordOf(server)->ProcessId;
    if (processId == 0) return NO_ERROR;
    AutoHandle process(OpenProcess(SYNCHRONIZE, FALSE, processId));
    // A recorded process that has ended gets no event and no wait, whether its id is free
    // or its process object can still be opened (a worker holds it, or the system keeps it
    // a moment after the end); so does one whose id now belongs to another program. The
    // record is still forgotten and the kill scan still ends what the server left behind.
    const bool running = process.IsValid() && WaitForSingleObject(process.Get(), 0) == WAIT_TIMEOUT;
    if (!running || !IsRecordedServer(processId, imagePath)) return NO_ERROR;
    stop->Process.Reset(process.Release());
    wchar_t eventName[kTextCapacity];
    FormatShutdownEventName(eventName, CountOf(eventName), eventFormat, processId);
    AutoHandle event(OpenEventW(EVENT_MODIFY_STATE, FALSE, eventName));
    if (!event.IsValid()) return LastFailure();
    SetEvent(event.Get());
    return NO_ERROR;
}

}  // namespace

unsigned long StartApache(TemplateSkip* templateSkip) {
    return StartServer(ServerApache, Settings.ApacheEnabled, Settings.ApacheFilename, Settings.ApacheArgs,
                       &RuntimeState.ApacheProcess, RuntimeState.ApacheImagePath, templateSkip);
}

unsigned long StartMySQL(TemplateSkip* templateSkip) {
    return StartServer(ServerMySQL, Settings.MySQLEnabled, Settings.MySQLFilename, Settings.MySQLArgs,
                       &RuntimeState.MySQLProcess, RuntimeState.MySQLImagePath, templateSkip);
}

unsigned long StartApache() {
    return StartApache(nullptr);
}

unsigned long StartMySQL() {
    return StartMySQL(nullptr);
}

unsigned long SignalApache(ServerStop* stop) {
    return SignalServer(stop, ServerApache, RuntimeState.ApacheImagePath, kApacheShutdownEventFormat);
}

unsigned long SignalMySQL(ServerStop* stop) {
    return SignalServer(stop, ServerMySQL, RuntimeState.MySQLImagePath, kMySQLShutdownEventFormat);
}

void FinishStop(ServerStop* stop) {
    if (stop->Process.IsValid()) WaitForSingleObject(stop->Process.Get(), kShutdownTimeoutMs);
    stop->Process.Reset();
    ForgetLaunch(RecordOf(stop->Server));
    ScanServerProcesses(stop->Server == ServerMySQL ? ScanKillMySQL : ScanKillApache);
}

unsigned long StopApache() {
    ServerStop stop;
    const DWORD error = SignalApache(&stop);
    FinishStop(&stop);
    return error;
}

unsigned long StopMySQL() {
    ServerStop stop;
    const DWORD error = SignalMySQL(&stop);
    FinishStop(&stop);
    return error;
}
