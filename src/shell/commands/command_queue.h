// The worker thread and its command queue. Every command that waits for a server (the starts,
// stops and restarts, each server alone, the forced termination, the auto-run at start-up and
// the stops at exit and at session end) runs here, one at a time, in the order queued, so that
// the window's thread never waits for a server. The worker shows nothing: it posts to the window
// what the window is to show (the busy state, a template's notice, the end of a command), and a
// box that a command needs goes through the box rendezvous (box_rendezvous.h).
//
// Threads: StartCommandWorker, StopCommandWorker, QueueCommand, DropQueuedCommands,
// CurrentActivity, BeginSessionEnd, SetExiting and WaitForCommandsDone are the window's
// thread's; the queue is guarded by one lock. Each queued command carries its own copy of the
// settings, so the worker never reads the window's Settings.
#pragma once

#include "config/server_id.h"
#include "config/settings.h"
#include "platform/win.h"
#include "ports/port_holder.h"

enum class Command {
    Start,  // 启动ZRB: Apache, then MySQL
    Stop,
    Restart,  // both stops, then both starts
    StartApache,
    StopApache,
    StartMySQL,
    StopMySQL,
    ForceEnd,  // after the confirmation, every process that looks like a server
    AutoRun,  // at start-up: each server whose auto-run is set, taken over when it already runs
    Exit,  // the stops at exit
    SessionEnd,  // the stops at the end of the session
    // A script's start (the remote control): each server that does not run yet is taken over
    // when it runs from its path, else started, so that a start asked twice never launches a
    // second copy; and a restart of one server.
    EnsureStart,
    EnsureStartApache,
    EnsureStartMySQL,
    RestartApache,
    RestartMySQL,
};

// What the worker posts to the window (the message given to StartCommandWorker): wParam one of
// these, lParam as noted. A record in lParam is a block of AllocateFromHeap that the window takes
// over (AutoHeapMemory) and frees; when the post fails, the worker frees it.
enum class WorkerEvent {
    Busy,  // a step begins: lParam the string id of its busy tip
    TemplateSkipped,  // a start skipped a template (once per command): lParam a TemplateSkip record
    PortHeld,  // a start was skipped for a port another program holds: lParam a PortHeldRecord
    Box,  // a box waits to be shown: ShowPendingBox (box_rendezvous.h)
    CommandDone,  // lParam the Command that has finished
};

// The record of WorkerEvent::PortHeld.
struct PortHeldRecord {
    ServerId Server;
    PortConflict Conflict;  // who holds the port
};

// Readies the worker (its thread starts with the first command); its events go to window as
// message. Gives false when it could not be readied.
bool StartCommandWorker(HWND window, UINT message);
// Ends the worker: queued commands are dropped, a waiting box is answered as closed (and one on
// screen goes), starts are cut short, and the running command and the box's thread are waited
// for.
void StopCommandWorker();

// Queues a command with a copy of settings, starting the worker's thread for the first one.
// Gives false when the worker is not readied or its thread cannot start.
bool QueueCommand(Command command, const SettingsRecord& settings);
// Drops the commands that have not begun.
void DropQueuedCommands();
// The window's thread: every command queued and not dropped gets the next serial, in the order
// in which they finish. LastQueuedCommand is the serial of the last one queued; a command has
// finished once LastFinishedCommand (any thread) has reached its serial, before its CommandDone.
unsigned long LastQueuedCommand();
unsigned long LastFinishedCommand();
// Any thread: the error box that the command of this serial showed for a start of the server
// (its string id and code). Gives false, touching neither, when it showed none.
bool StartBoxOf(unsigned long serial, ServerId server, unsigned int* stringId, unsigned long* code);

// From now on the commands start nothing: at exit, what runs is stopped and nothing started.
void SetExiting();
// The session ends: as SetExiting, and a box that a command waits for is answered as closed at
// once and goes from the screen (no one is there to answer it), and a start not yet launched is
// cut short.
void BeginSessionEnd();

// What the worker is doing, for the menu and the icon.
struct WorkerActivity {
    bool Busy;  // a command runs or is queued
    unsigned int BusyText;  // the busy tip of the step under way (0: none yet)
    bool Apache;  // a running or queued command touches Apache
    bool MySQL;
    bool Exiting;
};
WorkerActivity CurrentActivity();

// Waits until no command runs or is queued, handling the messages sent to this thread meanwhile
// (other programs' broadcasts) but no posted one. Gives false when the time ran out.
bool WaitForCommandsDone(DWORD timeoutMs);
