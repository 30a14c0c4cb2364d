#include "servers/readiness.h"

#include "platform/failure.h"
#include "platform/lock.h"
#include "platform/text.h"
#include "ports/port_holder.h"
#include "servers/readiness_rules.h"
#include "servers/server.h"
#include "servers/shutdown_event.h"
#include "servers/watch.h"

namespace {

CriticalSection gLookLock;  // guards gLookTimer; taken before any server's lock, never after
HANDLE gLookTimer = nullptr;
LONG volatile gLooking = 0;  // a reading is under way: a tick that comes meanwhile is skipped

const ServerId kServers[] = {ServerId::Apache, ServerId::MySQL};

void Post(ServerId id, const ReadinessNews& news) {
    PostServerEvent(static_cast<WPARAM>(id), PackReadinessNews(news));
}

ListenerOwner OwnerKind(bool listened, DWORD owner, const Server::LookTarget& target) {
    if (!listened) return ListenerOwner::None;
    // Wine names no owner, nor does Windows before the owner has touched the socket after listen().
    if (owner == 0) return ListenerOwner::Unnamed;
    // Apache's child holds the listeners its parent bound.
    if (owner == target.ProcessId || RunsFromServerPath(owner, target.Path)) return ListenerOwner::Server;
    return ListenerOwner::Other;
}

// One reading for both servers; what it finds is marked and posted.
void LookOnce() {
    Server::LookTarget targets[2];
    bool looking[2] = {};
    bool events[2] = {};
    // The ports of both, for one reading of the table; only for a server that holds its event (a
    // recovering MySQL costs one open of its event names per look).
    unsigned long ports[2 * kMaxListens];
    size_t first[2] = {};
    size_t count = 0;
    for (int i = 0; i < 2; i++) {
        looking[i] = ServerOf(kServers[i]).TargetOfLook(&targets[i]);
        if (!looking[i]) continue;
        events[i] = ShutdownEventExists(kServers[i], targets[i].ProcessId);
        first[i] = count;
        if (!events[i]) continue;
        for (size_t k = 0; k < targets[i].PortCount; k++) ports[count++] = targets[i].Ports[k];
    }
    bool listened[2 * kMaxListens] = {};
    DWORD owners[2 * kMaxListens] = {};
    // A table that cannot be read tells nothing about the ports: the event alone decides.
    const bool tableRead = count == 0 || FindListenerOwners(ports, count, listened, owners);
    for (int i = 0; i < 2; i++) {
        if (!looking[i]) continue;
        Server& server = ServerOf(kServers[i]);
        const Server::LookTarget& target = targets[i];
        ListenerOwner kinds[kMaxListens];
        const size_t portCount = events[i] && tableRead ? target.PortCount : 0;
        for (size_t k = 0; k < portCount; k++)
            kinds[k] = OwnerKind(listened[first[i] + k], owners[first[i] + k], target);
        const Readiness readiness = JudgeReadiness(events[i], target.Ports, kinds, portCount);
        if (readiness.Gap == ReadinessGap::None) {
            if (server.MarkReady(target.ProcessId)) Post(kServers[i], {true, readiness});
            continue;
        }
        const LookStep step = NextLookStep(target.SinceLaunchMs, target.Noticed);
        if (step.Notice && server.MarkNoticed(target.ProcessId)) Post(kServers[i], {false, readiness});
        // Given up on, it counts as running: a server that never listens would keep the icon
        // busy for good.
        if (step.End && server.MarkReady(target.ProcessId)) Post(kServers[i], {true, {ReadinessGap::None, 0}});
    }
}

VOID CALLBACK OnLook(PVOID, BOOLEAN) {
    if (InterlockedExchange(&gLooking, 1) != 0) return;
    LookOnce();
    InterlockedExchange(&gLooking, 0);
    Hold hold(gLookLock);
    if (!gLookTimer || ServerOf(ServerId::Apache).IsStarting() || ServerOf(ServerId::MySQL).IsStarting()) return;
    // From its own callback the timer can only be deleted without waiting: it goes once this
    // callback returns.
    DeleteTimerQueueTimer(nullptr, gLookTimer, nullptr);
    gLookTimer = nullptr;
}

}  // namespace

unsigned long StartReadinessLook() {
    Hold hold(gLookLock);
    if (gLookTimer) return NO_ERROR;
    HANDLE timer = nullptr;
    if (!CreateTimerQueueTimer(&timer, nullptr, OnLook, nullptr, kReadyLookIntervalMs, kReadyLookIntervalMs,
                               WT_EXECUTEDEFAULT)) {
        const DWORD failure = LastFailure();
        return failure != NO_ERROR ? failure : ERROR_NOT_ENOUGH_MEMORY;
    }
    gLookTimer = timer;
    return NO_ERROR;
}

void StopReadinessLook() {
    HANDLE timer = nullptr;
    {
        Hold hold(gLookLock);
        timer = gLookTimer;
        gLookTimer = nullptr;
    }
    // Waits for a callback under way, outside the lock that the callback takes.
    if (timer) DeleteTimerQueueTimer(nullptr, timer, INVALID_HANDLE_VALUE);
}

bool ReadinessLookRuns() {
    Hold hold(gLookLock);
    return gLookTimer != nullptr;
}
