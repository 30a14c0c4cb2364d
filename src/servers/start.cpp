// Server::Start: the configuration files regenerated, the ports checked, the server launched as a
// windowless child in the install folder, owned and watched, its standard error read.
#include "servers/server.h"

#include "bundle/layout.h"
#include "config/install_folder.h"
#include "config/settings.h"
#include "config/templates.h"
#include "output/error_log.h"
#include "platform/failure.h"
#include "platform/owners.h"
#include "platform/text.h"
#include "platform/thread_check.h"
#include "platform/win.h"
#include "ports/port_holder.h"
#include "processes/process_scan.h"
#include "servers/child_process.h"
#include "servers/error_reader.h"
#include "servers/launch_rules.h"
#include "servers/readiness.h"
#include "servers/readiness_rules.h"

namespace {

// A GUI-subsystem server counts as idle once it waits on its message queue; one that never does
// holds the launch this long. For a console server the wait returns at once.
const DWORD kInputIdleTimeoutMs = 8000;
// ResumeThread's failure value.
const DWORD kResumeFailed = static_cast<DWORD>(-1);
// A launch that could not be owned is ended with this code, and waited for this long.
const UINT kUnownedLaunchExitCode = 1;
const DWORD kUnownedLaunchEndMs = 2000;

struct ServerCommand {
    const wchar_t* Executable;
    const wchar_t* Arguments;
};

ServerCommand CommandOf(const SettingsRecord& settings, ServerId id) {
    if (id == ServerId::MySQL) return {settings.MySQLFilename, settings.MySQLArgs};
    return {settings.ApacheFilename, settings.ApacheArgs};
}

}  // namespace

unsigned long Server::Start(const SettingsRecord& settings, TemplateSkip* templateSkip, PortConflict* portConflict,
                            HANDLE cancel) {
    ExpectThread(ThreadRole::Worker);
    if (templateSkip) ZeroMemory(templateSkip, sizeof(*templateSkip));
    if (!IsConfigured(settings, id_)) return NO_ERROR;
    if (settings.PrepareConfigFile) PrepareConfigFiles(templateSkip);
    // Read after the templates: the configuration may be one of their outputs.
    ServerFiles files;
    ReadServerFiles(settings, id_, &files);
    // With another program on one of its ports the server could only fail.
    if (portConflict &&
        FindPortConflict(files.Listens, files.ListenCount, ConfiguredPath(settings, id_), portConflict))
        return kStartSkippedPortHeld;

    const ServerCommand command = CommandOf(settings, id_);
    wchar_t commandLine[kCommandLineCapacity];
    const int ready =
        ComposeCommandLine(commandLine, CountOf(commandLine), command.Executable, command.Arguments, InstallDir());

    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.wShowWindow = SW_HIDE;  // without STARTF_USESHOWWINDOW in dwFlags
    {
        Hold hold(lock_);
        ReleaseLocked();
    }

    // A line that does not fit is never launched cut short.
    if (!ready) return ERROR_FILENAME_EXCED_RANGE;
    // The session is ending: nothing may be started any more.
    if (cancel && WaitForSingleObject(cancel, 0) == WAIT_OBJECT_0) return ERROR_CANCELLED;
    {
        Hold hold(lock_);
        state_ = ServerState::Starting;
    }
    // Its standard error goes to a pipe that the program reads for the first seconds, so that a
    // failed start can say why; without one the server starts as before.
    ErrorPipe errorPipe = {};
    OpenErrorPipe(&errorPipe, &startup);
    PROCESS_INFORMATION launched = {};
    {
        // What the log holds before the launch is no news of this start.
        ErrorLogMark mark;
        NoteErrorLogAtLaunch(files.ErrorLog, &mark);
        Hold hold(lock_);
        errorLog_ = mark;
    }
    // Relative paths in its arguments (--defaults-file=etc\my.ini) are the install folder's.
    const DWORD error = StartChildProcess(commandLine, InstallDir(), startup, &launched);
    if (error != NO_ERROR) {
        CloseErrorPipe(&errorPipe);
        Hold hold(lock_);
        state_ = ServerState::Stopped;
        return error;
    }
    AutoHandle thread(launched.hThread);
    // The launch's own handle, for the wait below: the owned one may be given up by the time it
    // returns.
    AutoHandle process(launched.hProcess);
    HANDLE owned = nullptr;
    DWORD failure = NO_ERROR;
    if (!DuplicateHandle(GetCurrentProcess(), process.Get(), GetCurrentProcess(), &owned, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
        failure = LastFailure();
    CloseChildEnds(&errorPipe);
    {
        // Watched from its first moment: a server that fails at once is seen to. The reader
        // starts under the same hold, so that its end is never collected without its output.
        Hold hold(lock_);
        if (failure == NO_ERROR) failure = OwnLocked(owned, launched.dwProcessId, ConfiguredPath(settings, id_), true);
        if (failure == NO_ERROR)
            failure = reader_.Start(&errorPipe.Read, process_.Get(), static_cast<WPARAM>(id_), watch_.Serial());
        // Starting until it serves: its event, and something of its own on each port that its
        // configuration names (none when they are not known whole: the event alone decides).
        if (failure == NO_ERROR) {
            state_ = ServerState::Starting;
            unsigned long ports[kMaxListens];
            for (size_t i = 0; i < files.ListenCount; i++) ports[i] = files.Listens[i].Port;
            portCount_ = UniquePorts(ports, files.ListenCount, ports_, CountOf(ports_));
        }
        // Only now does the server run: owned, watched and read.
        if (failure == NO_ERROR && ResumeThread(thread.Get()) == kResumeFailed) failure = LastFailure();
        if (failure != NO_ERROR) ReleaseLocked();
    }
    CloseErrorPipe(&errorPipe);
    if (failure != NO_ERROR) {
        // Nothing of the server has run yet (its thread was never resumed): ended, it leaves no
        // process that Zorbel does not know of.
        TerminateProcess(process.Get(), kUnownedLaunchExitCode);
        WaitForSingleObject(process.Get(), kUnownedLaunchEndMs);
        return failure;
    }
    // Without a look it counts as running, as it did before it was looked at.
    if (StartReadinessLook() != NO_ERROR) MarkReady(launched.dwProcessId);
    WaitForInputIdle(process.Get(), kInputIdleTimeoutMs);
    wchar_t path[kTextCapacity];
    CopyText(path, CountOf(path), ConfiguredPath(settings, id_));
    // Unread (it has ended already), the configured path it was launched from stands for it.
    (void)GetProcessImagePath(launched.dwProcessId, path);
    Hold hold(lock_);
    if (process_.IsValid() && processId_ == launched.dwProcessId) CopyText(path_, CountOf(path_), path);
    return NO_ERROR;
}
