#include "shell/commands/command_worker.h"

#include "config/templates.h"
#include "platform/lock.h"
#include "platform/module.h"
#include "platform/owners.h"
#include "platform/text.h"
#include "resource.h"
#include "servers/server.h"
#include "shell/notices/error_box.h"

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
const CommandStep kEnsureApacheSteps[] = {{StepKind::Ensure, ServerId::Apache}};
const CommandStep kEnsureMySQLSteps[] = {{StepKind::Ensure, ServerId::MySQL}};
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
        return ListOf(kEnsureApacheSteps);
    case Command::EnsureStartMySQL:
        return ListOf(kEnsureMySQLSteps);
    case Command::RestartApache:
        return ListOf(kRestartApacheSteps);
    case Command::RestartMySQL:
        return ListOf(kRestartMySQLSteps);
    }
    return {nullptr, 0};
}

// Which servers a command touches: a command that touches a server collides with every other
// command that touches it.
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

struct QueuedCommand {
    Command What;
    SettingsRecord Settings;
};

enum class BoxKind { Error, Confirm };

struct PendingBox {
    bool Waiting;  // a command waits for its answer
    bool Shown;  // the window's thread has taken it
    bool Answered;
    BoxKind Kind;
    unsigned int StringId;
    unsigned long Code;
    int Answer;
    long Serial;  // names this request; the window answers only the one it showed
};

// A command is rare and small: a short queue is plenty (a user cannot queue more than a few).
constexpr size_t kQueueCapacity = 8;
constexpr DWORD kWorkerStackSize = 256 * 1024;
constexpr DWORD kBoxStackSize = 256 * 1024;

CriticalSection gLock;  // guards everything below but the handles, which live as long as the worker
QueuedCommand* gQueue[kQueueCapacity] = {};
size_t gQueued = 0;
unsigned long gQueuedSerial = 0;  // the serial of the last command queued and not dropped
unsigned long gFinishedSerial = 0;  // the serial of the last command finished
bool gRunning = false;
Command gCurrent = Command::Start;
unsigned int gBusyText = 0;
bool gQuit = false;
bool gExiting = false;
PendingBox gBox = {};
long gLastBox = 0;
TemplateSkip gSkip = {};  // the last template skip for the window to show; Reason 0 once taken
// Each server's last start skipped for a held port, for the window to show; Waiting false once taken.
struct HeldPort {
    bool Waiting;
    PortConflict Conflict;
};
HeldPort gHeldPorts[2] = {};
// Each server's last failed start that showed a box, with the serial of its command.
struct StartBox {
    unsigned long Serial;
    unsigned int StringId;
    unsigned long Code;
};
StartBox gStartBoxes[2] = {};

HWND gWindow = nullptr;
UINT gMessage = 0;
AutoHandle gThread;  // the worker, started by the first command: an idle Zorbel runs no thread of it
bool gReady = false;  // the events are made and the window known
AutoHandle gWork;  // auto-reset: a command was queued, or the worker is to end
AutoHandle gIdle;  // manual-reset: set while no command runs or is queued
AutoHandle gCancel;  // manual-reset: the session ends, or the worker is to end
AutoHandle gAnswered;  // auto-reset: the window has answered the pending box
AutoHandle gBoxThread;  // the window's thread's: the last box's thread, which ends with its answer
HWND gBoxOwner = nullptr;  // the hidden owner of the box on screen, on its thread; null when none

void Post(WorkerEvent event, LPARAM data) {
    PostMessageW(gWindow, gMessage, static_cast<WPARAM>(event), data);
}

bool Cancelled() {
    return WaitForSingleObject(gCancel.Get(), 0) == WAIT_OBJECT_0;
}

bool StartsAllowed() {
    Hold hold(gLock);
    return !gExiting && !gQuit;
}

