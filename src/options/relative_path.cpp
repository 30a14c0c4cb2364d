#include "options/relative_path.h"

#include "platform/text.h"

namespace {

// True when the first prefixLength units of path equal prefix, folding A-Z only.
bool StartsWithFolded(const wchar_t* path, const wchar_t* prefix, size_t prefixLength) {
    for (size_t i = 0; i < prefixLength; i++) {
        // path's NUL never equals a unit of prefix, so a shorter path stops here.
        if (FoldAsciiCase(path[i]) != FoldAsciiCase(prefix[i])) return false;
    }
    return true;
}

}  // namespace

size_t MakeInstallRelativePath(const wchar_t* path, const wchar_t* installDir, wchar_t* dst,
                               size_t dstCapacity) {
    if (dstCapacity == 0) return 0;
    const size_t unbounded = static_cast<size_t>(-1);
    size_t dirLength = TextLength(installDir, unbounded);
    if (dirLength > 0 && StartsWithFolded(path, installDir, dirLength)) {
        const wchar_t* rest = path + dirLength;
        size_t restLength = TextLength(rest, unbounded);
        // The token form is taken only when it fits whole; a cut path would name another file.
        if (dstCapacity - 1 >= kInstallDirPrefixLength &&
            restLength <= dstCapacity - 1 - kInstallDirPrefixLength) {
            CopyText(dst, dstCapacity, kInstallDirPrefix);
            AppendText(dst, dstCapacity, rest);
            return kInstallDirPrefixLength + restLength;
        }
    }
    CopyText(dst, dstCapacity, path);
    return TextLength(dst, dstCapacity);
}
