/*
 * Turns a chosen path into token form by swapping a matching folder prefix for the token, the
 * reverse of ExpandTokenInto; otherwise copies the path.
 */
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
