/*
 * Expands install-folder tokens in counted text in one left-to-right pass. Measuring and writing
 * advance by the same steps, so their lengths agree. A buffer of ExpandedTokenLength plus one unit
 * for the NUL therefore suffices for ExpandTokenInto.
 */
#include "config/token_rules.h"

#include "platform/text.h"

namespace {

// i must not exceed length, or the unsigned subtraction wraps. The check keeps the comparison
// inside src, which needs no NUL.
bool TokenAt(const wchar_t* s, size_t length, size_t i) {
    if (length - i < kInstallDirTokenLength) return false;
    for (size_t k = 0; k < kInstallDirTokenLength; k++)
        if (s[i + k] != kInstallDirToken[k]) return false;
    return true;
}

// Units of src consumed by a token at i: the token and the unit after it, when there is one.
size_t Consumed(size_t length, size_t i) {
    return (length - i > kInstallDirTokenLength) ? kInstallDirTokenLength + 1 : kInstallDirTokenLength;
}

}  // namespace

bool HasInstallDirToken(const wchar_t* src, size_t srcLength) {
    for (size_t i = 0; i < srcLength; i++)
        if (TokenAt(src, srcLength, i)) return true;
    return false;
}

long ExpandedTokenLength(const wchar_t* src, size_t srcLength, const wchar_t* installDir) {
    size_t dirLength = TextLength(installDir, static_cast<size_t>(-1));
    size_t out = 0;
    const size_t limit = static_cast<size_t>(0x7FFFFFFF);
    for (size_t i = 0; i < srcLength;) {
        if (TokenAt(src, srcLength, i)) {
            out += dirLength;
            i += Consumed(srcLength, i);
        } else {
            out++;
            i++;
        }
        // Tested after each step, so that a long text stops here before out can wrap.
        if (out > limit) return -1;
    }
    return static_cast<long>(out);
}

long ExpandTokenInto(const wchar_t* src, size_t srcLength, wchar_t* dst, size_t dstCapacity,
                     const wchar_t* installDir) {
    if (dstCapacity == 0) return -1;
    size_t dirLength = TextLength(installDir, static_cast<size_t>(-1));
    size_t out = 0;
    for (size_t i = 0; i < srcLength;) {
        if (TokenAt(src, srcLength, i)) {
            // out never exceeds dstCapacity - 1, so this cannot wrap, and one unit stays free for
            // the NUL.
            if (dstCapacity - 1 - out < dirLength) {
                dst[0] = 0;
                return -1;
            }
            for (size_t k = 0; k < dirLength; k++) dst[out++] = installDir[k];
            i += Consumed(srcLength, i);
        } else {
            if (out == dstCapacity - 1) {
                dst[0] = 0;
                return -1;
            }
            dst[out++] = src[i++];
        }
    }
    dst[out] = 0;
    return static_cast<long>(out);
}
