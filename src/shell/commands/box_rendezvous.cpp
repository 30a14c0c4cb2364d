#include "shell/commands/box_rendezvous.h"

#include "platform/lock.h"
#include "platform/module.h"
#include "platform/owners.h"
#include "platform/text.h"
#include "platform/texts.h"
#include "platform/thread_check.h"
#include "resource.h"
#include "shell/notices/error_box.h"

namespace {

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

constexpr DWORD kBoxStackSize = 256 * 1024;

CriticalSection gLock;  // guards gBox, gLastBox and gBoxOwner
PendingBox gBox = {};
long gLastBox = 0;
HWND gBoxOwner = nullptr;  // the hidden owner of the box on screen, on its thread; null when none

HWND gWindow = nullptr;
UINT gMessage = 0;
WPARAM gEvent = 0;
HANDLE gCancel = nullptr;  // the queue's: set when the session ends or the worker is to end
AutoHandle gAnswered;  // auto-reset: the box's thread has answered the pending box
AutoHandle gBoxThread;  // the window's thread's: the last box's thread, which ends with its answer

// The box's thread: a hidden owner of its own, the box, the answer. The box's modal loop runs
// here and nowhere else, so it is never nested in another (the options dialog's, a menu's) that
// it would have to wait for, nor another in it.
DWORD WINAPI RunBox(void* param) {
    const AutoHeapMemory<PendingBox> taken(static_cast<PendingBox*>(param));
    const PendingBox box = *taken.Get();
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
    if (WaitForSingleObject(gCancel, 0) != WAIT_OBJECT_0) {
        // Not the foreground's thread: without it the box would open behind the window in front
        // (the options dialog, say).
        if (box.Kind == BoxKind::Confirm) {
            wchar_t text[kTextCapacity] = {};
            LoadText(box.StringId, text, CountOf(text));
            wchar_t caption[kShortTextCapacity] = {};
            LoadText(IDS_CAPTION_CONFIRM, caption, CountOf(caption));
            answer = MessageBoxW(owner, text, caption, MB_YESNO | MB_SETFOREGROUND);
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

}  // namespace

bool ReadyBoxes(HWND window, UINT message, WPARAM event, HANDLE cancel) {
    gAnswered.Reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!gAnswered.IsValid()) return false;
    Hold hold(gLock);
    gWindow = window;
    gMessage = message;
    gEvent = event;
    gCancel = cancel;
    gBox = PendingBox();
    return true;
}

void EndBoxes() {
    if (gBoxThread.IsValid()) {
        // A box shown now waits for nobody: it goes, and its thread with it.
        CloseShownBox();
        WaitForSingleObject(gBoxThread.Get(), INFINITE);
        gBoxThread.Reset();
    }
    Hold hold(gLock);
    gAnswered.Reset();
    gWindow = nullptr;
    gCancel = nullptr;
}

int AskBox(BoxKind kind, unsigned int stringId, unsigned long code) {
    const int closed = kind == BoxKind::Confirm ? IDNO : IDOK;
    if (WaitForSingleObject(gCancel, 0) == WAIT_OBJECT_0) return closed;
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
    if (PostMessageW(gWindow, gMessage, gEvent, 0)) {
        HANDLE handles[] = {gAnswered.Get(), gCancel};
        WaitForMultipleObjects(2, handles, FALSE, INFINITE);
    }
    Hold hold(gLock);
    if (gBox.Answered) answer = gBox.Answer;
    gBox.Waiting = false;
    return answer;
}

void CloseShownBox() {
    Hold hold(gLock);
    if (gBoxOwner) PostMessageW(gBoxOwner, WM_CLOSE, 0, 0);
}

void ShowPendingBox() {
    ExpectThread(ThreadRole::Window);
    AutoHeapMemory<PendingBox> box(AllocateFromHeap<PendingBox>(1));
    if (!box.IsValid()) return;
    {
        Hold hold(gLock);
        if (!gBox.Waiting || gBox.Shown) return;
        gBox.Shown = true;
        *box.Get() = gBox;
    }
    // The last box's thread has answered before this box was asked for; it only ends now.
    gBoxThread.Reset(
        CreateThread(nullptr, kBoxStackSize, RunBox, box.Get(), STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
    if (gBoxThread.IsValid()) {
        box.Release();  // the box's thread frees it
        return;
    }
    // No thread: the command goes on as if the box had been closed.
    Hold hold(gLock);
    if (gBox.Waiting && gAnswered.IsValid()) SetEvent(gAnswered.Get());
}

void RepostPendingBox() {
    ExpectThread(ThreadRole::Window);
    {
        Hold hold(gLock);
        if (!gBox.Waiting || gBox.Shown) return;
    }
    PostMessageW(gWindow, gMessage, gEvent, 0);
}
