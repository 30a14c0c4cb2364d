// The process walks against the walks that read every process's path (fuzz/walk_reference.cpp), on
// made-up process lists: the same answers, the same processes ended in the same order, and paths
// read only for processes whose listed name can match (the stored path's file name, or a name
// that may be a short one).
#include <vector>

#include "fuzz_input.h"
#include "platform/text.h"
#include "processes/scan_rules.h"
#include "walk_reference.h"

namespace {

constexpr size_t kMaxProcesses = 12;
constexpr size_t kMaxText = 259;

struct FakeProcess {
    unsigned long id;
    std::wstring name;  // as the list gives it
    std::wstring path;  // the executable's full path
    bool readable;      // whether the path query gives it
    unsigned long endFailure;  // what its end gives: 0, it is ended
};

// One pass over the list, recording what the walk asked for.
struct FakeList {
    const std::vector<FakeProcess>* processes;
    size_t next;
    std::vector<unsigned long> read;
    std::vector<unsigned long> ended;
    std::vector<unsigned long> failures;  // the codes the ends gave, in order
};

int Next(void* context, ProcessListEntry* entry) {
    FakeList* list = static_cast<FakeList*>(context);
    if (list->next == list->processes->size()) return 0;
    const FakeProcess& p = (*list->processes)[list->next++];
    entry->Id = p.id;
    entry->ParentId = 0;
    entry->Name = p.name.c_str();
    return 1;
}

void ReadPath(void* context, unsigned long id, wchar_t* path) {
    FakeList* list = static_cast<FakeList*>(context);
    list->read.push_back(id);
    const FakeProcess& p = (*list->processes)[id - 1];
    if (!p.readable) return;
    for (size_t i = 0; i < p.path.size(); i++) path[i] = p.path[i];
    path[p.path.size()] = 0;
}

unsigned long Terminate(void* context, unsigned long id) {
    FakeList* list = static_cast<FakeList*>(context);
    list->ended.push_back(id);
    const unsigned long failure = (*list->processes)[id - 1].endFailure;
    if (failure != 0) list->failures.push_back(failure);
    return failure;
}

// What a walk that ends gives: the first end's failure, or 0.
unsigned long FirstFailure(const FakeList& list) {
    return list.failures.empty() ? 0 : list.failures.front();
}

FakeList Fresh(const std::vector<FakeProcess>* processes) {
    return FakeList{processes, 0, {}, {}, {}};
}

ProcessList Over(FakeList* list) {
    return ProcessList{list, Next, ReadPath, Terminate};
}

std::wstring FlipAsciiCase(std::wstring text, size_t pattern) {
    for (size_t i = 0; i < text.size(); i++) {
        if (((pattern >> (i % 16)) & 1) == 0) continue;
        wchar_t& c = text[i];
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c + 32);
        else if (c >= L'a' && c <= L'z')
            c = static_cast<wchar_t>(c - 32);
    }
    return text;
}

std::wstring AfterLastBackslash(const std::wstring& text) {
    size_t slash = text.rfind(L'\\');
    return slash == std::wstring::npos ? text : text.substr(slash + 1);
}

bool EqualsFolded(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (ReferenceFold(a[i]) != ReferenceFold(b[i])) return false;
    return true;
}

// Whether the walk may read the process's path for this stored path.
bool Candidate(const std::wstring& stored, const FakeProcess& p) {
    const std::wstring listed = AfterLastBackslash(p.name);
    return !stored.empty() &&
           (EqualsFolded(listed, AfterLastBackslash(stored)) || listed.find(L'~') != std::wstring::npos);
}

// A stored path: free text, one process's path (its letters' case changed), a start of one, one
// with text after it, or empty.
std::wstring MakeStored(FuzzInput* in, const std::vector<FakeProcess>& processes) {
    const size_t how = TakeNumber(in, 0xFFFF);
    const std::wstring text = UpToNul(TakeText(in));
    std::wstring stored;
    if (how % 4 == 0 || processes.empty()) {
        stored = text;
    } else if (how % 4 == 3) {
        stored.clear();
    } else {
        const FakeProcess& p = processes[(how / 4) % processes.size()];
        // Mostly the whole path, so that matches are common; now and then a start of it.
        const size_t cut = (how / 64) % 4 == 0 ? (how / 256) % (p.path.size() + 1) : p.path.size();
        stored = FlipAsciiCase(p.path.substr(0, cut), how);
        if (how % 4 == 2) stored += text;  // longer than the process's path, or beside it
    }
    return stored.substr(0, kMaxText);
}

std::vector<unsigned long> Candidates(const std::wstring& stored, const std::vector<FakeProcess>& processes) {
    std::vector<unsigned long> ids;
    for (const FakeProcess& p : processes)
        if (Candidate(stored, p)) ids.push_back(p.id);
    return ids;
}

bool Subsequence(const std::vector<unsigned long>& part, const std::vector<unsigned long>& whole) {
    size_t j = 0;
    for (unsigned long id : whole)
        if (j < part.size() && part[j] == id) j++;
    return j == part.size();
}

