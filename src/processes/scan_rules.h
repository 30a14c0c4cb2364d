// The decisions of the process scan: which process path belongs to a stored server path, which
// file names the forced termination takes for a server's, which entries of the process list can
// be either, judged by the file name the list gives, and the walks that apply them. Pure.
#pragma once

#include <stddef.h>

// The one form in which a stored path and a process's path are compared: full, with long names,
// without the "\\?\" prefix, backslashes only, "." and ".." resolved, and for the stored path
// ".exe" added where CreateProcessW adds it. The platform makes the form (GetFullPathNameW,
// GetLongPathNameW); these are the steps around it.

// Copies path into out without its "\\?\" prefix ("\\?\C:\x" gives "C:\x", "\\?\UNC\host\share"
// gives "\\host\share"), so that the rest can be made full as any other path is; a path without
// the prefix is copied as it is. False, with out untouched, when it does not fit capacity.
bool StripLongPathPrefix(const wchar_t* path, wchar_t* out, size_t capacity);

// Appends ".exe" when the file name (after the last backslash or slash) holds no dot, as
// CreateProcessW does for the program it is given: "bin\mysqld" runs "bin\mysqld.exe". False,
// with path untouched, when the result would not fit capacity. An empty path stays empty.
bool AddDefaultExtension(wchar_t* path, size_t capacity);

// Whether a path may hold an 8.3 short name ("MYSQLD~1.EXE", "PROGRA~1"): only then is its long
// form asked of the file system.
bool MayHoldShortName(const wchar_t* path);

// Whether the process path is the stored path, both in the one form: the same text, A-Z folded
// to a-z and every other unit identical. An empty stored path matches nothing.
bool StoredPathMatches(const wchar_t* stored, const wchar_t* processPath);

// Whether the forced termination takes the process with this path: its file name (the text
// after the last backslash, A-Z lower-cased) ends in exactly ".exe" from its last dot and
// contains "apache.exe", "httpd.exe", "mysqld" or "mariadbd". A path without a backslash is never
// taken.
int IsServerFileName(const wchar_t* processPath);

// The same rule on a file name alone (no folder in front of it).
int IsServerExeName(const wchar_t* fileName);

// The file name in a path or in a name as the process list gives it: the text after its last
// backslash, or the whole text when it holds none.
const wchar_t* ListedFileName(const wchar_t* listedName);

// Whether a process listed under this name can be one whose path the stored path matches: the
// listed file name is the stored path's file name (A-Z folded as the path match folds), or may be
// a short name of it.
bool ListedNameMayMatch(const wchar_t* storedFileName, const wchar_t* listedName);

// The walks of the process list: which processes have their path read, which are ended, and what
// a walk answers. The list and the platform's services come in as plain functions, so that the
// walks run the same over the system's list and over a made-up list. Every walk reads the path of a process
// only when the file name the list gives for it can match (ListedNameMayMatch, IsServerExeName);
// a walk's answer is then the one the full path gives.

// One entry of the process list.
struct ProcessListEntry {
    unsigned long Id;
    unsigned long ParentId;
    const wchar_t* Name;  // the executable's file name as the list gives it; valid until the next entry
};

// What a walk asks of the platform. Next gives the entries in the list's order, the first one at
// its first call, and 0 when there is none left. ReadPath writes the path of the process's
// executable in the one form into path (260 units) or, when it cannot be read, leaves path as it
// was. Terminate ends the process whose path ReadPath has just read (the walks call it for no
// other) and gives 0, or the Windows error code when it cannot be ended. The stored paths handed
// to a walk are in the one form.
struct ProcessList {
    void* Context;
    int (*Next)(void* context, ProcessListEntry* entry);
    void (*ReadPath)(void* context, unsigned long processId, wchar_t* path);
    unsigned long (*Terminate)(void* context, unsigned long processId);
};

// Which of the two stored paths have a process running from them, in one walk that ends as soon
// as every question has its answer. A null or empty stored path has none (and asks nothing); the
// list is not walked when neither path asks.
struct ServerProcessesFound {
    int Apache;
    int MySQL;
};
ServerProcessesFound FindServerProcesses(const ProcessList* list, const wchar_t* apacheStored,
                                         const wchar_t* mysqlStored);

// Ends every process running from the stored path, in list order, and gives 0 when each one was
// ended, else the code of the first that could not be (the walk goes on past it). An empty stored
// path ends nothing and walks nothing.
unsigned long EndStoredPathProcesses(const ProcessList* list, const wchar_t* stored);

// Ends every process whose executable's file name looks like a server's (IsServerFileName), in
// list order; gives what EndStoredPathProcesses gives.
unsigned long EndServerLookalikes(const ProcessList* list);

// The root process of the server that runs from the stored path: the first process in list order
// whose path the stored path matches and whose parent is none of those processes (Apache's
// parent, not its child; MySQL 8's monitor, not its server; a one-process server, itself). 0 when
// none runs, when the stored path is empty, or when every such process's parent is one of them.
// Only the first kMaxRootCandidates processes of the path are looked at. A process whose parent
// is formerParent (not 0) is no root either: it is a child left behind by that ended process.
constexpr size_t kMaxRootCandidates = 64;
unsigned long FindRootProcess(const ProcessList* list, const wchar_t* stored, unsigned long formerParent = 0);
