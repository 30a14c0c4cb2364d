// The decisions of the process scan: which process path belongs to a stored server path, which
// file names the forced termination takes for a server's, which entries of the process list can
// be either, judged by the file name the list gives, and the walks that apply them. Pure.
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

// The same rule on a file name alone (no folder in front of it).
int IsServerExeName(const wchar_t* fileName);

// The file name in a name as the process list gives it: the text after its last backslash, or
// the whole name when it holds none.
const wchar_t* ListedFileName(const wchar_t* listedName);

// Where the file-name part of a stored path starts: the index after its last backslash among its
// first storedLength units, or storedLength when it holds none (such a path ends inside the
// folders of a process path and so says nothing of the file name).
size_t StoredFileNameStart(const wchar_t* stored, size_t storedLength);

// Whether a process listed under this name can be one whose path the stored path matches: the
// listed file name begins with the stored path's file-name part (from nameStart, as
// StoredFileNameStart gave it, to storedLength), A-Z folded as the path match folds. A process
// that does not pass cannot match, unless it runs from a folder below the stored path's folder
// whose name begins with that part (C:\srv\httpd.exe\other.exe for C:\srv\httpd.exe).
int ListedNameMayMatch(const wchar_t* stored, size_t storedLength, size_t nameStart,
                       const wchar_t* listedName);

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
// its first call, and 0 when there is none left. ReadPath writes the full path of the process's
// executable into path (260 units) or, when it cannot be read, leaves path as it was. Terminate
// ends the process, silently when it cannot.
struct ProcessList {
    void* Context;
    int (*Next)(void* context, ProcessListEntry* entry);
    void (*ReadPath)(void* context, unsigned long processId, wchar_t* path);
    void (*Terminate)(void* context, unsigned long processId);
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

// Ends every process running from the stored path, in list order. An empty stored path ends
// nothing and walks nothing.
void EndStoredPathProcesses(const ProcessList* list, const wchar_t* stored);

// Ends every process whose executable's file name looks like a server's (IsServerFileName), in
// list order.
void EndServerLookalikes(const ProcessList* list);

// The root process of the server that runs from the stored path: the first process in list order
// whose path the stored path matches and whose parent is none of those processes (Apache's
// parent, not its child; MySQL 8's monitor, not its server; a one-process server, itself). 0 when
// none runs, when the stored path is empty, or when every such process's parent is one of them.
// Only the first kMaxRootCandidates processes of the path are looked at. A process whose parent
// is formerParent (not 0) is no root either: it is a child left behind by that ended process.
constexpr size_t kMaxRootCandidates = 64;
unsigned long FindRootProcess(const ProcessList* list, const wchar_t* stored, unsigned long formerParent = 0);
