/*
 * Turns a path as written in a setting into one plain backslash path by text work alone, without
 * looking at the disk. ResolvePath asks RootLength whether the path stands alone or must be joined
 * to base, and NormalizePath then cleans the joined copy before it goes to out. FolderOf cuts off
 * the last part, and its result can serve as the next base.
 */
#include "bundle/path_rules.h"

#include "platform/text.h"

namespace {

// Length of the root of an absolute path with backslashes: "C:\" or "C:" (3 or 2),
// "\\server\share\" (up to and with the backslash after the share), "\" (1); 0 for a relative one.
size_t RootLength(const wchar_t* path) {
    if (path[0] != 0 && path[1] == L':') return path[2] == L'\\' ? 3 : 2;
    if (path[0] == L'\\' && path[1] == L'\\') {
        size_t i = 2;
        int parts = 0;
        // Stops after the backslash that ends the share, so "\\srv\data\logs" gives 11 and a ".."
        // cannot climb out of the share.
        while (path[i] != 0 && parts < 2) {
            if (path[i] == L'\\') parts++;
            i++;
        }
        return i;
    }
    return path[0] == L'\\' ? 1 : 0;
}

// Resolves "." and ".." and drops empty parts and a trailing backslash, in place.
void NormalizePath(wchar_t* path) {
    const size_t root = RootLength(path);
    size_t out = root;
    size_t in = root;
    size_t starts[kTextCapacity];
    size_t depth = 0;
    while (path[in] != 0) {
        size_t end = in;
        while (path[end] != 0 && path[end] != L'\\') end++;
        const size_t length = end - in;
        if (length == 0 || (length == 1 && path[in] == L'.')) {
            // nothing
        } else if (length == 2 && path[in] == L'.' && path[in + 1] == L'.') {
            // Going back to the start of the last kept part also drops the separator before it: in
            // "C:\a\b\..", b starts at 4, which leaves "C:\a". At the root there is nothing to go
            // back to, and the ".." is dropped.
            if (depth > 0) out = starts[--depth];
        } else {
            if (out > root) path[out++] = L'\\';
            if (depth < CountOf(starts)) starts[depth++] = out > root ? out - 1 : root;
            for (size_t i = in; i < end; i++) path[out++] = path[i];
        }
        in = path[end] == 0 ? end : end + 1;
    }
    path[out] = 0;
}

}  // namespace

void FolderOf(const wchar_t* path, wchar_t* out, size_t capacity) {
    const long slash = FindLastOf(path, L'\\');
    if (slash < 0 || !CopyTextPart(out, capacity, path, static_cast<size_t>(slash))) {
        if (capacity) out[0] = 0;
    }
}

bool ResolvePath(const wchar_t* base, const wchar_t* path, wchar_t* out, size_t capacity) {
    wchar_t joined[2 * kTextCapacity] = {};
    wchar_t converted[kTextCapacity] = {};
    if (capacity == 0) return false;
    // Cleared before path is read, so out must not be the same buffer as path or base.
    out[0] = 0;
    if (!CopyText(converted, CountOf(converted), path)) return false;
    for (size_t i = 0; converted[i] != 0; i++)
        if (converted[i] == L'/') converted[i] = L'\\';
    const size_t root = RootLength(converted);
    bool fits = true;
    if (root >= 2 || (root == 1 && base[0] == 0)) {
        fits = CopyText(joined, CountOf(joined), converted) != 0;
    } else if (root == 1) {
        // "\x": the root of base's drive.
        const size_t baseRoot = RootLength(base);
        wchar_t drive[kTextCapacity] = {};
        // With base "C:\srv", "\logs" becomes "C:\logs"; only a base with a drive letter lends its
        // first two units.
        CopyTextPart(drive, CountOf(drive), base, baseRoot >= 2 && base[1] == L':' ? 2 : 0);
        fits = CopyText(joined, CountOf(joined), drive) && AppendText(joined, CountOf(joined), converted);
    } else {
        if (base[0] == 0 && converted[0] != 0) return false;
        fits = CopyText(joined, CountOf(joined), base) && AppendText(joined, CountOf(joined), L"\\") &&
               AppendText(joined, CountOf(joined), converted);
    }
    if (!fits) return false;
    for (size_t i = 0; joined[i] != 0; i++)
        if (joined[i] == L'/') joined[i] = L'\\';
    NormalizePath(joined);
    // The capacity is checked after normalizing, so a long join that shrinks through ".." can
    // still fit.
    if (!CopyText(out, capacity, joined)) {
        out[0] = 0;
        return false;
    }
    return out[0] != 0;
}
