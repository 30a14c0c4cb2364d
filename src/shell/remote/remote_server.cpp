#include "shell/remote/remote_server.h"

#include "config/settings.h"
#include "platform/module.h"
#include "platform/on_demand.h"
#include "platform/owners.h"
#include "platform/text.h"
#include "platform/thread_check.h"
#include "resource.h"
#include "servers/server.h"
#include "shell/app/main_window.h"
#include "shell/commands/command_queue.h"
#include "shell/notices/error_box.h"
#include "shell/remote/remote_channel.h"
#include "shell/remote/remote_rules.h"
#include "shell/remote/remote_status.h"
#include "shell/notices/notice_rules.h"
#include "shell/tray/tray_icon.h"
#include "shell/tray/tray_rules.h"

namespace {

// A caller at a time per slot; more callers at once wait for a slot (their connect is retried).
constexpr size_t kSlots = 8;
// A start is answered once its servers are ready or have failed, looked at this often, for at
// most this long.
constexpr UINT kReadyLookMs = 100;
constexpr DWORD kReadyLimitMs = 60000;
// A server that ended during its start: its notice (with the reason) comes once its output has
// been read; the answer waits this long for it.
constexpr DWORD kReasonGraceMs = 3000;

constexpr DWORD kSddlRevision = 1;
// A closed pipe completes its cancelled I/O at once; it is looked at this many times, 1 ms apart.
constexpr int kCloseLooks = 1000;  // SDDL_REVISION_1

enum class Stage { Free, Listening, Reading, Running, Answered };

struct Slot {
    Stage What;
    HANDLE Pipe;  // INVALID_HANDLE_VALUE when free
    unsigned long Serial;  // the command's serial
    unsigned long Stamp;  // reasons noted after this are its own
    DWORD DoneAt;
    DWORD EndedAt[2];  // when each server was first seen ended without a reason; 0: not yet
    OVERLAPPED Io;
    OVERLAPPED WriteIo;
    RemoteRequest Request;
    RemoteAnswer Answer;
    bool Pending;  // Io (a connect or a read) was begun and its end not yet taken
    bool Done;  // its command has finished; now the servers' readiness is waited for
    unsigned char Drain[4];
};

struct Reason {
    unsigned long Stamp;
    wchar_t Text[kRemoteTextCapacity];
};

HWND gWindow = nullptr;
// Manual-reset, the event of every slot's I/O: the message loop waits on it beside the messages
// (RemoteChannelEvent), so that no thread waits while no caller comes.
AutoHandle gEvent;
wchar_t gPipeName[kTextCapacity] = {};
bool gFirstMade = false;  // the first instance was made: from then on the name is ours
Slot gSlots[kSlots] = {};
unsigned long gStamp = 0;
Reason gReasons[2] = {};
UINT_PTR gReadyTimer = 0;

int IndexOf(ServerId id) {
    return id == ServerId::MySQL ? 1 : 0;
}

bool IsPending(const OVERLAPPED& io) {
    return io.Internal == static_cast<ULONG_PTR>(STATUS_PENDING);
}

// Every begun I/O resets the shared event: one that another slot's I/O had set just before would
// be lost, so the event is set again while a slot's I/O has ended and is not yet taken.
void KeepSignal() {
    for (const Slot& slot : gSlots) {
        if (slot.What != Stage::Free && slot.Pending && !IsPending(slot.Io)) {
            SetEvent(gEvent.Get());
            return;
        }
    }
}

void CloseSlot(Slot& slot) {
    if (slot.Pipe != INVALID_HANDLE_VALUE) {
        // The kernel writes into the slot's OVERLAPPED until a cancelled call has completed; closing
        // the pipe completes whatever a cancel did not, so the wait is bounded.
        CancelIo(slot.Pipe);
        DisconnectNamedPipe(slot.Pipe);
        CloseHandle(slot.Pipe);
        // The shared event says nothing about this slot's I/O: its own status is looked at.
        for (int i = 0; i < kCloseLooks && (IsPending(slot.Io) || IsPending(slot.WriteIo)); i++) Sleep(1);
    }
    ZeroMemory(&slot, sizeof(slot));
    slot.Pipe = INVALID_HANDLE_VALUE;
    slot.What = Stage::Free;
}

// The pipe's security: only this user may open it. Without an explicit DACL a pipe's default one
// also gives Everyone read access. A process of a lower integrity level (a sandboxed browser
// under the same user) cannot write to it either: an object without a label of its own counts
// as medium with no-write-up, so such a process cannot open it for writing. The rest of the
// system, other users and other sessions never see it: its name holds the session and the SID,
// and remote clients are rejected.
bool MakeSecurity(SECURITY_ATTRIBUTES* attributes, AutoLocalMemory<void>* descriptor) {
    wchar_t sid[kShortTextCapacity];
    if (!ProcessUserSid(GetCurrentProcess(), sid, CountOf(sid))) return false;
    wchar_t text[kTextCapacity] = L"D:P(A;;GA;;;";  // protected: nothing inherited
    if (!AppendText(text, CountOf(text), sid) || !AppendText(text, CountOf(text), L")")) return false;
    PSECURITY_DESCRIPTOR made = nullptr;
    if (!OnDemand::ConvertStringSecurityDescriptorToSecurityDescriptorW(text, kSddlRevision, &made, nullptr))
        return false;
    descriptor->Reset(made);
    attributes->nLength = sizeof(*attributes);
    attributes->lpSecurityDescriptor = made;
    attributes->bInheritHandle = FALSE;
    return true;
}

// Opens a new instance of the pipe on a free slot and waits for a caller there.
void Listen() {
    for (const Slot& slot : gSlots) {
        if (slot.What == Stage::Listening) return;
    }
    size_t index = kSlots;
    for (size_t i = 0; i < kSlots; i++) {
        if (gSlots[i].What == Stage::Free) {
            index = i;
            break;
        }
    }
    if (index == kSlots) return;  // all busy: the next one that ends listens again
    Slot& slot = gSlots[index];
    SECURITY_ATTRIBUTES attributes = {};
    AutoLocalMemory<void> descriptor;
    if (!MakeSecurity(&attributes, &descriptor)) return;
    // While no instance of ours is open the name is free: the one made then must be the first, so
    // that a pipe of that name made before it (squatting) fails it instead of being joined.
    bool open = false;
    for (const Slot& other : gSlots) open = open || other.What != Stage::Free;
    const DWORD first = open ? 0 : FILE_FLAG_FIRST_PIPE_INSTANCE;
    slot.Pipe = CreateNamedPipeW(gPipeName, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | first,
                                 PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                 PIPE_UNLIMITED_INSTANCES, sizeof(RemoteAnswer), sizeof(RemoteRequest), 0, &attributes);
    if (slot.Pipe == INVALID_HANDLE_VALUE) return;
    gFirstMade = true;
    slot.What = Stage::Listening;
    slot.Io.hEvent = gEvent.Get();
    slot.WriteIo.hEvent = gEvent.Get();
    slot.Pending = true;
    if (!ConnectNamedPipe(slot.Pipe, &slot.Io)) {
        const DWORD error = GetLastError();
        // Connected between the creation and this call: as if the wait had ended.
        if (error == ERROR_PIPE_CONNECTED) {
            slot.Io.Internal = 0;
        } else if (error != ERROR_IO_PENDING) {
            CloseSlot(slot);
            return;
        }
    }
    KeepSignal();
}

// Reads into buffer as the slot's one I/O, watched.
bool ReadIntoSlot(size_t index, void* buffer, DWORD size) {
    Slot& slot = gSlots[index];
    slot.Pending = true;
    if (!ReadFile(slot.Pipe, buffer, size, nullptr, &slot.Io)) {
        const DWORD error = GetLastError();
        if (error != ERROR_IO_PENDING && error != ERROR_MORE_DATA) {
            slot.Pending = false;
            return false;
        }
    }
    KeepSignal();
    return true;
}

// Sends the answer, then waits for the caller to close its end (its read has taken the answer).
void Answer(size_t index, int exitCode) {
    Slot& slot = gSlots[index];
    slot.Answer.Size = sizeof(RemoteAnswer);
    slot.Answer.Version = kRemoteVersion;
    slot.Answer.ExitCode = static_cast<uint32_t>(exitCode);
    slot.Answer.Text[kRemoteTextCapacity - 1] = 0;
    slot.What = Stage::Answered;
    // One message that fits the pipe's buffer: done at once, or while the caller reads.
    if (!WriteFile(slot.Pipe, &slot.Answer, sizeof(slot.Answer), nullptr, &slot.WriteIo) &&
        GetLastError() != ERROR_IO_PENDING) {
        CloseSlot(slot);
        Listen();
        return;
    }
    if (!ReadIntoSlot(index, slot.Drain, sizeof(slot.Drain))) {
        CloseSlot(slot);
        Listen();
    }
}

Command CommandFor(const RemoteRequest& request) {
    const bool both = request.Servers == kRemoteBoth;
    const bool apache = request.Servers == kRemoteApache;
    switch (request.Verb) {
    case RemoteStart:
        return both ? Command::EnsureStart : apache ? Command::EnsureStartApache : Command::EnsureStartMySQL;
    case RemoteStop:
        return both ? Command::Stop : apache ? Command::StopApache : Command::StopMySQL;
    default:
        return both ? Command::Restart : apache ? Command::RestartApache : Command::RestartMySQL;
    }
}

bool Asks(const Slot& slot, ServerId id) {
    return (slot.Request.Servers & (id == ServerId::Apache ? kRemoteApache : kRemoteMySQL)) != 0;
}

// Why the server's start failed, as its notice or its box said it; empty when nothing said.
void FailureOf(const Slot& slot, ServerId id, wchar_t* line, size_t capacity) {
    line[0] = 0;
    const Reason& reason = gReasons[IndexOf(id)];
    if (reason.Stamp > slot.Stamp) {
        NoticeLineOf(line, capacity, reason.Text, ServerName(id));
        if (line[0]) return;
    }
    unsigned int stringId = 0;
    unsigned long code = 0;
    if (StartBoxOf(slot.Serial, id, &stringId, &code)) {
        wchar_t text[kErrorTextCapacity];
        ComposeErrorBox(stringId, code, text);
        FlattenLines(line, capacity, text);
    }
}

// For a stop: whether every server asked has stopped. For a start or restart: whether each is
// ready or has failed, and then with what. Gives false while the answer must wait.
bool TryAnswerCommand(size_t index, bool timedOut) {
    Slot& slot = gSlots[index];
    wchar_t* text = slot.Answer.Text;
    text[0] = 0;
    bool failed = false;
    const ServerId ids[] = {ServerId::Apache, ServerId::MySQL};
    if (slot.Request.Verb == RemoteStop) {
        Answer(index, ComposeStopResult(Settings, slot.Request.Servers, text, kRemoteTextCapacity));
        return true;
    }
    size_t considered = 0;
    for (ServerId id : ids) {
        if (!Asks(slot, id)) continue;
        if (!IsConfigured(Settings, id)) {
            if (slot.Request.Servers != kRemoteBoth) {
                AppendServerText(IDS_REMOTE_NOT_SET, id, text, kRemoteTextCapacity);
                failed = true;
            }
            continue;
        }
        considered++;
        const Server& server = ServerOf(id);
        if (server.IsRunning()) {
            // Ready as the tray shows it: its event is there and it listens on its ports.
            if (!server.IsStarting()) continue;
            if (!timedOut) return false;
            AppendServerText(IDS_REMOTE_NOT_READY, id, text, kRemoteTextCapacity);
            failed = true;
            continue;
        }
        wchar_t line[kRemoteTextCapacity];
        FailureOf(slot, id, line, CountOf(line));
        if (!line[0]) {
            // Ended: its notice may still come.
            DWORD& ended = slot.EndedAt[IndexOf(id)];
            if (ended == 0) ended = GetTickCount() | 1;
            if (!timedOut && GetTickCount() - ended < kReasonGraceMs) return false;
            AppendServerText(IDS_REMOTE_NOT_STARTED, id, text, kRemoteTextCapacity);
        } else {
            AppendRemoteLine(text, kRemoteTextCapacity, line);
        }
        failed = true;
    }
    if (considered == 0 && slot.Request.Servers == kRemoteBoth) {
        AppendServerText(IDS_REMOTE_NOT_SET, ServerId::Apache, text, kRemoteTextCapacity);
        AppendServerText(IDS_REMOTE_NOT_SET, ServerId::MySQL, text, kRemoteTextCapacity);
        failed = true;
    }
    if (!failed) ComposeStatus(Settings, slot.Request.Servers, text, kRemoteTextCapacity);
    Answer(index, failed ? kRemoteFailed : kRemoteHolds);
    return true;
}

void CALLBACK OnReadyLook(HWND, UINT, UINT_PTR, DWORD);

// Looks at every caller whose command has finished; keeps looking while one waits for its servers.
void LookAtCommands() {
    const unsigned long finished = LastFinishedCommand();
    bool waiting = false;
    for (size_t i = 0; i < kSlots; i++) {
        Slot& slot = gSlots[i];
        if (slot.What != Stage::Running) continue;
        if (!slot.Done) {
            if (finished < slot.Serial) continue;
            slot.Done = true;
            slot.DoneAt = GetTickCount();
        }
        if (!TryAnswerCommand(i, GetTickCount() - slot.DoneAt >= kReadyLimitMs)) waiting = true;
    }
    if (waiting && !gReadyTimer) gReadyTimer = SetTimer(nullptr, 0, kReadyLookMs, OnReadyLook);
    if (!waiting && gReadyTimer) {
        KillTimer(nullptr, gReadyTimer);
        gReadyTimer = 0;
    }
}

// A thread timer: it runs in whatever message loop the window's thread is in (a menu's, a
// dialog's), and only while a caller waits for a server to get ready.
void CALLBACK OnReadyLook(HWND, UINT, UINT_PTR, DWORD) {
    LookAtCommands();
}

void TakeRequest(size_t index) {
    Slot& slot = gSlots[index];
    const RemoteRequest& request = slot.Request;
    slot.Answer.Text[0] = 0;
    if (request.Verb == RemoteStatus) {
        const int code = ComposeStatus(Settings, request.Servers, slot.Answer.Text, kRemoteTextCapacity);
        Answer(index, code);
        return;
    }
    if (request.Verb == RemoteExit) {
        // The menu's exit: the caller waits for the process to end.
        PostMessageW(gWindow, WM_CLOSE, 0, 0);
        Answer(index, kRemoteHolds);
        return;
    }
    slot.Stamp = gStamp;
    if (CurrentActivity().Exiting || !QueueCommand(CommandFor(request), Settings)) {
        AppendNoAnswer(ERROR_BUSY, slot.Answer.Text, kRemoteTextCapacity);
        Answer(index, kRemoteFailed);
        return;
    }
    slot.Serial = LastQueuedCommand();
    if (request.NoWait) {
        Answer(index, kRemoteHolds);
        return;
    }
    slot.What = Stage::Running;
    slot.Done = false;
}

// The slot's connect or read has ended: the next step of its caller.
void TakeSlotIo(size_t slotIndex) {
    Slot& slot = gSlots[slotIndex];
    slot.Pending = false;
    DWORD bytes = 0;
    const BOOL done = GetOverlappedResult(slot.Pipe, &slot.Io, &bytes, FALSE);
    const DWORD error = done ? 0 : GetLastError();
    switch (slot.What) {
    case Stage::Listening:
        if (!done && error != ERROR_PIPE_CONNECTED) {
            CloseSlot(slot);
        } else {
            slot.What = Stage::Reading;
            ZeroMemory(&slot.Request, sizeof(slot.Request));
            if (!ReadIntoSlot(slotIndex, &slot.Request, sizeof(slot.Request))) CloseSlot(slot);
        }
        Listen();
        return;
    case Stage::Reading:
        // A message of another size (ERROR_MORE_DATA, or short) is no request.
        if (!done || !IsValidRemoteRequest(slot.Request, bytes)) {
            CloseSlot(slot);
            Listen();
            return;
        }
        TakeRequest(slotIndex);
        return;
    case Stage::Answered:
    default:
        // The caller has closed its end (or sent what it must not): this instance is done.
        CloseSlot(slot);
        Listen();
        return;
    }
}

}  // namespace