// Asks the window's thread to show a box and waits for its answer. With the session ending (or
// the worker ending) no box is shown, and one already shown counts as closed: IDOK for an error,
// IDNO for the confirmation.
int AskBox(BoxKind kind, unsigned int stringId, unsigned long code) {
    const int closed = kind == BoxKind::Confirm ? IDNO : IDOK;
    if (Cancelled()) return closed;
    {
        Hold hold(gLock);
        gBox.Waiting = true;
        gBox.Shown = false;
        gBox.Answered = false;
        gBox.Kind = kind;
        gBox.StringId = stringId;
        gBox.Code = code;
        gBox.Answer = closed;
        gBox.Serial = ++gLastBox;
    }
    ResetEvent(gAnswered.Get());
    int answer = closed;
    if (PostMessageW(gWindow, gMessage, static_cast<WPARAM>(WorkerEvent::Box), 0)) {
        HANDLE handles[] = {gAnswered.Get(), gCancel.Get()};
        WaitForMultipleObjects(2, handles, FALSE, INFINITE);
    }
    Hold hold(gLock);
    if (gBox.Answered) answer = gBox.Answer;
    gBox.Waiting = false;
    return answer;
}

// With the box's answer still to come: a caller that waits for the command learns why it failed.
int AskStartBox(ServerId id, unsigned long code) {
    const unsigned int stringId = id == ServerId::Apache ? IDS_ERR_START_APACHE : IDS_ERR_START_MYSQL;
    {
        Hold hold(gLock);
        gStartBoxes[static_cast<int>(id)] = {gFinishedSerial + 1, stringId, code};
    }
    return AskBox(BoxKind::Error, stringId, code);
}

void BeginStep(unsigned int busyText) {
    {
        Hold hold(gLock);
        gBusyText = busyText;
    }
    Post(WorkerEvent::Busy, static_cast<LPARAM>(busyText));
}

// A start with its template notice (once per command: each start regenerates the same templates
// and would skip the same ones again) and then its box.
void RunStart(ServerId id, const SettingsRecord& settings, bool* noticed) {
    const bool apache = id == ServerId::Apache;
    if (IsConfigured(settings, id)) BeginStep(apache ? IDS_BUSY_START_APACHE : IDS_BUSY_START_MYSQL);
    TemplateSkip skip;
    PortConflict conflict = {};
    const unsigned long error = ServerOf(id).Start(settings, &skip, &conflict, gCancel.Get());
    // The notice first: the box waits for the user.
    if (skip.Reason != TemplateSkipNone && !*noticed) {
        *noticed = true;
        {
            Hold hold(gLock);
            gSkip = skip;
        }
        Post(WorkerEvent::TemplateSkipped, 0);
    }
    // Another program on one of its ports: a notice instead of the box, and the command goes on.
    if (error == kStartSkippedPortHeld) {
        {
            Hold hold(gLock);
            gHeldPorts[static_cast<int>(id)] = {true, conflict};
        }
        Post(WorkerEvent::PortHeld, static_cast<LPARAM>(id));
        return;
    }
    // A start cut short by the session's end is no failure to report.
    if (error && error != ERROR_CANCELLED) AskStartBox(id, error);
}

// A stop; when the server's event did not appear in its 5 s, the box comes after them and the
// rest of the server is ended once it is closed.
void RunStop(ServerId id, const SettingsRecord& settings) {
    BeginStep(id == ServerId::Apache ? IDS_BUSY_STOP_APACHE : IDS_BUSY_STOP_MYSQL);
    Server& server = ServerOf(id);
    ServerStop stop;
    if (const unsigned long error = server.Signal(settings, &stop)) AskBox(BoxKind::Error, IDS_ERR_GENERAL, error);
    server.FinishStop(settings, &stop);
}

