// Each server (Apache, MySQL) is one object that owns everything about it: the process it
// launched or adopted (a handle, not a pid), the path that process runs from, its watch, the
// reader of its standard error, and its state. Defined in three files: server.cpp (its state,
// adopting and forgetting, the watch's end), start.cpp (Start), stop.cpp (Signal, FinishStop,
// Stop) and readiness.cpp (the look that tells a server that runs from one that also serves). Nothing here shows anything: each operation returns 0, or the Windows error code of the
// step that failed, for the caller to report.
//
// Threads. The worker thread runs the commands one at a time and is the only one that starts,
// tells, waits for, adopts or forgets a process: Start, Adopt, Signal, FinishStop, Stop, Forget.
// The window's thread only asks (State, IsRunning, ProcessId, RunningPath) and collects the end
// of a server that nobody asked to end (CollectEnd), which closes nothing. Every field is read
// and written under the object's lock; the worker waits on the process handle outside it, which
// is safe because only the worker closes that handle. The watch's pool thread and the reader's
// thread only post the server's event to the window, and so does the look's pool thread, which
// reads and marks readiness under the same lock.
#pragma once

#include <stddef.h>

#include "config/server_id.h"
#include "config/settings.h"
#include "config/templates.h"
#include "output/error_log.h"
#include "platform/lock.h"
#include "platform/owners.h"
#include "platform/text.h"
#include "platform/win.h"
#include "ports/port_holder.h"
#include "processes/process_scan.h"
#include "servers/error_reader.h"
#include "servers/watch.h"

// What a server is doing, as far as its owner knows.
enum class ServerState {
    Stopped,  // no process of its own (it may still run, started by someone else)
    Starting,  // a launch is under way, or its process runs but does not serve yet
    Running,  // its process runs and serves (or the look gave up on it)
    Stopping,  // its process has been told to end, or is being looked for to be told
};

// A server's end that nobody asked for, as CollectEnd reports it.
struct ServerEnd {
    unsigned long ExitCode;
    bool DuringStart;  // launched by the program less than kStartWindowMs before its end
    size_t OutputLength;  // bytes of Output: its standard error of that time (only DuringStart)
    char Output[kStartOutputCapacity];
    // Its error log as it was at the launch (only DuringStart): what came after tells why, when
    // its standard error said nothing.
    ErrorLogMark ErrorLog;
};

// A stop between its two steps.
struct ServerStop {
    // Given: the session ends, and its stops have used this long so far (a starting server is
    // waited for only within the session's bound).
    bool SessionEnd = false;
    unsigned long SessionUsedMs = 0;
    // Given, may be null: a manual-reset event set when the session ends while the stop waits
    // (the wait is then bound as the session's own stops are).
    HANDLE SessionEnds = nullptr;
    bool Told = false;  // its shutdown event was set
    unsigned long Began = 0;  // GetTickCount() at the start of the stop
    unsigned long ToldAt = 0;  // GetTickCount() when the event was set
};

class Server {
public:
    explicit Server(ServerId id) : id_(id) {}
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    ServerId Id() const { return id_; }

    // --- The worker thread's. ---

    // Launches the server when settings configure it (not configured: nothing to do, 0). Returns
    // the code of the failed launch: CreateProcessW's (2 or 3: no such file or folder), 206 when
    // the command line does not fit, ERROR_CANCELLED when cancel (a manual-reset event, may be
    // null) was set before the launch, or the code of the step that would own, watch or read the
    // launched process (then that process is ended before it ran, and nothing is owned). A process owned before is forgotten first. With
    // PrepareConfigFile set, the configuration files are regenerated first; templateSkip (may be
    // null) gets the first template that this skipped (all zero: none, or no generation). With
    // portConflict given, the ports that the server's configuration listens on are checked
    // first (after the generation): when another program holds one, nothing is launched (and
    // nothing forgotten), portConflict names it and the result is kStartSkippedPortHeld. The
    // server starts in the install folder, with exactly its standard handles inherited.
    unsigned long Start(const SettingsRecord& settings, TemplateSkip* templateSkip,
                        PortConflict* portConflict = nullptr, HANDLE cancel = nullptr);

    // For the auto-run at start-up: takes the root process of a server that already runs from
    // the configured path as its own (and watches it), instead of starting a second copy. Gives
    // 0 with *adopted saying whether it did (false: not configured, or none of it runs); or the
    // Windows error code when one runs that cannot be opened (5: another user's, such as a
    // service's) or watched, *adopted untouched and nothing owned.
    unsigned long Adopt(const SettingsRecord& settings, bool* adopted);

    // The first step of a stop: stops watching and tells the server's process to shut down: the
    // owned one while it runs, or else the root process of a server that runs from the configured
    // path (Zorbel was ended while it ran, or it was started by hand), which it then owns. Apache
    // is told through "ap<pid>_shutdown"; MySQL through the first that exists of
    // "MySQLShutdown<pid>", "mysqld<pid>_shutdown" and "MYSQLShutdown<pid>". A server that is
    // still starting holds no event yet: it is looked for every 100 ms, for up to 5 s, or, for one
    // that the program launched and that is still starting, until 60 s after its launch (within
    // the session's bound at its end: StopEventLookMs). Returns 0, or, when the event never
    // appeared in that time, the code of the last failed open (2: no such event); FinishStop
    // follows either way.
    unsigned long Signal(const SettingsRecord& settings, ServerStop* stop);