void CheckServer(const std::vector<FakeProcess>& processes, const std::wstring& stored, const wchar_t* apache,
                 const wchar_t* mysql, bool isApache) {
    const int killMode = isApache ? 0 : 1;
    const int runningMode = isApache ? 2 : 3;

    FakeList oldKill = Fresh(&processes);
    ProcessList oldKillWalk = Over(&oldKill);
    FUZZ_CHECK(ReferenceScanServerProcesses(&oldKillWalk, killMode, apache, mysql) == 0);
    FakeList newKill = Fresh(&processes);
    ProcessList newKillWalk = Over(&newKill);
    const unsigned long killFailure = EndStoredPathProcesses(&newKillWalk, stored.c_str());
    // The same processes tried, in the same order, past any that could not be ended; the first
    // failure given; paths read for exactly the processes listed under a name that can match.
    FUZZ_CHECK(newKill.ended == oldKill.ended);
    FUZZ_CHECK(killFailure == FirstFailure(newKill));
    FUZZ_CHECK(newKill.read == Candidates(stored, processes));

    FakeList oldRunning = Fresh(&processes);
    ProcessList oldRunningWalk = Over(&oldRunning);
    const int wasRunning = ReferenceScanServerProcesses(&oldRunningWalk, runningMode, apache, mysql);
    FUZZ_CHECK(wasRunning == (oldKill.ended.empty() ? 0 : 1));
    FakeList newRunning = Fresh(&processes);
    ProcessList newRunningWalk = Over(&newRunning);
    const ServerProcessesFound found = FindServerProcesses(
        &newRunningWalk, isApache ? stored.c_str() : nullptr, isApache ? nullptr : stored.c_str());
    const int running = isApache ? found.Apache : found.MySQL;
    FUZZ_CHECK(running == (newKill.ended.empty() ? 0 : 1));
    FUZZ_CHECK((isApache ? found.MySQL : found.Apache) == 0);
    FUZZ_CHECK(newRunning.ended.empty());
    // The running walk reads the candidates in order and stops at the first one it takes.
    std::vector<unsigned long> expectedReads = newKill.read;
    if (running) {
        size_t at = 0;
        while (expectedReads[at] != newKill.ended.front()) at++;
        expectedReads.resize(at + 1);
    }
    FUZZ_CHECK(newRunning.read == expectedReads);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in{data, size, 0};
    const size_t count = TakeNumber(&in, kMaxProcesses);
    std::vector<FakeProcess> processes;
    for (size_t i = 0; i < count; i++) {
        const size_t how = TakeNumber(&in, 0xFFFF);
        FakeProcess p;
        p.id = static_cast<unsigned long>(i + 1);
        p.path = UpToNul(TakeText(&in)).substr(0, kMaxText);
        p.readable = how % 4 != 0;
        // Now and then one refuses its end, with a code of its own (never 0).
        p.endFailure = (how / 256) % 4 == 0 ? static_cast<unsigned long>(i + 1) * 7 : 0;
        // The list gives the executable's file name, in some case of A-Z, or now and then its
        // whole path (as old systems did).
        const std::wstring listed = (how / 4) % 8 == 0 ? p.path : AfterLastBackslash(p.path);
        p.name = FlipAsciiCase(listed, how / 32);
        processes.push_back(p);
    }
    const std::wstring apache = MakeStored(&in, processes);
    const std::wstring mysql = MakeStored(&in, processes);
    wchar_t apacheBuffer[kTextCapacity] = {};
    wchar_t mysqlBuffer[kTextCapacity] = {};
    CopyText(apacheBuffer, CountOf(apacheBuffer), apache.c_str());
    CopyText(mysqlBuffer, CountOf(mysqlBuffer), mysql.c_str());

    CheckServer(processes, apache, apacheBuffer, mysqlBuffer, true);
    CheckServer(processes, mysql, apacheBuffer, mysqlBuffer, false);

    // The tray's one walk answers both as the two walks do.
    FakeList both = Fresh(&processes);
    ProcessList bothWalk = Over(&both);
    const ServerProcessesFound found = FindServerProcesses(&bothWalk, apacheBuffer, mysqlBuffer);
    FakeList apacheOnly = Fresh(&processes);
    ProcessList apacheWalk = Over(&apacheOnly);
    FakeList mysqlOnly = Fresh(&processes);
    ProcessList mysqlWalk = Over(&mysqlOnly);
    FUZZ_CHECK(found.Apache == FindServerProcesses(&apacheWalk, apacheBuffer, nullptr).Apache);
    FUZZ_CHECK(found.MySQL == FindServerProcesses(&mysqlWalk, nullptr, mysqlBuffer).MySQL);
    FUZZ_CHECK(both.ended.empty());
    for (unsigned long id : both.read) {
        const FakeProcess& p = processes[id - 1];
        FUZZ_CHECK(Candidate(apache, p) || Candidate(mysql, p));
    }
    // No path is read twice in one walk.
    for (size_t i = 1; i < both.read.size(); i++) FUZZ_CHECK(both.read[i - 1] < both.read[i]);

    // The forced termination: exactly the same processes, reading only server-like names.
    FakeList oldAll = Fresh(&processes);
    ProcessList oldAllWalk = Over(&oldAll);
    ReferenceKillAllServersWalk(&oldAllWalk);
    FakeList newAll = Fresh(&processes);
    ProcessList newAllWalk = Over(&newAll);
    const unsigned long allFailure = EndServerLookalikes(&newAllWalk);
    FUZZ_CHECK(newAll.ended == oldAll.ended);
    FUZZ_CHECK(allFailure == FirstFailure(newAll));
    FUZZ_CHECK(Subsequence(newAll.read, oldAll.read));
    FUZZ_CHECK(newAll.read.size() <= oldAll.read.size());
    return 0;
}
