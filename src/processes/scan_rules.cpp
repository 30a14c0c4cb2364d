#include "processes/scan_rules.h"

#include "platform/text.h"

namespace {

// Whether the text holds part anywhere.
bool ContainsText(const wchar_t* text, const wchar_t* part) {
    for (const wchar_t* s = text; *s != 0; s++) {
        size_t i = 0;
        while (part[i] != 0 && s[i] == part[i]) i++;
        if (part[i] == 0) return true;
    }
    return false;
}

bool SameText(const wchar_t* a, const wchar_t* b) {
    while (*a != 0 && *a == *b) {
        a++;
        b++;
    }
    return *a == *b;
}

// A stored path as one walk tests it: taken once, since the path does not change while it runs.
struct StoredPathTest {
    const wchar_t* Path;
    size_t Length;  // 0: the path asks nothing
    const wchar_t* FileName;
};

StoredPathTest MakeTest(const wchar_t* stored) {
    StoredPathTest test = {stored, 0, nullptr};
    if (!stored) return test;
    test.Length = TextLength(stored, kTextCapacity);
    test.FileName = ListedFileName(stored);
    return test;
}

bool MayMatch(const StoredPathTest& test, const ProcessListEntry& entry) {
    return test.Length > 0 && ListedNameMayMatch(test.FileName, entry.Name);
}

bool Matches(const StoredPathTest& test, const wchar_t* path) {
    return test.Length > 0 && StoredPathMatches(test.Path, path);
}

bool IsSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

// The path of the entry's process; emptied first, so that a path that cannot be read is empty
// rather than the last process's.
void ReadPath(const ProcessList* list, const ProcessListEntry& entry, wchar_t* path) {
    path[0] = 0;
    list->ReadPath(list->Context, entry.Id, path);
}

// A walk that ends goes on past a process it cannot end (the others are still to be ended) and
// gives the first failure.
void KeepFirstFailure(unsigned long* first, unsigned long failure) {
    if (*first == 0) *first = failure;
}

}  // namespace

bool StripLongPathPrefix(const wchar_t* path, wchar_t* out, size_t capacity) {
    const wchar_t* rest = path;
    bool unc = false;
    if (StartsWithFoldingAscii(path, L"\\\\?\\UNC\\", 8)) {
        rest = path + 8;
        unc = true;
    } else if (StartsWithFoldingAscii(path, L"\\\\?\\", 4)) {
        rest = path + 4;
    }
    const size_t lead = unc ? 2 : 0;
    if (TextLength(rest, capacity) + lead >= capacity) return false;
    if (unc) {
        CopyText(out, capacity, L"\\\\");
    } else if (capacity > 0) {
        out[0] = 0;
    }
    return AppendText(out, capacity, rest) != 0;
}

bool AddDefaultExtension(wchar_t* path, size_t capacity) {
    const size_t length = TextLength(path, capacity);
    if (length == 0 || length >= capacity) return length == 0;
    size_t nameStart = length;
    while (nameStart > 0 && !IsSeparator(path[nameStart - 1])) nameStart--;
    for (size_t i = nameStart; i < length; i++)
        if (path[i] == L'.') return true;
    // A path that ends in a separator names a folder, which no extension makes a program.
    if (nameStart == length) return true;
    const wchar_t extension[] = L".exe";
    if (length + CountOf(extension) > capacity) return false;
    return AppendText(path, capacity, extension) != 0;
}

bool MayHoldShortName(const wchar_t* path) {
    for (const wchar_t* s = path; *s != 0; s++)
        if (*s == L'~') return true;
    return false;
}

bool StoredPathMatches(const wchar_t* stored, const wchar_t* processPath) {
    if (!stored || stored[0] == 0) return false;
    return EqualsFoldingAscii(stored, processPath) != 0;
}

int IsServerFileName(const wchar_t* processPath) {
    long slash = FindLastOf(processPath, L'\\');
    if (slash < 0) return 0;
    return IsServerExeName(processPath + slash + 1);
}

