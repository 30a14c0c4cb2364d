// The decisions of the process scan, on text alone: which process path belongs to a stored
// server path, and which file names the forced termination takes for a server's. Pure.
#pragma once

#include <stddef.h>

// Whether the process path begins with the stored path (of storedLength units, taken by the
// caller once per walk). Only A-Z fold to a-z; every other unit must be identical. An empty
// stored path matches nothing, and a process path shorter than the stored one never matches.
int StoredPathMatches(const wchar_t* stored, size_t storedLength, const wchar_t* processPath);

// Whether the forced termination takes the process with this path: its file name (the text
// after the last backslash, A-Z lower-cased) ends in exactly ".exe" from its last dot and
// contains "apache.exe", "httpd.exe" or "mysqld". A path without a backslash is never taken.
int IsServerFileName(const wchar_t* processPath);
