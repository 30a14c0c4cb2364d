// Server's state and its questions (State, IsRunning, ProcessId, RunningPath), owning and adopting
// a process (Adopt, Forget, Unwatch, ForgetIfEnded), the end its watch reports (CollectEnd), the
// two owners, and the scans over both servers (ScanRunningServers, ForceEndServers).
#include "servers/server.h"

#include "platform/failure.h"
#include "platform/thread_check.h"
#include "processes/process_scan.h"
#include "servers/readiness.h"
#include "servers/readiness_rules.h"
#include "servers/shutdown_event.h"

namespace {

// A watched process: waiting needs SYNCHRONIZE; the exit code, times and path need the query.
constexpr DWORD kOwnAccess = SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION;

// How long a process that was just terminated may take to be seen as ended.
constexpr DWORD kTerminatedSettleMs = 2000;

Server gApache(ServerId::Apache);
Server gMySQL(ServerId::MySQL);

// 100 ns units between the process's creation and its end; 0 when the times cannot be read.
unsigned long long LifetimeOf(HANDLE process) {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
    ULARGE_INTEGER a, b;
    a.LowPart = created.dwLowDateTime;
    a.HighPart = created.dwHighDateTime;
    b.LowPart = exited.dwLowDateTime;
    b.HighPart = exited.dwHighDateTime;
    return b.QuadPart > a.QuadPart ? b.QuadPart - a.QuadPart : 0;
}

}  // namespace

Server& ServerOf(ServerId id) {
    return id == ServerId::MySQL ? gMySQL : gApache;
}

bool IsConfigured(const SettingsRecord& settings, ServerId id) {
    return (id == ServerId::MySQL ? settings.MySQLEnabled : settings.ApacheEnabled) != 0;
}

const wchar_t* ConfiguredPath(const SettingsRecord& settings, ServerId id) {
    return id == ServerId::MySQL ? settings.MySQLImagePath : settings.ApacheImagePath;
}

ServerState Server::State() const {
    Hold hold(lock_);
    return state_;
}

bool Server::IsRunning() const {
    Hold hold(lock_);
    return process_.IsValid() && WaitForSingleObject(process_.Get(), 0) == WAIT_TIMEOUT;
}

bool Server::StartingLocked() const {
    return state_ == ServerState::Starting && process_.IsValid() &&
           WaitForSingleObject(process_.Get(), 0) == WAIT_TIMEOUT;
}

bool Server::IsStarting() const {
    Hold hold(lock_);
    return StartingLocked();
}

bool Server::IsStartingLaunch() const {
    Hold hold(lock_);
    return launched_ && StartingLocked();
}

bool Server::TargetOfLook(LookTarget* target) const {
    Hold hold(lock_);
    if (!StartingLocked()) return false;
    target->ProcessId = processId_;
    target->SinceLaunchMs = GetTickCount() - launchedAt_;
    target->Noticed = noticed_;
    target->PortCount = portCount_;
    for (size_t i = 0; i < portCount_; i++) target->Ports[i] = ports_[i];
    CopyText(target->Path, CountOf(target->Path), path_);
    return true;
}

bool Server::MarkReady(unsigned long processId) {
    Hold hold(lock_);
    if (state_ != ServerState::Starting || processId_ != processId || !process_.IsValid()) return false;
    state_ = ServerState::Running;
    return true;
}

bool Server::MarkNoticed(unsigned long processId) {
    Hold hold(lock_);
    if (state_ != ServerState::Starting || processId_ != processId || !process_.IsValid()) return false;
    noticed_ = true;
    return true;
}

unsigned long Server::ProcessId() const {
    Hold hold(lock_);
    return process_.IsValid() ? processId_ : 0;
}

void Server::RunningPath(wchar_t* path) const {
    Hold hold(lock_);
    CopyText(path, kTextCapacity, process_.IsValid() ? path_ : L"");
}

void Server::ReleaseLocked() {
    watch_.Stop();
    reader_.Stop();
    process_.Reset();
    processId_ = 0;
    path_[0] = 0;
    launched_ = false;
    noticed_ = false;
    portCount_ = 0;
    state_ = ServerState::Stopped;
}

unsigned long Server::OwnLocked(HANDLE process, unsigned long processId, const wchar_t* path, bool launched) {
    ReleaseLocked();
    process_.Reset(process);
    processId_ = processId;
    CopyText(path_, CountOf(path_), path);
    launched_ = launched;
    launchedAt_ = GetTickCount();
    state_ = ServerState::Running;
    const unsigned long failure = watch_.Start(process_.Get(), static_cast<WPARAM>(id_));
    if (failure != NO_ERROR) ReleaseLocked();
    return failure;
}

