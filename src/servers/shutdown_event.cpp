#include "servers/shutdown_event.h"

#include "platform/failure.h"
#include "platform/owners.h"
#include "platform/text.h"
#include "servers/event_name_rules.h"

namespace {

// The events each server may hold, in the order they are tried.
const wchar_t* const kApacheEventFormats[] = {kApacheShutdownEventFormat};
const wchar_t* const kMySQLEventFormats[] = {kMySQLShutdownEventFormat, kMySQLMonitoredShutdownEventFormat,
                                             kMySQLNoMonitorShutdownEventFormat};

// Opens the first of the events that exists, with this access: the handle, or null with
// *failure the code of the last failed open.
HANDLE OpenShutdownEvent(ServerId server, DWORD processId, DWORD access, DWORD* failure) {
    const bool apache = server == ServerId::Apache;
    const wchar_t* const* formats = apache ? kApacheEventFormats : kMySQLEventFormats;
    const size_t count = apache ? CountOf(kApacheEventFormats) : CountOf(kMySQLEventFormats);
    *failure = ERROR_FILE_NOT_FOUND;
    for (size_t i = 0; i < count; i++) {
        wchar_t eventName[kTextCapacity];
        // A cut name would be another event's.
        if (!FormatShutdownEventName(eventName, CountOf(eventName), formats[i], processId)) {
            *failure = ERROR_FILENAME_EXCED_RANGE;
            continue;
        }
        HANDLE event = OpenEventW(access, FALSE, eventName);
        if (event) return event;
        *failure = LastFailure();
    }
    return nullptr;
}

}  // namespace

DWORD SetShutdownEvent(ServerId server, DWORD processId) {
    DWORD failure = NO_ERROR;
    AutoHandle event(OpenShutdownEvent(server, processId, EVENT_MODIFY_STATE, &failure));
    if (!event.IsValid()) return failure;
    SetEvent(event.Get());
    return NO_ERROR;
}

bool ShutdownEventExists(ServerId server, DWORD processId) {
    DWORD failure = NO_ERROR;
    // SYNCHRONIZE: the least right an open can ask for, and never one that could set it.
    AutoHandle event(OpenShutdownEvent(server, processId, SYNCHRONIZE, &failure));
    return event.IsValid();
}
