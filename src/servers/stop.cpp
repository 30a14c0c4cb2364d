// Server::Signal, Server::FinishStop and Server::Stop: the stop of a server, its shutdown event,
// the wait for its clean shutdown, and the kill scan.
#include "servers/server.h"

#include "config/settings.h"
#include "platform/failure.h"
#include "platform/owners.h"
#include "platform/text.h"
#include "platform/thread_check.h"
#include "platform/win.h"
#include "processes/process_scan.h"
#include "servers/readiness_rules.h"
#include "servers/shutdown_event.h"

namespace {

// A server that is still starting creates its event late: a stop looks again this often until
// the event is there, for as long as StopEventLookMs says.
const DWORD kEventRetryMs = 100;
// Once told, a server may take this long, counted from its event, to end by itself before
// anything is ended by force. Apache bounds its own shutdown: its parent waits up to 30 s for a
// child still serving a request, then ends it, removes its pid file and exits cleanly, so it gets
// 30 s and a margin for that exit. A database ended by force must recover at its next start
// (InnoDB) or has its tables marked as crashed (MyISAM), and a clean InnoDB shutdown can take 20 s.
const DWORD kCleanShutdownMs = 35000;

// Opening a process found running from the server's path: waiting, and reading its path.
constexpr DWORD kOwnAccess = SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION;

// Whether the process under this id still runs from the stored path. Only a path that can be
// read and plainly differs says no: an unreadable path gives the benefit of the doubt.
bool RunsFrom(DWORD processId, const wchar_t* storedPath) {
    if (TextLength(storedPath, kTextCapacity) == 0) return false;
    wchar_t path[kTextCapacity] = {};
    if (GetProcessImagePath(processId, path) != NO_ERROR) return true;
    return MatchesServerPath(storedPath, path);
}

}  // namespace

unsigned long Server::Signal(const SettingsRecord& settings, ServerStop* stop) {
    ExpectThread(ThreadRole::Worker);
    stop->Told = false;
    stop->Began = GetTickCount();
    stop->ToldAt = 0;
    DWORD processId = 0;
    DWORD former = 0;
    DWORD eventLookMs = kStopEventLookMs;
    {
        // An end that the program asks for is no news.
        Hold hold(lock_);
        watch_.Stop();
        reader_.Stop();
        if (process_.IsValid() && WaitForSingleObject(process_.Get(), 0) == WAIT_TIMEOUT) {
            processId = processId_;
            // A server of ours still starting (its configuration, MySQL's crash recovery) creates
            // its event only at the end: ended by force meanwhile, it would have to start over.
            const bool startingLaunch = launched_ && state_ == ServerState::Starting;
            eventLookMs = StopEventLookMs(startingLaunch, GetTickCount() - launchedAt_, stop->SessionEnd,
                                          stop->SessionUsedMs);
            state_ = ServerState::Stopping;
        } else {
            former = processId_;
            ReleaseLocked();
        }
    }
    if (processId == 0) {
        // None of its own runs: the root process of one that runs from the configured path, but
        // never a child that the ended process left behind (the kill scan ends that).
        const wchar_t* path = ConfiguredPath(settings, id_);
        const DWORD root = FindServerRoot(path, former);
        if (root == 0) return NO_ERROR;
        AutoHandle process(OpenProcess(kOwnAccess, FALSE, root));
        if (!process.IsValid() || WaitForSingleObject(process.Get(), 0) != WAIT_TIMEOUT || !RunsFrom(root, path))
            return NO_ERROR;
        Hold hold(lock_);
        ReleaseLocked();
        process_.Reset(process.Release());
        processId_ = root;
        CopyText(path_, CountOf(path_), path);
        state_ = ServerState::Stopping;
        processId = root;
    }
    // Only the worker closes process_: it is waited on here without the lock.
    HANDLE process = process_.Get();
    bool sessionBound = stop->SessionEnd;
    for (;;) {
        const DWORD failure = SetShutdownEvent(id_, processId);
        if (failure == NO_ERROR) {
            stop->Told = true;
            stop->ToldAt = GetTickCount();
            return NO_ERROR;
        }
        const DWORD elapsed = GetTickCount() - stop->Began;
        // The session ends while this stop waits for a server still starting: from here on the
        // wait keeps within the session's bound.
        if (!sessionBound && stop->SessionEnds && WaitForSingleObject(stop->SessionEnds, 0) == WAIT_OBJECT_0) {
            sessionBound = true;
            // Never under the 5 s of any stop: elapsed and the whole budget are more than those.
            const DWORD bound = elapsed + kSessionStopsBudgetMs;
            if (bound < eventLookMs) eventLookMs = bound;
        }
        if (elapsed >= eventLookMs) return failure;
        const DWORD rest = eventLookMs - elapsed;
        // A server that ends while it starts leaves nothing to tell.
        if (WaitForSingleObject(process, rest < kEventRetryMs ? rest : kEventRetryMs) != WAIT_TIMEOUT)
            return NO_ERROR;
    }
}

unsigned long Server::FinishStop(const SettingsRecord& settings, ServerStop* stop) {
    ExpectThread(ThreadRole::Worker);
    if (process_.IsValid() && stop->Told) {
        const DWORD sinceTold = GetTickCount() - stop->ToldAt;
        WaitForSingleObject(process_.Get(), sinceTold < kCleanShutdownMs ? kCleanShutdownMs - sinceTold : 0);
    }
    wchar_t path[kTextCapacity];
    {
        Hold hold(lock_);
        CopyText(path, CountOf(path), process_.IsValid() && path_[0] != 0 ? path_ : ConfiguredPath(settings, id_));
        ReleaseLocked();
    }
    return EndProcessesOf(path);
}

unsigned long Server::Stop(const SettingsRecord& settings) {
    ExpectThread(ThreadRole::Worker);
    ServerStop stop;
    const unsigned long signalFailure = Signal(settings, &stop);
    // The finish runs after a failed signal too: what still runs is ended by force.
    const unsigned long finishFailure = FinishStop(settings, &stop);
    return signalFailure != NO_ERROR ? signalFailure : finishFailure;
}
