#include "shell/commands/command_steps.h"

#include "config/templates.h"
#include "platform/owners.h"
#include "resource.h"
#include "servers/server.h"
#include "shell/commands/box_rendezvous.h"

namespace {

enum class StepKind {
    Start,
    Stop,
    AutoRun,  // take the running server over, else start it
    Ensure,  // as AutoRun, whatever the auto-run flags, and nothing for a server that runs
    ForceEnd,
};

struct CommandStep {
    StepKind Kind;
    ServerId Server;
};

const CommandStep kStartSteps[] = {{StepKind::Start, ServerId::Apache}, {StepKind::Start, ServerId::MySQL}};
const CommandStep kStopSteps[] = {{StepKind::Stop, ServerId::Apache}, {StepKind::Stop, ServerId::MySQL}};
const CommandStep kRestartSteps[] = {{StepKind::Stop, ServerId::Apache},
                                     {StepKind::Stop, ServerId::MySQL},
                                     {StepKind::Start, ServerId::Apache},
                                     {StepKind::Start, ServerId::MySQL}};
const CommandStep kStartApacheSteps[] = {{StepKind::Start, ServerId::Apache}};
const CommandStep kStopApacheSteps[] = {{StepKind::Stop, ServerId::Apache}};
const CommandStep kStartMySQLSteps[] = {{StepKind::Start, ServerId::MySQL}};
const CommandStep kStopMySQLSteps[] = {{StepKind::Stop, ServerId::MySQL}};
const CommandStep kForceEndSteps[] = {{StepKind::ForceEnd, ServerId::Apache}};
const CommandStep kAutoRunSteps[] = {{StepKind::AutoRun, ServerId::Apache}, {StepKind::AutoRun, ServerId::MySQL}};
const CommandStep kEnsureSteps[] = {{StepKind::Ensure, ServerId::Apache}, {StepKind::Ensure, ServerId::MySQL}};
const CommandStep kRestartApacheSteps[] = {{StepKind::Stop, ServerId::Apache}, {StepKind::Start, ServerId::Apache}};
const CommandStep kRestartMySQLSteps[] = {{StepKind::Stop, ServerId::MySQL}, {StepKind::Start, ServerId::MySQL}};

struct StepList {
    const CommandStep* Steps;
    size_t Count;
};

template <size_t N>
StepList ListOf(const CommandStep (&steps)[N]) {
    return {steps, N};
}

StepList StepsOf(Command command) {
    switch (command) {
    case Command::Start:
        return ListOf(kStartSteps);
    case Command::Stop:
    case Command::Exit:
    case Command::SessionEnd:
        return ListOf(kStopSteps);
    case Command::Restart:
        return ListOf(kRestartSteps);
    case Command::StartApache:
        return ListOf(kStartApacheSteps);
    case Command::StopApache:
        return ListOf(kStopApacheSteps);
    case Command::StartMySQL:
        return ListOf(kStartMySQLSteps);
    case Command::StopMySQL:
        return ListOf(kStopMySQLSteps);
    case Command::ForceEnd:
        return ListOf(kForceEndSteps);
    case Command::AutoRun:
        return ListOf(kAutoRunSteps);
    case Command::EnsureStart:
        return ListOf(kEnsureSteps);
    case Command::EnsureStartApache:
        return {kEnsureSteps, 1};
    case Command::EnsureStartMySQL:
        return {kEnsureSteps + 1, 1};
    case Command::RestartApache:
        return ListOf(kRestartApacheSteps);
    case Command::RestartMySQL:
        return ListOf(kRestartMySQLSteps);
    }
    return {nullptr, 0};
}

// Posts a copy of value as the record of event; the window frees it, or this when the post failed.
template <typename T>
void PostRecord(StepHost& host, WorkerEvent event, const T& value) {
    AutoHeapMemory<T> record(AllocateFromHeap<T>(1));
    if (!record.IsValid()) return;
    *record.Get() = value;
    if (host.Post(event, reinterpret_cast<LPARAM>(record.Get()))) record.Release();
}

// The box of a failed start, told to the queue first: a script that waits for the command learns
// why it failed while the box's answer is still to come.
void AskStartFailedBox(ServerId id, StepHost& host, unsigned long error) {
    const unsigned int stringId = id == ServerId::Apache ? IDS_ERR_START_APACHE : IDS_ERR_START_MYSQL;
    host.NoteStartBox(id, stringId, error);
    AskBox(BoxKind::Error, stringId, error);
}

// A start with its template notice (once per command: each start regenerates the same templates
// and would skip the same ones again) and then its box.
void RunStart(ServerId id, const SettingsRecord& settings, StepHost& host, bool* noticed) {
    if (IsConfigured(settings, id)) host.BeginStep(id == ServerId::Apache ? IDS_BUSY_START_APACHE : IDS_BUSY_START_MYSQL);
    TemplateSkip skip;
    PortConflict conflict = {};
    const unsigned long error = ServerOf(id).Start(settings, &skip, &conflict, host.Cancel());
    // The notice first: the box waits for the user.
    if (skip.Reason != TemplateSkipNone && !*noticed) {
        *noticed = true;
        PostRecord(host, WorkerEvent::TemplateSkipped, skip);
    }
    // Another program on one of its ports: a notice instead of the box, and the command goes on.
    if (error == kStartSkippedPortHeld) {
        PostRecord(host, WorkerEvent::PortHeld, PortHeldRecord{id, conflict});
        return;
    }
    // A start cut short by the session's end is no failure to report.
    if (error && error != ERROR_CANCELLED) AskStartFailedBox(id, host, error);
}

// A stop; when the server's event did not appear in its 5 s, the box comes after them and the
// rest of the server is ended once it is closed.
// sessionBegan: GetTickCount() when the session's stops began; null for any other command.
void RunStop(ServerId id, const SettingsRecord& settings, StepHost& host, const DWORD* sessionBegan) {
    Server& server = ServerOf(id);
    const bool apache = id == ServerId::Apache;
    // A server of ours still starting is waited for until it holds its event, and the tip says so.
    if (server.IsStartingLaunch()) {
        host.BeginStep(apache ? IDS_BUSY_WAIT_START_APACHE : IDS_BUSY_WAIT_START_MYSQL);
    } else {
        host.BeginStep(apache ? IDS_BUSY_STOP_APACHE : IDS_BUSY_STOP_MYSQL);
    }
    ServerStop stop;
    stop.SessionEnds = host.Cancel();
    if (sessionBegan) {
        stop.SessionEnd = true;
        stop.SessionUsedMs = GetTickCount() - *sessionBegan;
    }
    if (const unsigned long error = server.Signal(settings, &stop)) AskBox(BoxKind::Error, IDS_ERR_GENERAL, error);
    // Not shown: a server that refuses to be ended runs on, and the icon shows it running.
    (void)server.FinishStop(settings, &stop);
}

// The auto-run's step for one server: one that already runs from the same executable (Zorbel was
// ended while it ran, or it was started by hand) is taken over: a second copy could only fail on
// its ports or its data folder.
// A script's start (ensure) wants each server that does not run yet, whatever the auto-run flags,
// so that a start asked twice never launches a second copy.
void RunAutoRun(ServerId id, const SettingsRecord& settings, StepHost& host, bool* noticed, bool ensure) {
    const bool wanted = ensure ? !ServerOf(id).IsRunning()
                               : (id == ServerId::Apache ? settings.AutoRunApache != 0 : settings.AutoRunMySQL != 0);
    if (!wanted || !host.StartsAllowed()) return;
    bool adopted = false;
    // One that runs but cannot be opened (another user's) is no second copy's to start: the
    // auto-run's start failed, with the code.
    if (const unsigned long error = ServerOf(id).Adopt(settings, &adopted)) {
        AskStartFailedBox(id, host, error);
    } else if (!adopted) {
        RunStart(id, settings, host, noticed);
    }
}

}  // namespace