bool StartRemoteChannel(HWND window) {
    gWindow = window;
    gEvent.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!gEvent.IsValid()) return false;
    for (Slot& slot : gSlots) {
        ZeroMemory(&slot, sizeof(slot));
        slot.Pipe = INVALID_HANDLE_VALUE;
    }
    gFirstMade = false;
    if (!RemotePipeName(gPipeName, CountOf(gPipeName))) return false;
    Listen();
    return gFirstMade;
}

void StopRemoteChannel() {
    if (gReadyTimer) KillTimer(nullptr, gReadyTimer);
    gReadyTimer = 0;
    for (Slot& slot : gSlots) {
        if (slot.What != Stage::Free) CloseSlot(slot);
    }
    gEvent.Reset();
    gWindow = nullptr;
}

HANDLE RemoteChannelEvent() {
    return gEvent.Get();
}

void OnRemoteSignal() {
    ExpectThread(ThreadRole::Window);
    if (!gEvent.IsValid()) return;
    // Reset before the slots are looked at: an I/O that ends after its look sets it again.
    ResetEvent(gEvent.Get());
    for (size_t i = 0; i < kSlots; i++) {
        if (gSlots[i].What != Stage::Free && gSlots[i].Pending && !IsPending(gSlots[i].Io)) TakeSlotIo(i);
    }
    KeepSignal();
}

void OnRemoteCommandDone() {
    LookAtCommands();
}

void NoteRemoteNotice(ServerId server, unsigned long noticesBefore) {
    if (AppTrayIcon().ShownNoticeCount() == noticesBefore) return;
    Reason& reason = gReasons[IndexOf(server)];
    reason.Stamp = ++gStamp;
    CopyText(reason.Text, CountOf(reason.Text), AppTrayIcon().ShownNotice());
    // A caller waiting for this server's start may now be answered.
    LookAtCommands();
}