    // The second step: a told server may take until 35 s after its event to end by itself (a
    // clean shutdown); then the process is forgotten and whatever still runs from the path it ran
    // from (the configured path when none was owned) is ended. Returns what EndProcessesOf
    // returned: 0, or the code of the first process of that path that could not be ended (5: it
    // refuses to be, as another user's does), which then runs on, forgotten.
    unsigned long FinishStop(const SettingsRecord& settings, ServerStop* stop);

    // Both steps, for a caller that reports nothing in between; returns Signal's failure, else
    // FinishStop's.
    unsigned long Stop(const SettingsRecord& settings);

    // Forgets the process (it may run on) without a notice.
    void Forget();
    // Around the forced termination: Unwatch before it, so that the ends it brings give no
    // notice; ForgetIfEnded after it, which forgets the process when it has ended and watches it
    // again when it survived.
    void Unwatch();
    void ForgetIfEnded();

    // --- Any thread's. ---

    ServerState State() const;
    // Whether its own process still runs.
    bool IsRunning() const;
    // Whether its own process runs but does not serve yet (its event or a listener missing).
    bool IsStarting() const;
    // Whether it is starting and the program launched it: a stop then waits for its event.
    bool IsStartingLaunch() const;
    // Its own process's id; 0 when it owns none.
    unsigned long ProcessId() const;
    // The path its own process runs from into path (kTextCapacity units); empty when none.
    void RunningPath(wchar_t* path) const;

    // --- The window's thread's. ---

    // For the server event (serial): when that watch is current, its process has ended and its
    // output has been read, fills end, ends the watch and gives true (once per watch). Gives
    // false, touching nothing, for a stale event or a process that still runs.
    bool CollectEnd(long serial, ServerEnd* end);

    // --- The look's (servers/readiness.cpp), on its pool thread. ---

    // What the look needs of a starting server, under the lock: false when it needs no look.
    struct LookTarget {
        unsigned long ProcessId;
        unsigned long SinceLaunchMs;
        bool Noticed;
        size_t PortCount;
        unsigned long Ports[kMaxListens];
        wchar_t Path[kTextCapacity];
    };
    bool TargetOfLook(LookTarget* target) const;
    // The look's finding for the process it looked at: ready (or given up), or its notice given.
    // Gives false when that process is no longer the starting one (nothing is changed).
    bool MarkReady(unsigned long processId);
    bool MarkNoticed(unsigned long processId);

private:
    // With the lock held: whether its process runs and is starting (the look has to find out
    // whether it serves).
    bool StartingLocked() const;
    // With the lock held: ends the watch and the reader, closes the process, state Stopped.
    void ReleaseLocked();
    // Takes process as its own, running from path, and watches it. With the lock held. Gives 0,
    // or the watch's failure: then it owns nothing (process is closed).
    unsigned long OwnLocked(HANDLE process, unsigned long processId, const wchar_t* path, bool launched);

    const ServerId id_;
    mutable CriticalSection lock_;
    AutoHandle process_;  // SYNCHRONIZE and PROCESS_QUERY_LIMITED_INFORMATION at least
    unsigned long processId_ = 0;
    wchar_t path_[kTextCapacity] = {};
    ServerState state_ = ServerState::Stopped;
    bool launched_ = false;  // started by the program, not adopted
    unsigned long launchedAt_ = 0;  // GetTickCount() at the launch, or when it was adopted
    bool noticed_ = false;  // the notice of a server not ready was given
    size_t portCount_ = 0;  // the ports its configuration listens on, known whole (else none)
    unsigned long ports_[kMaxListens] = {};
    ServerWatch watch_;
    ErrorReader reader_;
    ErrorLogMark errorLog_ = {};  // its error log just before its launch
};

// What Server::Start gives when it skipped the launch for a port that another program holds.
constexpr unsigned long kStartSkippedPortHeld = ERROR_ADDRESS_ALREADY_ASSOCIATED;

// The two owners, for the whole run.
Server& ServerOf(ServerId id);

// The server's settings: whether it is configured, its executable, arguments and image path.
bool IsConfigured(const SettingsRecord& settings, ServerId id);
const wchar_t* ConfiguredPath(const SettingsRecord& settings, ServerId id);

// Whether each server runs: its own process, or else any process from the path it runs from
// (the configured path when it owns none), from one walk.
RunningServers ScanRunningServers(const SettingsRecord& settings);

// Forgets both servers' processes and terminates every process whose executable's file name looks
// like an Apache or MySQL server's, wherever it lies (the forced termination). Returns what
// KillServerLookalikes returned: 0, or the code of the first such process that could not be
// ended; a server whose own process survived is watched again.
unsigned long ForceEndServers();