void RunCommand(const QueuedCommand& command) {
    const StepList list = StepsOf(command.What);
    bool noticed = false;
    for (size_t i = 0; i < list.Count; i++) {
        const CommandStep& step = list.Steps[i];
        switch (step.Kind) {
        case StepKind::Start:
            // Once the program exits or the session ends, nothing more is started.
            if (StartsAllowed()) RunStart(step.Server, command.Settings, &noticed);
            break;
        case StepKind::Ensure:
        case StepKind::AutoRun: {
            const bool wanted = step.Kind == StepKind::Ensure ? !ServerOf(step.Server).IsRunning()
                                : step.Server == ServerId::Apache ? command.Settings.AutoRunApache != 0
                                                                  : command.Settings.AutoRunMySQL != 0;
            // One that already runs from the same executable (Zorbel was ended while it ran, or it
            // was started by hand) is taken over: a second copy could only fail on its ports or
            // its data folder.
            if (!wanted || !StartsAllowed()) break;
            bool adopted = false;
            // One that runs but cannot be opened (another user's) is no second copy's to start:
            // the auto-run's start failed, with the code.
            if (const unsigned long error = ServerOf(step.Server).Adopt(command.Settings, &adopted)) {
                AskStartBox(step.Server, error);
            } else if (!adopted) {
                RunStart(step.Server, command.Settings, &noticed);
            }
            break;
        }
        case StepKind::Stop:
            RunStop(step.Server, command.Settings);
            break;
        case StepKind::ForceEnd:
            if (AskBox(BoxKind::Confirm, IDS_CONFIRM_KILL, 0) == IDYES) ForceEndServers();
            break;
        }
    }
}

DWORD WINAPI RunWorker(void*) {
    for (;;) {
        QueuedCommand* command = nullptr;
        {
            Hold hold(gLock);
            if (gQuit && gQueued == 0) break;
            if (gQueued > 0) {
                command = gQueue[0];
                for (size_t i = 1; i < gQueued; i++) gQueue[i - 1] = gQueue[i];
                gQueue[--gQueued] = nullptr;
                gRunning = true;
                gCurrent = command->What;
                gBusyText = 0;
            }
        }
        if (!command) {
            WaitForSingleObject(gWork.Get(), INFINITE);
            continue;
        }
        RunCommand(*command);
        const Command done = command->What;
        HeapFree(GetProcessHeap(), 0, command);
        {
            Hold hold(gLock);
            gRunning = false;
            gBusyText = 0;
            gFinishedSerial++;
            if (gQueued == 0) SetEvent(gIdle.Get());
        }
        Post(WorkerEvent::CommandDone, static_cast<LPARAM>(done));
    }
    Hold hold(gLock);
    SetEvent(gIdle.Get());
    return 0;
}

// The box's thread: a hidden owner of its own, the box, the answer. The box's modal loop runs
// here and nowhere else, so it is never nested in another (the options dialog's, a menu's) that
// it would have to wait for, nor another in it.
DWORD WINAPI RunBox(void* param) {
    PendingBox box = *static_cast<PendingBox*>(param);
    HeapFree(GetProcessHeap(), 0, param);
    // Owned by a hidden tool window, the box has no taskbar button, and closing its owner (at the
    // session's end) closes it.
    HWND owner = CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"Zorbel", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                 ProgramInstance(), nullptr);
    {
        Hold hold(gLock);
        gBoxOwner = owner;
    }
    int answer = 0;
    // After the owner is known: a session's end from now on closes the box through it.
    if (!Cancelled()) {
        // Not the foreground's thread: without it the box would open behind the window in front
        // (the options dialog, say).
        if (box.Kind == BoxKind::Confirm) {
            wchar_t text[kTextCapacity] = {};
            LoadStringW(ProgramInstance(), box.StringId, text, static_cast<int>(CountOf(text)));
            answer = MessageBoxW(owner, text, L"Confirm", MB_YESNO | MB_SETFOREGROUND);
        } else {
            answer = ShowError(box.StringId, box.Code, owner, MB_SETFOREGROUND);
        }
    }
    {
        Hold hold(gLock);
        gBoxOwner = nullptr;
        // The command may have gone on without it (the session ended): then the answer is nobody's.
        // A box that could not be shown, or was closed with its owner, counts as closed.
        if (gBox.Waiting && gBox.Serial == box.Serial) {
            gBox.Answered = answer != 0;
            gBox.Answer = answer;
            if (gAnswered.IsValid()) SetEvent(gAnswered.Get());
        }
    }
    if (owner && IsWindow(owner)) DestroyWindow(owner);
    return 0;
}

