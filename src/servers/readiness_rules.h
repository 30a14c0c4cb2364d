// When a server that runs also serves: its shutdown event exists (the real servers create it only
// once their configuration is read, their ports bound and, for MySQL, their recovery done) and
// something listens on each port its configuration names. The look's bounds, what it tells the
// window, and how long a stop waits for a server still starting. Pure: no
// <windows.h>, so all of it is tested by tables.
#pragma once

#include <stddef.h>

// While a server is starting, its owner looks this often.
constexpr unsigned long kReadyLookIntervalMs = 100;
// A server not ready this long after its launch gets one notice that says why; it stays starting.
constexpr unsigned long kNotReadyNoticeMs = 60000;
// And the look gives up this long after the launch: the server then counts as running.
constexpr unsigned long kReadyLookLimitMs = 10ul * 60 * 1000;
// How long a stop looks for the event of a server that is not starting (or not launched by us).
constexpr unsigned long kStopEventLookMs = 5000;
// A stop of a server that is still starting waits for its event until this long after its launch.
constexpr unsigned long kStartingStopLimitMs = 60000;
// The session's end cannot wait a minute: its stops wait for starting servers only this long in
// all, counted from the first of them.
constexpr unsigned long kSessionStopsBudgetMs = 20000;

// Who the listener table says listens on a port.
enum class ListenerOwner {
    None,  // nobody listens there
    Unnamed,  // a listener whose owner the table does not name (pid 0: Wine, or a late socket option)
    Server,  // a process of the server itself (Apache's child holds the parent's listeners)
    Other,  // another program: the server will not get the port
};

// Whether a listener of that owner counts as the server's own.
bool ListenerCounts(ListenerOwner owner);

// What keeps a server from being ready.
enum class ReadinessGap {
    None,  // ready
    NoEvent,  // its shutdown event does not exist yet
    PortNotListened,  // nothing of its own listens on Port
};

struct Readiness {
    ReadinessGap Gap;
    unsigned long Port;  // with PortNotListened: the first port in order that nothing listens on
};

// The verdict from the event and the owners seen on the server's ports (ports[i] is listened by
// owners[i]; count 0 when the ports are not known from its configuration: the event alone
// decides). The event is named first: until it exists the server has not even read its
// configuration whole.
Readiness JudgeReadiness(bool eventExists, const unsigned long* ports, const ListenerOwner* owners, size_t count);

// Copies the ports into unique (capacity entries) without repeats or zeros, in their order
// (Listen 80 and Listen [::]:80 are one port for the look). Gives how many were written.
size_t UniquePorts(const unsigned long* ports, size_t count, unsigned long* unique, size_t capacity);

// What the look does after a reading that found the server not ready, sinceLaunchMs after its
// launch (noticed: its notice was given already).
struct LookStep {
    bool Notice;  // give the notice now
    bool End;  // the look ends: the server is taken as running
};
LookStep NextLookStep(unsigned long sinceLaunchMs, bool noticed);

// How long a stop looks for the server's shutdown event, counted from the moment the stop
// begins. startingLaunch: Zorbel launched it and it is still starting, sinceLaunchMs after its
// launch. sessionEnd: the session ends, and its stops have used sessionUsedMs so far. A server
// that is not starting gets the 5 s it always had; one that is starting gets until 60 s after its
// launch, never less than those 5 s; at the session's end no more than what is left of its
// 20 s, never less than those 5 s either (after them it is ended as any server without event).
unsigned long StopEventLookMs(bool startingLaunch, unsigned long sinceLaunchMs, bool sessionEnd,
                              unsigned long sessionUsedMs);

// What the look tells the window about a server, carried in the lParam of the server's event
// beside the watch's serials (which are positive): always negative.
struct ReadinessNews {
    bool Ready;  // the server now serves (or the look gave up on it): show it running
    Readiness Why;  // !Ready: its notice is due, with what keeps it from serving
};
long PackReadinessNews(const ReadinessNews& news);
// Gives false, touching nothing, for a value that is no such news (a watch's serial).
bool UnpackReadinessNews(long value, ReadinessNews* news);
