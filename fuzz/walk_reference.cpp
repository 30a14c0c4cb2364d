#include "walk_reference.h"

#include "platform/text.h"
#include "processes/scan_rules.h"

int ReferenceScanServerProcesses(const ProcessList* list, int mode, const wchar_t* apacheImagePath,
                                 const wchar_t* mysqlImagePath) {
    ProcessListEntry entry = {};
    if (!list->Next(list->Context, &entry)) return 0;

    // An empty stored path switches its test off, and a mode picks one server, so at most one flag
    // is set.
    const bool testApache = (mode == 0 || mode == 2) && TextLength(apacheImagePath, kTextCapacity) > 0;
    const bool testMySQL = (mode == 1 || mode == 3) && TextLength(mysqlImagePath, kTextCapacity) > 0;
    if (!testApache && !testMySQL) return 0;

    wchar_t path[kTextCapacity];
    do {
        // ReadPath may leave the buffer untouched; without this reset the previous process's path
        // would be tested again.
        path[0] = 0;
        list->ReadPath(list->Context, entry.Id, path);
        if (testApache && StoredPathMatches(apacheImagePath, path)) {
            if (mode == 2) return 1;
            list->Terminate(list->Context, entry.Id);
        }
        if (testMySQL && StoredPathMatches(mysqlImagePath, path)) {
            if (mode == 3) return 1;
            list->Terminate(list->Context, entry.Id);
        }
    } while (list->Next(list->Context, &entry));
    return 0;
}

void ReferenceKillAllServersWalk(const ProcessList* list) {
    ProcessListEntry entry = {};
    if (!list->Next(list->Context, &entry)) return;
    wchar_t path[kTextCapacity];
    do {
        path[0] = 0;
        list->ReadPath(list->Context, entry.Id, path);
        if (IsServerFileName(path)) list->Terminate(list->Context, entry.Id);
    } while (list->Next(list->Context, &entry));
}
