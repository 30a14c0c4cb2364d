#include "shell/app/startup_rules.h"

#include "platform/text.h"

int CutToInstallDir(wchar_t* path, size_t capacity, unsigned long returned) {
    if (capacity == 0) return 0;
    if (returned == 0 || returned >= capacity) {
        ZeroText(path, capacity);
        return 0;
    }
    // Ended at the count given back, whatever the buffer holds after it.
    path[returned] = 0;
    long slash = FindLastOf(path, L'\\');
    if (slash >= 0) path[slash + 1] = 0;
    return 1;
}
