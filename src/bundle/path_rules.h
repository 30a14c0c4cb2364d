// Paths of a server's files as the server resolves them: joined, with "." and ".." resolved.
// Pure: no <windows.h>.
#pragma once

#include <stddef.h>

// base joined with path (forward slashes turned into backslashes, "." and ".." resolved); an
// absolute path ("C:\x", "\\server\share", "\x" on base's drive) stands alone. Gives false (out
// empty) when it does not fit or base is empty for a relative path.
bool ResolvePath(const wchar_t* base, const wchar_t* path, wchar_t* out, size_t capacity);

// The folder of a path (without its trailing backslash), or empty when it has none.
void FolderOf(const wchar_t* path, wchar_t* out, size_t capacity);
