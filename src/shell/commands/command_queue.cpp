#include "shell/commands/command_queue.h"

#include "platform/lock.h"
#include "platform/owners.h"
#include "platform/thread_check.h"
#include "shell/commands/box_rendezvous.h"
#include "shell/commands/command_steps.h"

namespace {

struct QueuedCommand {
    Command What;
    SettingsRecord Settings;
};

// A command is rare and small: a short queue is plenty (a user cannot queue more than a few).
constexpr size_t kQueueCapacity = 8;
constexpr DWORD kWorkerStackSize = 256 * 1024;

CriticalSection gLock;  // guards everything below but the handles, which live as long as the worker
AutoHeapMemory<QueuedCommand> gQueue[kQueueCapacity];
size_t gQueued = 0;
unsigned long gQueuedSerial = 0;  // the serial of the last command queued and not dropped
unsigned long gFinishedSerial = 0;  // the serial of the last command finished
// Each server's last failed start that showed a box, with the serial of its command.
struct StartBox {
    unsigned long Serial;
    unsigned int StringId;
    unsigned long Code;
};
StartBox gStartBoxes[2] = {};
bool gRunning = false;
Command gCurrent = Command::Start;
unsigned int gBusyText = 0;
bool gQuit = false;
bool gExiting = false;

// Set by StartCommandWorker before the worker's thread starts and never rewritten while it runs.
HWND gWindow = nullptr;
UINT gMessage = 0;
AutoHandle gThread;  // the worker, started by the first command: an idle Zorbel runs no thread of it
bool gReady = false;  // the events are made and the window known
AutoHandle gWork;  // auto-reset: a command was queued, or the worker is to end
AutoHandle gIdle;  // manual-reset: set while no command runs or is queued
AutoHandle gCancel;  // manual-reset: the session ends, or the worker is to end

bool PostToWindow(WorkerEvent event, LPARAM data) {
    return PostMessageW(gWindow, gMessage, static_cast<WPARAM>(event), data) != FALSE;
}

// The queue as its commands' steps see it, on the worker's thread.
class QueueHost final : public StepHost {
public:
    bool StartsAllowed() override {
        Hold hold(gLock);
        return !gExiting && !gQuit;
    }
    void BeginStep(unsigned int busyText) override {
        {
            Hold hold(gLock);
            gBusyText = busyText;
        }
        PostToWindow(WorkerEvent::Busy, static_cast<LPARAM>(busyText));
    }
    bool Post(WorkerEvent event, LPARAM data) override { return PostToWindow(event, data); }
    HANDLE Cancel() override { return gCancel.Get(); }
    void NoteStartBox(ServerId server, unsigned int stringId, unsigned long code) override {
        Hold hold(gLock);
        gStartBoxes[server == ServerId::MySQL ? 1 : 0] = {gFinishedSerial + 1, stringId, code};
    }
};

DWORD WINAPI RunWorker(void*) {
    QueueHost host;
    for (;;) {
        AutoHeapMemory<QueuedCommand> command;
        {
            Hold hold(gLock);
            if (gQuit && gQueued == 0) break;
            if (gQueued > 0) {
                command.Reset(gQueue[0].Release());
                for (size_t i = 1; i < gQueued; i++) gQueue[i - 1].Reset(gQueue[i].Release());
                gQueued--;
                gRunning = true;
                gCurrent = command.Get()->What;
                gBusyText = 0;
            }
        }
        if (!command.IsValid()) {
            WaitForSingleObject(gWork.Get(), INFINITE);
            continue;
        }
        // Taken anew for each command: an in-process test plays the worker between commands.
        TakeThreadRole(ThreadRole::Worker);
        RunCommandSteps(command.Get()->What, command.Get()->Settings, host);
        const Command done = command.Get()->What;
        command.Reset();
        {
            Hold hold(gLock);
            gRunning = false;
            gBusyText = 0;
            gFinishedSerial++;
            if (gQueued == 0) SetEvent(gIdle.Get());
        }
        PostToWindow(WorkerEvent::CommandDone, static_cast<LPARAM>(done));
    }
    {
        Hold hold(gLock);
        SetEvent(gIdle.Get());
    }
    DropThreadRole(ThreadRole::Worker);
    return 0;
}

}  // namespace

