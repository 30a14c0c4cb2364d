// The process walks as they were before a walk read only the paths of named candidates: every
// process of the list has its path read and tested. Kept to compare the walks against, over the
// same made-up lists. The rules themselves (the path match, the file-name rule) are the program's
// own, checked against their statements by the path_match target.
#pragma once

#include "processes/scan_rules.h"

// The scan in one of its four modes (0 kill Apache, 1 kill MySQL, 2 Apache running, 3 MySQL
// running; any other tests nothing) with the two stored paths (260 units each).
int ReferenceScanServerProcesses(const ProcessList* list, int mode, const wchar_t* apacheImagePath,
                                 const wchar_t* mysqlImagePath);

// The forced termination's walk, after its confirmation.
void ReferenceKillAllServersWalk(const ProcessList* list);