// Closes the box on screen, if any, as if it were closed: its command has stopped waiting.
void CloseShownBox() {
    Hold hold(gLock);
    if (gBoxOwner) PostMessageW(gBoxOwner, WM_CLOSE, 0, 0);
}

}  // namespace

bool StartCommandWorker(HWND window, UINT message) {
    if (gReady) return true;
    gWindow = window;
    gMessage = message;
    gWork.Reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    gIdle.Reset(CreateEventW(nullptr, TRUE, TRUE, nullptr));
    gCancel.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    gAnswered.Reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!gWork.IsValid() || !gIdle.IsValid() || !gCancel.IsValid() || !gAnswered.IsValid()) return false;
    {
        Hold hold(gLock);
        gQuit = false;
        gExiting = false;
        gRunning = false;
        gBox = PendingBox();
    }
    gReady = true;
    return true;
}

void StopCommandWorker() {
    if (!gReady) return;
    DropQueuedCommands();
    if (gThread.IsValid()) {
        {
            Hold hold(gLock);
            gQuit = true;
        }
        SetEvent(gCancel.Get());
        CloseShownBox();
        SetEvent(gWork.Get());
        WaitForSingleObject(gThread.Get(), INFINITE);
        gThread.Reset();
    }
    if (gBoxThread.IsValid()) {
        // A box shown now waits for nobody: it goes, and its thread with it.
        CloseShownBox();
        WaitForSingleObject(gBoxThread.Get(), INFINITE);
        gBoxThread.Reset();
    }
    gWork.Reset();
    gIdle.Reset();
    gCancel.Reset();
    gAnswered.Reset();
    gWindow = nullptr;
    gReady = false;
}

