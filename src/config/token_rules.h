// The install-folder token: "%ZORBL%" and the one unit after it stand for the install folder
// (which ends with a backslash). Pure: no <windows.h>.
#pragma once

#include <stddef.h>

#include "platform/text.h"

constexpr wchar_t kInstallDirToken[] = L"%ZORBL%";
constexpr size_t kInstallDirTokenLength = CountOf(kInstallDirToken) - 1;

// Writes src with every token expanded into dst (dstCapacity units, NUL included). Tokens are
// found left to right, letter case significant; each is replaced together with the unit after
// it (a token at the very end consumes nothing more) by installDir, and text inserted from
// installDir is never searched again. Returns the length written, or -1 when the result would
// not fit; then dst holds an empty text (when dstCapacity > 0). src and dst must not overlap.
long ExpandTokenInto(const wchar_t* src, size_t srcLength, wchar_t* dst, size_t dstCapacity,
                     const wchar_t* installDir);

// Length the expansion of src would have, or -1 on overflow of a long.
long ExpandedTokenLength(const wchar_t* src, size_t srcLength, const wchar_t* installDir);

// True when src holds the token anywhere.
bool HasInstallDirToken(const wchar_t* src, size_t srcLength);
