// A command's steps: which servers each command starts, stops, takes over or ends, in which
// order, and what each step does (its busy tip, its notice, its box). The worker's thread's.
#pragma once

#include "config/settings.h"
#include "platform/win.h"
#include "shell/commands/command_queue.h"

// What the steps need from the queue that runs them.
class StepHost {
public:
    // False once the program exits, the session ends or the worker is to end: nothing more is
    // started.
    virtual bool StartsAllowed() = 0;
    // A step begins, with this busy tip.
    virtual void BeginStep(unsigned int busyText) = 0;
    // Posts an event to the window; false when the post failed (a record in data is then still
    // the caller's).
    virtual bool Post(WorkerEvent event, LPARAM data) = 0;
    // The manual-reset event set when the session ends or the worker is to end: it cuts a start
    // short.
    virtual HANDLE Cancel() = 0;
    // A start of the server failed with this box (string id and code), which is about to be
    // asked for.
    virtual void NoteStartBox(ServerId server, unsigned int stringId, unsigned long code) = 0;

protected:
    ~StepHost() = default;
};

// Runs the steps of command with its copy of the settings.
void RunCommandSteps(Command command, const SettingsRecord& settings, StepHost& host);

// Sets *apache and *mysql for the servers that command touches (leaves the others as they are):
// a command that touches a server collides with every other command that touches it.
void ServersOf(Command command, bool* apache, bool* mysql);
