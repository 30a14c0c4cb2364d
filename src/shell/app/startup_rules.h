// The install folder from the executable's path as GetModuleFileNameW gave it. Pure: no
// <windows.h>.
#pragma once

#include <stddef.h>

// path (capacity units) holds what GetModuleFileNameW wrote, returned the count it gave back.
// When that count is 0 (the call failed) or reaches the capacity (the path did not fit and was
// cut, so its last backslash would name an ancestor folder), path is emptied and 0 is returned.
// Otherwise path is ended right after its last backslash (a path without one stays whole) and 1
// is returned.
int CutToInstallDir(wchar_t* path, size_t capacity, unsigned long returned);
