#include "servers/scan_rules.h"

#include "platform/text.h"

namespace {

// Whether the text holds part anywhere.
bool ContainsText(const wchar_t* text, const wchar_t* part) {
    // The inner loop cannot run past the text: its terminating zero differs from any unit still
    // left in part.
    for (const wchar_t* s = text; *s != 0; s++) {
        size_t i = 0;
        while (part[i] != 0 && s[i] == part[i]) i++;
        if (part[i] == 0) return true;
    }
    return false;
}

// Compares exactly, so case must be folded beforehand. The loop also stops at a difference, and
// the last comparison is true only when both texts ended together.
bool SameText(const wchar_t* a, const wchar_t* b) {
    while (*a != 0 && *a == *b) {
        a++;
        b++;
    }
    return *a == *b;
}

}  // namespace

int StoredPathMatches(const wchar_t* stored, size_t storedLength, const wchar_t* processPath) {
    if (storedLength == 0) return 0;
    return StartsWithFoldingAscii(processPath, stored, storedLength);
}

int IsServerFileName(const wchar_t* processPath) {
    long slash = FindLastOf(processPath, L'\\');
    if (slash < 0) return 0;
    wchar_t name[kTextCapacity];
    CopyText(name, CountOf(name), processPath + slash + 1);
    for (size_t i = 0; name[i] != 0; i++) name[i] = FoldAsciiCase(name[i]);

    long dot = FindLastOf(name, L'.');
    if (dot < 0 || !SameText(name + dot, L".exe")) return 0;
    return (ContainsText(name, L"apache.exe") || ContainsText(name, L"httpd.exe") || ContainsText(name, L"mysqld")) ? 1
                                                                                                                  : 0;
}