unsigned long Server::Adopt(const SettingsRecord& settings, bool* adopted) {
    ExpectThread(ThreadRole::Worker);
    if (!IsConfigured(settings, id_)) {
        *adopted = false;
        return NO_ERROR;
    }
    const wchar_t* path = ConfiguredPath(settings, id_);
    const unsigned long root = FindServerRoot(path);
    if (root == 0) {
        *adopted = false;
        return NO_ERROR;
    }
    HANDLE process = OpenProcess(kOwnAccess, FALSE, root);
    if (!process) {
        const DWORD failure = LastFailure();
        // It may have ended between the walk and the open: then nothing runs after all.
        if (FindServerRoot(path) != root) {
            *adopted = false;
            return NO_ERROR;
        }
        return failure;
    }
    {
        Hold hold(lock_);
        const unsigned long failure = OwnLocked(process, root, path, false);
        // A server that runs but cannot be watched is left as it runs, as one that was never owned.
        if (failure != NO_ERROR) return failure;
        // Found with its event, it serves; found without, it is still starting (its configuration,
        // its recovery), and the look watches for the event. Its ports are not asked for: it may
        // run with a configuration other than the one on disk now.
        if (!ShutdownEventExists(id_, root)) state_ = ServerState::Starting;
    }
    *adopted = true;
    if (IsStarting() && StartReadinessLook() != NO_ERROR) MarkReady(root);
    return NO_ERROR;
}

void Server::Forget() {
    ExpectThread(ThreadRole::Worker);
    Hold hold(lock_);
    ReleaseLocked();
}

void Server::Unwatch() {
    Hold hold(lock_);
    watch_.Stop();
}

void Server::ForgetIfEnded() {
    // A terminated process is signalled a moment after TerminateProcess returns. Only the worker
    // closes the handle, so it may wait on it without the lock.
    if (process_.IsValid()) WaitForSingleObject(process_.Get(), kTerminatedSettleMs);
    Hold hold(lock_);
    if (process_.IsValid() && WaitForSingleObject(process_.Get(), 0) == WAIT_TIMEOUT) {
        // Unwatched, it is still owned: its state is asked of its handle, its end only unnoticed.
        watch_.Start(process_.Get(), static_cast<WPARAM>(id_));
    } else {
        ReleaseLocked();
    }
}

bool Server::CollectEnd(long serial, ServerEnd* end) {
    ExpectThread(ThreadRole::Window);
    Hold hold(lock_);
    if (serial == 0 || serial != watch_.Serial() || !process_.IsValid()) return false;
    if (WaitForSingleObject(process_.Get(), 0) != WAIT_OBJECT_0) return false;
    // The reader has still to read what the pipe holds; its own event follows.
    if (!reader_.Finished()) return false;
    DWORD code = 0;
    GetExitCodeProcess(process_.Get(), &code);
    end->ExitCode = code;
    end->DuringStart = launched_ && LifetimeOf(process_.Get()) < 10000ull * kStartWindowMs;
    end->OutputLength = end->DuringStart ? reader_.CopyBytes(end->Output, sizeof(end->Output)) : 0;
    if (end->DuringStart) end->ErrorLog = errorLog_;
    // Reported once. The process handle stays for the worker, which may be using it: it closes
    // it at the next start or stop.
    watch_.Stop();
    reader_.Stop();
    state_ = ServerState::Stopped;
    return true;
}

RunningServers ScanRunningServers(const SettingsRecord& settings) {
    wchar_t paths[2][kTextCapacity];
    bool own[2];
    const ServerId ids[2] = {ServerId::Apache, ServerId::MySQL};
    for (int i = 0; i < 2; i++) {
        const Server& server = ServerOf(ids[i]);
        own[i] = server.IsRunning();
        server.RunningPath(paths[i]);
        if (paths[i][0] == 0) CopyText(paths[i], kTextCapacity, ConfiguredPath(settings, ids[i]));
    }
    // A server whose own process runs needs no walk; the walk asks only for the others, and
    // there is none when no other has a path to look for (the tip's change once a server serves).
    if ((own[0] || paths[0][0] == 0) && (own[1] || paths[1][0] == 0)) return {own[0], own[1]};
    RunningServers found = FindRunningProcesses(own[0] ? nullptr : paths[0], own[1] ? nullptr : paths[1]);
    found.Apache = found.Apache || own[0];
    found.MySQL = found.MySQL || own[1];
    return found;
}

unsigned long ForceEndServers() {
    ServerOf(ServerId::Apache).Unwatch();
    ServerOf(ServerId::MySQL).Unwatch();
    const unsigned long failure = KillServerLookalikes();
    ServerOf(ServerId::Apache).ForgetIfEnded();
    ServerOf(ServerId::MySQL).ForgetIfEnded();
    return failure;
}
