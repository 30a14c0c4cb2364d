#include "servers/launch.h"

#include "app/runtime_state.h"
#include "config/settings.h"
#include "config/templates.h"
#include "platform/failure.h"
#include "platform/owners.h"
#include "platform/text.h"
#include "platform/win.h"
#include "servers/child_process.h"
#include "servers/error_log.h"
#include "servers/launch_rules.h"
#include "servers/layout.h"
#include "servers/port_holder.h"
#include "servers/process_scan.h"
#include "servers/watch.h"

namespace {

// A GUI-subsystem server counts as idle once it waits on its message queue; one that never does
// holds the launch this long. For a console server the wait returns at once.
const DWORD kInputIdleTimeoutMs = 8000;
// How long a stop looks for a server's event and waits for the server to end before the kill
// scan ends what is left of it. A server that is still starting creates its event late, so the
// stop looks again this often until the event is there.
const DWORD kShutdownTimeoutMs = 5000;
const DWORD kEventRetryMs = 100;
// Once told, a server may take this long for a clean shutdown, counted from its event, when that
// is longer than the rest of the 5 s. A web server loses nothing when ended; a database ended by
// force must recover at its next start (InnoDB) or has its tables marked as crashed (MyISAM),
// and a clean InnoDB shutdown can take 20 s.
const DWORD kApacheCleanShutdownMs = 0;
const DWORD kMySQLCleanShutdownMs = 30000;

// The events each server may hold, in the order they are tried.
const wchar_t* const kApacheEventFormats[] = {kApacheShutdownEventFormat};
const wchar_t* const kMySQLEventFormats[] = {kMySQLShutdownEventFormat, kMySQLMonitoredShutdownEventFormat,
                                             kMySQLNoMonitorShutdownEventFormat};

void ForgetLaunch(LaunchRecord* record) {
    LaunchRecord empty = {};
    *record = empty;
}

// Whether the process under this id still runs from the server's executable. Only a path that
// can be read and plainly differs says no: an unreadable path, or no stored path to compare
// with, gives the benefit of the doubt to the recorded process.
bool IsRecordedServer(DWORD processId, const wchar_t* storedPath) {
    if (TextLength(storedPath, kTextCapacity) == 0) return true;
    wchar_t path[kTextCapacity] = {};
    GetProcessImagePath(processId, path);
    if (path[0] == 0) return true;
    return MatchesServerPath(storedPath, path);
}

// One launch, for either server's fields. Returns 0, or the code of what failed.
DWORD StartServer(int server, int enabled, const wchar_t* executable, const wchar_t* arguments,
                  LaunchRecord* record, wchar_t* imagePath, TemplateSkip* templateSkip, PortConflict* portConflict) {
    if (templateSkip) ZeroMemory(templateSkip, sizeof(*templateSkip));
    if (!enabled) return NO_ERROR;
    if (Settings.PrepareConfigFile) PrepareConfigFiles(templateSkip);
    // Read after the templates: the configuration may be one of their outputs.
    ServerFiles files;
    ReadServerFiles(server, &files);
    // With another program on one of its ports the server could only fail.
    if (portConflict && FindPortConflict(files.Listens, files.ListenCount, imagePath, portConflict))
        return kStartSkippedPortHeld;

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
    // What the log holds before the launch is no news of this start.
    NoteErrorLogAtLaunch(server, files.ErrorLog);
    // Relative paths in its arguments (--defaults-file=etc\my.ini) are the install folder's.
    const DWORD error = StartChildProcess(commandLine, RuntimeState.InstallDir, startup, &launched);
    if (error != NO_ERROR) {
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

// Opens the process for waiting when it still runs from the server's executable; null when it
// has ended (its process object may still be opened while a worker holds it, or for a moment
// after the end), when its id is free, or when the id now belongs to another program.
HANDLE OpenRunningServer(DWORD processId, const wchar_t* imagePath) {
    if (processId == 0) return nullptr;
    AutoHandle process(OpenProcess(SYNCHRONIZE, FALSE, processId));
    if (!process.IsValid() || WaitForSingleObject(process.Get(), 0) != WAIT_TIMEOUT) return nullptr;
    if (!IsRecordedServer(processId, imagePath)) return nullptr;
    return process.Release();
}

// Sets the first of the events that exists for the process id. Gives 0 when one was set, else
// the code of the last failed open.
DWORD SetShutdownEvent(DWORD processId, const wchar_t* const* formats, size_t formatCount) {
    DWORD failure = ERROR_FILE_NOT_FOUND;
    for (size_t i = 0; i < formatCount; i++) {
        wchar_t eventName[kTextCapacity];
        // A cut name would be another event's.
        if (!FormatShutdownEventName(eventName, CountOf(eventName), formats[i], processId)) {
            failure = ERROR_FILENAME_EXCED_RANGE;
            continue;
        }
        AutoHandle event(OpenEventW(EVENT_MODIFY_STATE, FALSE, eventName));
        if (event.IsValid()) {
            SetEvent(event.Get());
            return NO_ERROR;
        }
        failure = LastFailure();
    }
    return failure;
}

// The first step of a stop for either server. A recorded process that has ended gets no event and
// no wait, and so does one whose id now belongs to another program. The server told is then the
// root process of one that runs without a record (Zorbel was ended and started again, or it was
// started by hand), but never a child that the recorded process left behind: the kill scan ends
// that, as whatever else the server left.
DWORD SignalServer(ServerStop* stop, int server, const wchar_t* imagePath, const wchar_t* const* formats,
                   size_t formatCount) {
    stop->Server = server;
    stop->Process.Reset();
    stop->Signalled = 0;
    stop->Began = GetTickCount();
    // An end that the program asks for is no news.
    UnwatchServer(server);
    const DWORD recorded = RecordOf(server)->ProcessId;
    DWORD processId = recorded;
    stop->Process.Reset(OpenRunningServer(processId, imagePath));
    if (!stop->Process.IsValid()) {
        processId = FindServerRoot(imagePath, recorded);
        stop->Process.Reset(OpenRunningServer(processId, imagePath));
    }
    if (!stop->Process.IsValid()) return NO_ERROR;
    for (;;) {
        const DWORD failure = SetShutdownEvent(processId, formats, formatCount);
        if (failure == NO_ERROR) {
            stop->Signalled = 1;
            stop->SignalledAt = GetTickCount();
            return NO_ERROR;
        }
        const DWORD elapsed = GetTickCount() - stop->Began;
        if (elapsed >= kShutdownTimeoutMs) return failure;
        const DWORD rest = kShutdownTimeoutMs - elapsed;
        // A server that ends while it starts leaves nothing to tell.
        if (WaitForSingleObject(stop->Process.Get(), rest < kEventRetryMs ? rest : kEventRetryMs) != WAIT_TIMEOUT)
            return NO_ERROR;
    }
}

// Records the root process of a server that already runs from the stored path, as a launch.
int AdoptServer(int server, int enabled, const wchar_t* imagePath) {
    if (!enabled) return 0;
    const DWORD root = FindServerRoot(imagePath);
    if (root == 0) return 0;
    LaunchRecord* record = RecordOf(server);
    ForgetLaunch(record);
    record->ProcessId = root;
    WatchServer(server, root, 0);
    return 1;
}

}  // namespace

unsigned long StartApache(TemplateSkip* templateSkip, PortConflict* portConflict) {
    return StartServer(ServerApache, Settings.ApacheEnabled, Settings.ApacheFilename, Settings.ApacheArgs,
                       &RuntimeState.ApacheProcess, RuntimeState.ApacheImagePath, templateSkip, portConflict);
}

unsigned long StartMySQL(TemplateSkip* templateSkip, PortConflict* portConflict) {
    return StartServer(ServerMySQL, Settings.MySQLEnabled, Settings.MySQLFilename, Settings.MySQLArgs,
                       &RuntimeState.MySQLProcess, RuntimeState.MySQLImagePath, templateSkip, portConflict);
}

unsigned long StartApache(TemplateSkip* templateSkip) {
    return StartApache(templateSkip, nullptr);
}

unsigned long StartMySQL(TemplateSkip* templateSkip) {
    return StartMySQL(templateSkip, nullptr);
}

unsigned long StartApache() {
    return StartApache(nullptr);
}

unsigned long StartMySQL() {
    return StartMySQL(nullptr);
}

unsigned long SignalApache(ServerStop* stop) {
    return SignalServer(stop, ServerApache, RuntimeState.ApacheImagePath, kApacheEventFormats,
                        CountOf(kApacheEventFormats));
}

unsigned long SignalMySQL(ServerStop* stop) {
    return SignalServer(stop, ServerMySQL, RuntimeState.MySQLImagePath, kMySQLEventFormats,
                        CountOf(kMySQLEventFormats));
}

void FinishStop(ServerStop* stop) {
    if (stop->Process.IsValid() && stop->Signalled) {
        // Until 5 s after the stop began, or the server's clean shutdown time after its event.
        const DWORD now = GetTickCount();
        const DWORD clean = stop->Server == ServerMySQL ? kMySQLCleanShutdownMs : kApacheCleanShutdownMs;
        const DWORD sinceStart = now - stop->Began;
        const DWORD sinceSignal = now - stop->SignalledAt;
        const DWORD restOfStop = sinceStart < kShutdownTimeoutMs ? kShutdownTimeoutMs - sinceStart : 0;
        const DWORD restOfClean = sinceSignal < clean ? clean - sinceSignal : 0;
        WaitForSingleObject(stop->Process.Get(), restOfStop > restOfClean ? restOfStop : restOfClean);
    }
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

int AdoptApache() {
    return AdoptServer(ServerApache, Settings.ApacheEnabled, RuntimeState.ApacheImagePath);
}

int AdoptMySQL() {
    return AdoptServer(ServerMySQL, Settings.MySQLEnabled, RuntimeState.MySQLImagePath);
}