void RunCommandSteps(Command command, const SettingsRecord& settings, StepHost& host) {
    const StepList list = StepsOf(command);
    bool noticed = false;
    const DWORD began = GetTickCount();
    const DWORD* sessionBegan = command == Command::SessionEnd ? &began : nullptr;
    for (size_t i = 0; i < list.Count; i++) {
        const CommandStep& step = list.Steps[i];
        switch (step.Kind) {
        case StepKind::Start:
            // Once the program exits or the session ends, nothing more is started.
            if (host.StartsAllowed()) RunStart(step.Server, settings, host, &noticed);
            break;
        case StepKind::AutoRun:
        case StepKind::Ensure:
            RunAutoRun(step.Server, settings, host, &noticed, step.Kind == StepKind::Ensure);
            break;
        case StepKind::Stop:
            RunStop(step.Server, settings, host, sessionBegan);
            break;
        case StepKind::ForceEnd:
            // Not shown: whatever survives runs on, and the icon shows a configured server that did.
            if (AskBox(BoxKind::Confirm, IDS_CONFIRM_KILL, 0) == IDYES) (void)ForceEndServers();
            break;
        }
    }
}

void ServersOf(Command command, bool* apache, bool* mysql) {
    const StepList list = StepsOf(command);
    for (size_t i = 0; i < list.Count; i++) {
        if (list.Steps[i].Kind == StepKind::ForceEnd) {
            *apache = *mysql = true;
        } else if (list.Steps[i].Server == ServerId::Apache) {
            *apache = true;
        } else {
            *mysql = true;
        }
    }
}