bool StartCommandWorker(HWND window, UINT message) {
    if (gReady) return true;
    gWindow = window;
    gMessage = message;
    gWork.Reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    gIdle.Reset(CreateEventW(nullptr, TRUE, TRUE, nullptr));
    gCancel.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!gWork.IsValid() || !gIdle.IsValid() || !gCancel.IsValid()) return false;
    if (!ReadyBoxes(window, message, static_cast<WPARAM>(WorkerEvent::Box), gCancel.Get())) return false;
    {
        Hold hold(gLock);
        gQuit = false;
        gExiting = false;
        gRunning = false;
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
    EndBoxes();
    gWork.Reset();
    gIdle.Reset();
    gCancel.Reset();
    gWindow = nullptr;
    gReady = false;
}

bool QueueCommand(Command command, const SettingsRecord& settings) {
    ExpectThread(ThreadRole::Window);
    if (!gReady) return false;
    // The thread's start costs a start-up that runs no command (no auto-run) its memory for
    // nothing (under Wine a megabyte of stack, whatever its reservation); the first command pays
    // it instead. An auto-run with neither server to run has no step: it is done at once.
    if (!gThread.IsValid() && command == Command::AutoRun && !settings.AutoRunApache && !settings.AutoRunMySQL) {
        {
            Hold hold(gLock);
            gFinishedSerial = ++gQueuedSerial;
        }
        PostToWindow(WorkerEvent::CommandDone, static_cast<LPARAM>(command));
        return true;
    }
    if (!gThread.IsValid()) {
        gThread.Reset(
            CreateThread(nullptr, kWorkerStackSize, RunWorker, nullptr, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
        if (!gThread.IsValid()) return false;
    }
    AutoHeapMemory<QueuedCommand> entry(AllocateFromHeap<QueuedCommand>(1));
    if (!entry.IsValid()) return false;
    entry.Get()->What = command;
    entry.Get()->Settings = settings;
    {
        Hold hold(gLock);
        if (gQuit || gQueued == kQueueCapacity) return false;
        gQueue[gQueued++].Reset(entry.Release());
        gQueuedSerial++;
        ResetEvent(gIdle.Get());
    }
    SetEvent(gWork.Get());
    return true;
}

void DropQueuedCommands() {
    ExpectThread(ThreadRole::Window);
    Hold hold(gLock);
    for (size_t i = 0; i < gQueued; i++) gQueue[i].Reset();
    // The serials of the dropped ones go to the commands queued after them.
    gQueuedSerial -= static_cast<unsigned long>(gQueued);
    gQueued = 0;
    if (!gRunning && gIdle.IsValid()) SetEvent(gIdle.Get());
}

unsigned long LastQueuedCommand() {
    ExpectThread(ThreadRole::Window);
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
    ExpectThread(ThreadRole::Window);
    Hold hold(gLock);
    gExiting = true;
}

void BeginSessionEnd() {
    ExpectThread(ThreadRole::Window);
    SetExiting();
    if (gCancel.IsValid()) SetEvent(gCancel.Get());
    CloseShownBox();
}

WorkerActivity CurrentActivity() {
    ExpectThread(ThreadRole::Window);
    WorkerActivity activity = {};
    Hold hold(gLock);
    activity.Busy = gRunning || gQueued > 0;
    activity.BusyText = gBusyText;
    activity.Exiting = gExiting;
    if (gRunning) ServersOf(gCurrent, &activity.Apache, &activity.MySQL);
    for (size_t i = 0; i < gQueued; i++) ServersOf(gQueue[i].Get()->What, &activity.Apache, &activity.MySQL);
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
