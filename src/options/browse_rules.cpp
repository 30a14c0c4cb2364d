#include "options/browse_rules.h"

#include "platform/text.h"

size_t MakeInstallRelativePath(const wchar_t* path, const wchar_t* installDir, wchar_t* dst,
                               size_t dstCapacity) {
    if (dstCapacity == 0) return 0;
    const size_t unbounded = static_cast<size_t>(-1);
    size_t dirLength = TextLength(installDir, unbounded);
    if (dirLength > 0 && StartsWithFoldingAscii(path, installDir, dirLength)) {
        const wchar_t* rest = path + dirLength;
        size_t restLength = TextLength(rest, unbounded);
        // The token form is taken only when it fits whole; a cut path would name another file.
        if (dstCapacity - 1 >= kInstallDirPrefixLength &&
            restLength <= dstCapacity - 1 - kInstallDirPrefixLength) {
            CopyText(dst, dstCapacity, kInstallDirToken);
            // rest starts after the folder's own backslash, so one is put back: with C:\Z\,
            // c:\z\a.exe becomes %ZORBL%\a.exe, 8 + 5 = 13 units.
            AppendText(dst, dstCapacity, kInstallDirSeparator);
            AppendText(dst, dstCapacity, rest);
            return kInstallDirPrefixLength + restLength;
        }
    }
    CopyText(dst, dstCapacity, path);
    // Measured from dst, since the copy may have been cut.
    return TextLength(dst, dstCapacity);
}

bool MakeFilterList(wchar_t* text, size_t capacity) {
    if (capacity < 2) return false;
    // Cut so that the NUL that ends the last string and the one that ends the list both fit.
    size_t length = TextLength(text, capacity - 2);
    for (size_t i = 0; i < length; i++) {
        if (text[i] == kFilterSeparator) text[i] = 0;
    }
    // A string that does not end with its separator (or lost it to the cut) still ends its last
    // pattern.
    if (length > 0 && text[length - 1] != 0) text[length++] = 0;
    text[length] = 0;
    return true;
}