int IsServerExeName(const wchar_t* fileName) {
    wchar_t name[kTextCapacity];
    CopyText(name, CountOf(name), fileName);
    for (size_t i = 0; name[i] != 0; i++) name[i] = FoldAsciiCase(name[i]);

    long dot = FindLastOf(name, L'.');
    if (dot < 0 || !SameText(name + dot, L".exe")) return 0;
    // MariaDB 10.5 and later name their server mariadbd.exe; its client mariadb.exe, like
    // mysql.exe, is no server.
    const wchar_t* const parts[] = {L"apache.exe", L"httpd.exe", L"mysqld", L"mariadbd"};
    for (const wchar_t* part : parts)
        if (ContainsText(name, part)) return 1;
    return 0;
}

const wchar_t* ListedFileName(const wchar_t* listedName) {
    long slash = FindLastOf(listedName, L'\\');
    return slash < 0 ? listedName : listedName + slash + 1;
}

bool ListedNameMayMatch(const wchar_t* storedFileName, const wchar_t* listedName) {
    const wchar_t* listed = ListedFileName(listedName);
    return EqualsFoldingAscii(listed, storedFileName) != 0 || MayHoldShortName(listed);
}

ServerProcessesFound FindServerProcesses(const ProcessList* list, const wchar_t* apacheStored,
                                         const wchar_t* mysqlStored) {
    ServerProcessesFound found = {0, 0};
    const StoredPathTest apache = MakeTest(apacheStored);
    const StoredPathTest mysql = MakeTest(mysqlStored);
    bool askApache = apache.Length > 0;
    bool askMySQL = mysql.Length > 0;
    ProcessListEntry entry = {};
    wchar_t path[kTextCapacity];
    while ((askApache || askMySQL) && list->Next(list->Context, &entry)) {
        const bool apacheCandidate = askApache && MayMatch(apache, entry);
        const bool mysqlCandidate = askMySQL && MayMatch(mysql, entry);
        if (!apacheCandidate && !mysqlCandidate) continue;
        ReadPath(list, entry, path);
        if (apacheCandidate && Matches(apache, path)) {
            found.Apache = 1;
            askApache = false;
        }
        if (mysqlCandidate && Matches(mysql, path)) {
            found.MySQL = 1;
            askMySQL = false;
        }
    }
    return found;
}

unsigned long EndStoredPathProcesses(const ProcessList* list, const wchar_t* stored) {
    const StoredPathTest test = MakeTest(stored);
    if (test.Length == 0) return 0;
    unsigned long failure = 0;
    ProcessListEntry entry = {};
    wchar_t path[kTextCapacity];
    while (list->Next(list->Context, &entry)) {
        if (!MayMatch(test, entry)) continue;
        ReadPath(list, entry, path);
        if (Matches(test, path)) KeepFirstFailure(&failure, list->Terminate(list->Context, entry.Id));
    }
    return failure;
}

unsigned long EndServerLookalikes(const ProcessList* list) {
    unsigned long failure = 0;
    ProcessListEntry entry = {};
    wchar_t path[kTextCapacity];
    while (list->Next(list->Context, &entry)) {
        if (!IsServerExeName(ListedFileName(entry.Name))) continue;
        ReadPath(list, entry, path);
        if (IsServerFileName(path)) KeepFirstFailure(&failure, list->Terminate(list->Context, entry.Id));
    }
    return failure;
}

unsigned long FindRootProcess(const ProcessList* list, const wchar_t* stored, unsigned long formerParent) {
    const StoredPathTest test = MakeTest(stored);
    if (test.Length == 0) return 0;
    struct Candidate {
        unsigned long Id;
        unsigned long ParentId;
    };
    Candidate found[kMaxRootCandidates] = {};
    size_t count = 0;
    ProcessListEntry entry = {};
    wchar_t path[kTextCapacity];
    while (count < kMaxRootCandidates && list->Next(list->Context, &entry)) {
        if (!MayMatch(test, entry)) continue;
        ReadPath(list, entry, path);
        if (Matches(test, path) && (formerParent == 0 || entry.ParentId != formerParent))
            found[count++] = {entry.Id, entry.ParentId};
    }
    for (size_t i = 0; i < count; i++) {
        bool parentIsOne = false;
        for (size_t k = 0; k < count && !parentIsOne; k++) parentIsOne = k != i && found[k].Id == found[i].ParentId;
        if (!parentIsOne) return found[i].Id;
    }
    return 0;
}
