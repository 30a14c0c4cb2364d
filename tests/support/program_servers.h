// For tests that play the program's servers in-process: their operations as the worker runs
// them, with the settings as they stand. Header-only, for test programs that link the servers.
#pragma once

#include "platform/thread_check.h"
#include "servers/server.h"
#include "support/program_state.h"

namespace fixture {

// The test's thread plays the worker from now on (the worker's thread takes its role back with
// its next command), so that the thread checks let it call what only the worker may.
inline void PlayWorker() {
    TakeThreadRole(ThreadRole::Worker);
}

// Both servers owning nothing (what they ran goes on running).
inline void ForgetServers() {
    PlayWorker();
    ServerOf(ServerId::Apache).Forget();
    ServerOf(ServerId::MySQL).Forget();
}

// The servers' operations as the worker runs them, with the settings as they stand.
inline unsigned long StartServer(ServerId id, TemplateSkip* skip = nullptr) {
    PlayWorker();
    return ServerOf(id).Start(Settings, skip);
}
inline unsigned long StopServer(ServerId id) {
    PlayWorker();
    return ServerOf(id).Stop(Settings);
}
// Whether the server took a running one as its own; *error (may be null) gets Adopt's code.
inline bool AdoptServer(ServerId id, unsigned long* error = nullptr) {
    PlayWorker();
    bool adopted = false;
    const unsigned long code = ServerOf(id).Adopt(Settings, &adopted);
    if (error) *error = code;
    return code == NO_ERROR && adopted;
}
// Whether the server runs, as the menu asks it.
inline bool IsServerRunning(ServerId id) {
    const RunningServers running = ScanRunningServers(Settings);
    return id == ServerId::MySQL ? running.MySQL : running.Apache;
}

}  // namespace fixture
