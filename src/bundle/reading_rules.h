// One reading of a server's configuration files, shared by the Apache and the MySQL rules: the
// files and variables come through TextFiles; each file is read at most once, and the reading
// stops at its budget. Pure: no <windows.h>.
#pragma once

#include <stddef.h>

#include "platform/text.h"

// One reading of a server's files reads each file at most once and stops at these bounds;
// whatever is left after them is unknown.
constexpr size_t kMaxReadingFiles = 64;
constexpr size_t kMaxReadingBytes = 16 * 1024 * 1024;
// A configuration file larger than this is no configuration: it is not read (and so unknown).
constexpr size_t kMaxConfigurationBytes = 4 * 1024 * 1024;

// What Read found at a path.
enum class FileRead {
    Read,     // *text and *length hold its text, *bytes its size
    Missing,  // nothing there
    Unread,   // something there that was not read: a folder, more than maxBytes, an error
};

// The files and variables that the rules may read. Read gives the text of the file at path
// (UTF-16, not NUL-terminated), which stays valid until Release is called with it; a file of more
// than maxBytes is not read. Variable gives an environment variable, or false when it is not
// set. Any member may be null: nothing can be read then. The rules keep no state of their own
// between calls, so that readings may run on several threads at once.
struct TextFiles {
    void* Context;
    FileRead (*Read)(void* context, const wchar_t* path, size_t maxBytes, const wchar_t** text, size_t* length,
                     size_t* bytes);
    void (*Release)(void* context, const wchar_t* text);
    bool (*Variable)(void* context, const wchar_t* name, wchar_t* value, size_t capacity);
};

// --- For the parsers of the configuration files ---

// A configuration line, continuation lines and expanded variables included; a longer one is
// unreadable and skipped.
constexpr size_t kLineCapacity = 1024;
// A directive's, define's, module's or option's name.
constexpr size_t kNameCapacity = 64;
// Includes inside includes go this deep (httpd allows 128, real bundles use two or three); a
// deeper one is left unread, and the reading is then incomplete.
constexpr size_t kMaxIncludeDepth = 16;

inline bool IsBlank(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n';
}

// The lines of one text, one after the other.
struct LineReader {
    const wchar_t* Text;
    size_t Length;
    size_t At;
};

// The next line of the text with its continuation lines (a line that ends with a backslash goes
// on in the next), in line (kLineCapacity units), *start past its leading blanks; comment and
// empty lines are skipped, and so is a line too long to hold. False at the end.
bool NextLine(LineReader* reader, wchar_t* line, const wchar_t** start);

// What one reading of a server's files has had so far. All on the caller's stack: readings on
// several threads share nothing.
struct Reading {
    const TextFiles* Files;
    unsigned long long Tried[kMaxReadingFiles];  // every path asked for, found or not
    size_t TriedCount;
    size_t Bytes;
    bool Incomplete;  // something that may count was left unread
};

// Gives the text of the file at path (to be given back with CloseText), unless this reading has
// asked for it before; depth is the number of files open around it. A file that is there but is
// not read (too large for what is left of the budget, a folder, an error) and any file past the
// reading's bounds leave the reading incomplete. False (text and length untouched) when nothing
// is read.
bool OpenOnce(Reading* reading, const wchar_t* path, size_t depth, const wchar_t** text, size_t* length);

void CloseText(const Reading& reading, const wchar_t* text);
