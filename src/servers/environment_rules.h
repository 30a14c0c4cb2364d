// The environment block a server is started with: Zorbel's own block less the variables that
// would make a server mistake itself for another process's child. Pure: no <windows.h>, so it is
// tested by a table and fuzzed.
#pragma once

#include <stddef.h>

// A block is a run of "NAME=value" entries, each ended by a NUL, and one more NUL after the last
// (an empty block is two NULs). Entries whose name begins with '=' ("=C:=C:\\Web") are the
// per-drive current folders that Windows keeps in the block; they are names like any other here.

// Units of the block up to and including its final NUL, reading at most maxUnits units; a block
// that is not ended within them counts as ending there (its last entry cut at that point).
size_t EnvironmentBlockUnits(const wchar_t* block, size_t maxUnits);

// Copies the block of blockUnits units (as EnvironmentBlockUnits gives) into out (capacity units)
// without the entries whose name equals one of names (the ASCII letters folded, as Windows
// compares variable names). The other entries keep their order, which is the sorted order that
// Windows keeps its own block in. Returns the units written, the final NUL included (at least 2);
// 0 when capacity is too small, and then out is untouched. A capacity of blockUnits + 2 always
// suffices (a cut last entry gets its NUL, and the block its final one).
size_t ComposeChildEnvironment(const wchar_t* block, size_t blockUnits, const wchar_t* const* names,
                               size_t nameCount, wchar_t* out, size_t capacity);
