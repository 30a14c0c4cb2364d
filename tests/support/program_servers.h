// For tests that play the program's servers in-process: their operations as the worker runs
// them, with the settings as they stand. Header-only, for test programs that link the servers.
#pragma once

#include "servers/server.h"
#include "support/program_state.h"

namespace fixture {

// Both servers owning nothing (what they ran goes on running).
inline void ForgetServers() {
    ServerOf(ServerId::Apache).Forget();
    ServerOf(ServerId::MySQL).Forget();
}

// The servers' operations as the worker runs them, with the settings as they stand.
inline unsigned long StartServer(ServerId id, TemplateSkip* skip = nullptr) {
    return ServerOf(id).Start(Settings, skip);
}
inline unsigned long StopServer(ServerId id) {
    return ServerOf(id).Stop(Settings);
}
inline bool AdoptServer(ServerId id) {
    return ServerOf(id).Adopt(Settings);
}
// Whether the server runs, as the menu asks it.
inline bool IsServerRunning(ServerId id) {
    const RunningServers running = ScanRunningServers(Settings);
    return id == ServerId::MySQL ? running.MySQL : running.Apache;
}

}  // namespace fixture
