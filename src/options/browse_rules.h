// The text that the browse button puts into an executable field: a file inside the install folder
// is written with the install-folder token, so that the settings move with the folder. Pure: no
// <windows.h>.
#pragma once

#include <stddef.h>

#include "config/token_rules.h"

// The token form begins with the install-folder token and the backslash it consumes on expansion.
constexpr wchar_t kInstallDirSeparator[] = L"\\";
constexpr size_t kInstallDirPrefixLength = kInstallDirTokenLength + CountOf(kInstallDirSeparator) - 1;

// Writes the edit-field text for the chosen path into dst (dstCapacity units, NUL included).
// When path begins with installDir (which ends with a backslash; A-Z and a-z compare without
// regard to case, every other unit exactly) and the token form fits in dstCapacity - 1 units,
// the text is the token, a backslash and the rest of path, in its own letter case. Otherwise
// it is path itself, cut to dstCapacity - 1 units. An empty installDir matches nothing.
// Returns the length written. path and dst must not overlap.
size_t MakeInstallRelativePath(const wchar_t* path, const wchar_t* installDir, wchar_t* dst,
                               size_t dstCapacity);

// The character that stands for each NUL of the open-file dialog's filter in its string: a
// string resource cannot hold a NUL.
constexpr wchar_t kFilterSeparator = L'|';

// Turns the filter's string in text (capacity units) into the list the dialog reads: each
// kFilterSeparator becomes a NUL, and the list ends with an empty string. The string is first cut
// to capacity - 2 units so that both closing NULs fit. Gives false (text untouched) when
// capacity is below 2.
bool MakeFilterList(wchar_t* text, size_t capacity);
