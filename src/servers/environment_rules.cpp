#include "servers/environment_rules.h"

namespace {

wchar_t FoldAscii(wchar_t c) {
    return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

// The length of the entry's name: up to its first '=' after the first unit, so that a per-drive
// entry ("=C:=C:\\") is named "=C:".
size_t NameLength(const wchar_t* entry, size_t length) {
    for (size_t i = 1; i < length; i++)
        if (entry[i] == L'=') return i;
    return length;
}

bool NameIs(const wchar_t* entry, size_t nameLength, const wchar_t* name) {
    size_t i = 0;
    for (; i < nameLength; i++) {
        if (name[i] == 0 || FoldAscii(entry[i]) != FoldAscii(name[i])) return false;
    }
    return name[i] == 0;
}

bool IsRemoved(const wchar_t* entry, size_t length, const wchar_t* const* names, size_t nameCount) {
    const size_t nameLength = NameLength(entry, length);
    for (size_t k = 0; k < nameCount; k++)
        if (NameIs(entry, nameLength, names[k])) return true;
    return false;
}

// Walks the entries of the block; for each kept one, calls keep(entry, length).
template <typename Keep>
void ForEachKept(const wchar_t* block, size_t blockUnits, const wchar_t* const* names, size_t nameCount,
                 Keep keep) {
    size_t at = 0;
    while (at < blockUnits && block[at] != 0) {
        size_t length = 0;
        while (at + length < blockUnits && block[at + length] != 0) length++;
        if (!IsRemoved(block + at, length, names, nameCount)) keep(block + at, length);
        at += length + 1;
    }
}

}  // namespace

size_t EnvironmentBlockUnits(const wchar_t* block, size_t maxUnits) {
    size_t at = 0;
    while (at < maxUnits) {
        if (block[at] == 0) return at + 1;  // the empty entry that ends the block
        while (at < maxUnits && block[at] != 0) at++;
        if (at < maxUnits) at++;  // the entry's NUL
    }
    return maxUnits;
}

size_t ComposeChildEnvironment(const wchar_t* block, size_t blockUnits, const wchar_t* const* names,
                               size_t nameCount, wchar_t* out, size_t capacity) {
    size_t needed = 0;
    ForEachKept(block, blockUnits, names, nameCount, [&](const wchar_t*, size_t length) { needed += length + 1; });
    // The final NUL, and a second one for a block without entries.
    needed += needed == 0 ? 2 : 1;
    if (capacity < needed) return 0;
    size_t written = 0;
    ForEachKept(block, blockUnits, names, nameCount, [&](const wchar_t* entry, size_t length) {
        for (size_t i = 0; i < length; i++) out[written++] = entry[i];
        out[written++] = 0;
    });
    while (written < needed) out[written++] = 0;
    return written;
}