bool QueueCommand(Command command, const SettingsRecord& settings) {
    if (!gReady) return false;
    // The thread's start costs a start-up that runs no command (no auto-run) its memory for
    // nothing (under Wine a megabyte of stack, whatever its reservation); the first command pays
    // it instead. An auto-run with neither server to run has no step: it is done at once.
    if (!gThread.IsValid() && command == Command::AutoRun && !settings.AutoRunApache && !settings.AutoRunMySQL) {
        {
            Hold hold(gLock);
            gFinishedSerial = ++gQueuedSerial;
        }
        Post(WorkerEvent::CommandDone, static_cast<LPARAM>(command));
        return true;
    }
    if (!gThread.IsValid()) {
        gThread.Reset(
            CreateThread(nullptr, kWorkerStackSize, RunWorker, nullptr, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
        if (!gThread.IsValid()) return false;
    }
    QueuedCommand* entry = static_cast<QueuedCommand*>(HeapAlloc(GetProcessHeap(), 0, sizeof(QueuedCommand)));
    if (!entry) return false;
    entry->What = command;
    entry->Settings = settings;
    {
        Hold hold(gLock);
        if (gQuit || gQueued == kQueueCapacity) {
            HeapFree(GetProcessHeap(), 0, entry);
            return false;
        }
        gQueue[gQueued++] = entry;
        gQueuedSerial++;
        ResetEvent(gIdle.Get());
    }
    SetEvent(gWork.Get());
    return true;
}

void DropQueuedCommands() {
    Hold hold(gLock);
    for (size_t i = 0; i < gQueued; i++) {
        HeapFree(GetProcessHeap(), 0, gQueue[i]);
        gQueue[i] = nullptr;
    }
    // The serials of the dropped ones go to the commands queued after them.
    gQueuedSerial -= static_cast<unsigned long>(gQueued);
    gQueued = 0;
    if (!gRunning && gIdle.IsValid()) SetEvent(gIdle.Get());
}

unsigned long LastQueuedCommand() {
    Hold hold(gLock);
    return gQueuedSerial;
}

unsigned long LastFinishedCommand() {
    Hold hold(gLock);
    return gFinishedSerial;
}

bool StartBoxOf(unsigned long serial, ServerId server, unsigned int* stringId, unsigned long* code) {
    Hold hold(gLock);
    const StartBox& box = gStartBoxes[server == ServerId::MySQL ? 1 : 0];
    if (box.Serial != serial || box.StringId == 0) return false;
    *stringId = box.StringId;
    *code = box.Code;
    return true;
}

void SetExiting() {
    Hold hold(gLock);
    gExiting = true;
}

void BeginSessionEnd() {
    SetExiting();
    if (gCancel.IsValid()) SetEvent(gCancel.Get());
    CloseShownBox();
}

WorkerActivity CurrentActivity() {
    WorkerActivity activity = {};
    Hold hold(gLock);
    activity.Busy = gRunning || gQueued > 0;
    activity.BusyText = gBusyText;
    activity.Exiting = gExiting;
    if (gRunning) ServersOf(gCurrent, &activity.Apache, &activity.MySQL);
    for (size_t i = 0; i < gQueued; i++) ServersOf(gQueue[i]->What, &activity.Apache, &activity.MySQL);
    return activity;
}

bool WaitForCommandsDone(DWORD timeoutMs) {
    if (!gIdle.IsValid()) return true;
    const DWORD began = GetTickCount();
    for (;;) {
        const DWORD elapsed = GetTickCount() - began;
        if (timeoutMs != INFINITE && elapsed >= timeoutMs) return false;
        const DWORD rest = timeoutMs == INFINITE ? INFINITE : timeoutMs - elapsed;
        HANDLE idle = gIdle.Get();
        const DWORD r = MsgWaitForMultipleObjects(1, &idle, FALSE, rest, QS_SENDMESSAGE);
        if (r == WAIT_OBJECT_0) return true;
        if (r == WAIT_OBJECT_0 + 1) {
            // Handles the sent messages only: nothing posted is taken from the queue.
            MSG message;
            PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
            continue;
        }
        if (r != WAIT_TIMEOUT) return false;
    }
}

bool TakeTemplateSkip(TemplateSkip* skip) {
    Hold hold(gLock);
    if (gSkip.Reason == TemplateSkipNone) return false;
    *skip = gSkip;
    gSkip = TemplateSkip();
    return true;
}

bool TakePortConflict(ServerId server, PortConflict* conflict) {
    Hold hold(gLock);
    HeldPort& held = gHeldPorts[server == ServerId::MySQL ? 1 : 0];
    if (!held.Waiting) return false;
    *conflict = held.Conflict;
    held.Waiting = false;
    return true;
}

void ShowPendingBox() {
    PendingBox* box = static_cast<PendingBox*>(HeapAlloc(GetProcessHeap(), 0, sizeof(PendingBox)));
    if (!box) return;
    {
        Hold hold(gLock);
        if (!gBox.Waiting || gBox.Shown) {
            HeapFree(GetProcessHeap(), 0, box);
            return;
        }
        gBox.Shown = true;
        *box = gBox;
    }
    // The last box's thread has answered before this box was asked for; it only ends now.
    gBoxThread.Reset(
        CreateThread(nullptr, kBoxStackSize, RunBox, box, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
    if (gBoxThread.IsValid()) return;
    // No thread: the command goes on as if the box had been closed.
    HeapFree(GetProcessHeap(), 0, box);
    Hold hold(gLock);
    if (gBox.Waiting && gAnswered.IsValid()) SetEvent(gAnswered.Get());
}

void RepostPendingBox() {
    {
        Hold hold(gLock);
        if (!gBox.Waiting || gBox.Shown) return;
    }
    Post(WorkerEvent::Box, 0);
}
