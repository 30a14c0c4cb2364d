#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "servers/scan_rules.h"

namespace {

int Matches(const std::wstring& stored, const std::wstring& processPath) {
    return StoredPathMatches(stored.c_str(), stored.size(), processPath.c_str());
}

TEST(StoredPathMatches, Table) {
    struct {
        const wchar_t* stored;
        const wchar_t* process;
        int expected;
    } cases[] = {
        {L"C:\\srv\\apache\\bin\\httpd.exe", L"C:\\srv\\apache\\bin\\httpd.exe", 1},  // the same path
        {L"C:\\srv\\apache\\bin\\httpd", L"c:\\SRV\\Apache\\bin\\httpd.exe", 1},     // prefix, A-Z folded
        {L"c:\\srv\\apache\\bin\\httpd.exe", L"C:\\SRV\\APACHE\\BIN\\HTTPD.EXE", 1},  // folded both ways
        {L"C:\\srv\\apache\\bin\\httpd", L"C:\\srv\\apache\\bin\\httpd-helper.exe", 1},  // any process below it
        {L"C:\\srv\\", L"C:\\srv\\mysql\\bin\\mysqld.exe", 1},  // a folder is a prefix too
        {L"C:\\srv\\apache\\bin\\httpd.exe", L"C:\\srv\\apache\\bin\\httpd.ex", 0},  // stored longer
        {L"C:\\srv\\apache\\bin\\httpd.exe", L"", 0},                             // unreadable process
        {L"C:\\srv\\apache\\bin\\httpd.exe", L"D:\\srv\\apache\\bin\\httpd.exe", 0},
        {L"C:\\srv\\apache\\bin\\httpd.exe", L"C:\\srv\\mysql\\bin\\mysqld.exe", 0},
        {L"C:\\Serveur\\\u00C9t\u00E9\\httpd.exe", L"C:\\serveur\\\u00C9t\u00E9\\HTTPD.exe", 1},  // same accents
        {L"C:\\Serveur\\\u00C9t\u00E9\\httpd.exe", L"C:\\Serveur\\\u00E9t\u00E9\\httpd.exe", 0},  // É vs é
        {L"C:\\\u0410\\httpd.exe", L"C:\\\u0430\\httpd.exe", 0},  // Cyrillic А vs а
        {L"C:\\srv\\[x]\\httpd.exe", L"C:\\srv\\{x}\\httpd.exe", 0},  // [ and { are 0x20 apart, not letters
        {L"C:\\srv\\@\\httpd.exe", L"C:\\srv\\`\\httpd.exe", 0},       // @ and ` likewise
        {L"", L"C:\\srv\\apache\\bin\\httpd.exe", 0},                  // an empty stored path matches nothing
        {L"", L"", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Matches(c.stored, c.process), c.expected)
            << "stored '" << testing::PrintToString(std::wstring(c.stored)) << "' process '"
            << testing::PrintToString(std::wstring(c.process)) << "'";
    }
}

// The length handed in is what is compared: the walk takes it once, so the function never looks
// at the stored text beyond it.
TEST(StoredPathMatches, ComparesTheGivenLengthOnly) {
    const wchar_t stored[] = L"C:\\srv\\apache\\bin\\httpd.exe";
    EXPECT_EQ(StoredPathMatches(stored, 0, L"C:\\srv\\apache\\bin\\httpd.exe"), 0);
    EXPECT_EQ(StoredPathMatches(stored, 7, L"C:\\srv\\mysql\\bin\\mysqld.exe"), 1);  // "C:\srv\"
    EXPECT_EQ(StoredPathMatches(stored, 8, L"C:\\srv\\mysql\\bin\\mysqld.exe"), 0);
}

TEST(IsServerFileName, Table) {
    struct {
        const wchar_t* name;
        int expected;
    } cases[] = {
        {L"httpd.exe", 1},      // contains "httpd.exe"
        {L"APACHE.EXE", 1},     // lower-cased before the tests
        {L"mysqld.exe", 1},     // contains "mysqld"
        {L"mysqldump.exe", 1},  // contains "mysqld"
        {L"myhttpd.exe", 1},    // contains "httpd.exe"
        {L"apache2.exe", 0},    // contains none of the three
        {L"mysql.exe", 0},      // contains none of the three
        {L"httpd.exe.old", 0},  // the text from the last "." is not ".exe"
        {L"mysqld", 0},         // no "."
        // Beyond the table: the ".exe" test is exact after lower-casing A-Z only.
        {L"HTTPD.Exe", 1},
        {L"httpd.exe ", 0},
        {L"mysqld.ex", 0},
        {L"mysqld.exe.exe", 1},
        {L"xmysqld-nt.exe", 1},
        {L"httpd.\u0415XE", 0},  // Cyrillic Е does not fold to e
        {L".exe", 0},
        {L"", 0},
    };
    for (const auto& c : cases) {
        std::wstring path = std::wstring(L"C:\\srv\\Some.Dir\\bin\\") + c.name;
        EXPECT_EQ(IsServerFileName(path.c_str()), c.expected) << testing::PrintToString(path);
    }
}

// Only the file name counts: the folders above it are never tested.
TEST(IsServerFileName, LooksAtTheFileNameAfterTheLastBackslashOnly) {
    EXPECT_EQ(IsServerFileName(L"C:\\httpd.exe\\mysqld\\php.exe"), 0);
    EXPECT_EQ(IsServerFileName(L"C:\\apache.exe\\bin.exe"), 0);
    EXPECT_EQ(IsServerFileName(L"D:\\x\\y\\z\\apache.exe"), 1);
    EXPECT_EQ(IsServerFileName(L"httpd.exe"), 0);  // no backslash: an unreadable path, passed over
    EXPECT_EQ(IsServerFileName(L""), 0);
    EXPECT_EQ(IsServerFileName(L"C:\\srv\\"), 0);
}

// A file name that fills the whole buffer is still decided without overrunning it.
TEST(IsServerFileName, LongestPath) {
    std::wstring path = L"C:\\" + std::wstring(259 - 3 - 10, L'a') + L"mysqld.exe";
    ASSERT_EQ(path.size(), 259u);
    EXPECT_EQ(IsServerFileName(path.c_str()), 1);
    path[path.size() - 1] = L'x';
    EXPECT_EQ(IsServerFileName(path.c_str()), 0);
}

// The rule on a file name alone decides as the rule on a path with that file name.
TEST(IsServerExeName, AgreesWithThePathRuleOnTheSameFileName) {
    for (const wchar_t* name : {L"httpd.exe", L"APACHE.EXE", L"mysqldump.exe", L"myhttpd.exe", L"apache2.exe",
                                L"mysql.exe", L"httpd.exe.old", L"mysqld", L".exe", L""}) {
        std::wstring path = std::wstring(L"C:\\srv\\bin\\") + name;
        EXPECT_EQ(IsServerExeName(name), IsServerFileName(path.c_str())) << testing::PrintToString(path);
    }
}

TEST(ListedFileName, TextAfterTheLastBackslashOrTheWholeName) {
    EXPECT_EQ(std::wstring(ListedFileName(L"httpd.exe")), L"httpd.exe");
    EXPECT_EQ(std::wstring(ListedFileName(L"C:\\srv\\bin\\httpd.exe")), L"httpd.exe");
    EXPECT_EQ(std::wstring(ListedFileName(L"C:\\srv\\")), L"");
    EXPECT_EQ(std::wstring(ListedFileName(L"")), L"");
}

TEST(StoredFileNameStart, AfterTheLastBackslashWithinTheLength) {
    const wchar_t stored[] = L"C:\\srv\\bin\\httpd.exe";
    EXPECT_EQ(StoredFileNameStart(stored, 20), 11u);  // "httpd.exe"
    EXPECT_EQ(StoredFileNameStart(stored, 11), 11u);  // "C:\srv\bin\": no file-name part
    EXPECT_EQ(StoredFileNameStart(stored, 10), 7u);   // "C:\srv\bin": "bin"
    EXPECT_EQ(StoredFileNameStart(L"httpd", 5), 5u);  // no backslash: nothing to say of the file name
    EXPECT_EQ(StoredFileNameStart(L"", 0), 0u);
}

// Whether a listed process can be one of the stored path's: its listed file name begins with the
// stored path's file-name part, A-Z folded and nothing else.
TEST(ListedNameMayMatch, Table) {
    struct {
        const wchar_t* stored;
        const wchar_t* listed;
        int expected;
    } cases[] = {
        {L"C:\\srv\\bin\\httpd.exe", L"httpd.exe", 1},
        {L"C:\\srv\\bin\\httpd.exe", L"HTTPD.EXE", 1},     // A-Z fold
        {L"C:\\srv\\bin\\HTTPD", L"httpd-helper.exe", 1},  // a stored path without ".exe"
        {L"C:\\srv\\bin\\httpd.exe", L"httpd.ex", 0},      // shorter than the stored file name
        {L"C:\\srv\\bin\\httpd.exe", L"myhttpd.exe", 0},   // begins otherwise
        {L"C:\\srv\\bin\\httpd.exe", L"php-cgi.exe", 0},
        {L"C:\\srv\\bin\\", L"php-cgi.exe", 1},  // a folder: any file name
        {L"C:\\srv\\bin", L"php-cgi.exe", 0},    // "bin" is a file-name part
        {L"C:\\srv\\bin", L"bin.exe", 1},
        {L"C:", L"php-cgi.exe", 1},                                // no backslash: any file name
        {L"C:\\srv\\\u00C9t\u00E9.exe", L"\u00E9T\u00E9.EXE", 0},  // É and é do not fold
        {L"C:\\srv\\\u00C9t\u00E9.exe", L"\u00C9T\u00E9.exe", 1},
        {L"C:\\srv\\bin\\httpd.exe", L"D:\\other\\httpd.exe",
         1},  // a listed name with a folder: its file name
        {L"C:\\srv\\bin\\httpd.exe", L"", 0},
    };
    for (const auto& c : cases) {
        const std::wstring stored = c.stored;
        const size_t start = StoredFileNameStart(stored.c_str(), stored.size());
        EXPECT_EQ(ListedNameMayMatch(stored.c_str(), stored.size(), start, c.listed), c.expected)
            << testing::PrintToString(stored) << " listed as "
            << testing::PrintToString(std::wstring(c.listed));
    }
}

// Every process whose path the stored path matches passes under its own file name, except one
// that runs from a folder below named like the stored file name.
TEST(ListedNameMayMatch, EveryMatchPassesButAFolderNamedLikeTheFile) {
    const std::wstring stored = L"C:\\srv\\bin\\httpd";
    const size_t start = StoredFileNameStart(stored.c_str(), stored.size());
    const struct {
        const wchar_t* path;
        int passes;
    } cases[] = {
        {L"C:\\srv\\bin\\httpd.exe", 1},
        {L"c:\\SRV\\bin\\HTTPD-x.exe", 1},
        {L"C:\\srv\\bin\\httpdx\\httpd.exe", 1},     // a folder below, yet a file of the same name
        {L"C:\\srv\\bin\\httpd.exe\\other.exe", 0},  // the one difference to the path rule
    };
    for (const auto& c : cases) {
        ASSERT_EQ(StoredPathMatches(stored.c_str(), stored.size(), c.path), 1);
        EXPECT_EQ(ListedNameMayMatch(stored.c_str(), stored.size(), start, ListedFileName(c.path)), c.passes)
            << testing::PrintToString(std::wstring(c.path));
    }
}

// The walks over a made-up process list: what they answer, which paths they read, which
// processes they end and in which order.
struct Listed {
    unsigned long id;
    std::wstring name;  // as the list gives it
    std::wstring path;  // what the path query gives; empty: it cannot be read
    unsigned long parent = 0;
};

struct FakeList {
    std::vector<Listed> processes;
    size_t next = 0;
    std::vector<unsigned long> read;
    std::vector<unsigned long> ended;
    std::wstring lastWritten;
};

int Next(void* context, ProcessListEntry* entry) {
    FakeList* list = static_cast<FakeList*>(context);
    if (list->next == list->processes.size()) return 0;
    const Listed& p = list->processes[list->next++];
    entry->Id = p.id;
    entry->ParentId = p.parent;
    entry->Name = p.name.c_str();
    return 1;
}

void ReadPath(void* context, unsigned long id, wchar_t* path) {
    FakeList* list = static_cast<FakeList*>(context);
    list->read.push_back(id);
    // The walk must hand in an emptied buffer: a path that cannot be read stays empty.
    EXPECT_EQ(path[0], 0) << id;
    for (const Listed& p : list->processes) {
        if (p.id != id || p.path.empty()) continue;
        p.path.copy(path, p.path.size());
        path[p.path.size()] = 0;
    }
}

void Terminate(void* context, unsigned long id) {
    static_cast<FakeList*>(context)->ended.push_back(id);
}

ProcessList Over(FakeList* list) {
    return ProcessList{list, Next, ReadPath, Terminate};
}

const wchar_t kApache[] = L"C:\\srv\\apache\\bin\\httpd.exe";
const wchar_t kMySQL[] = L"C:\\srv\\mysql\\bin\\mysqld.exe";

// The list of a machine with both servers running, Apache with its child, and other programs.
std::vector<Listed> Machine() {
    return {
        {4, L"System", L""},
        {10, L"explorer.exe", L"C:\\windows\\explorer.exe"},
        {20, L"httpd.exe", L"C:\\other\\bin\\httpd.exe"},  // the same name, another folder
        {30, L"httpd.exe", L"C:\\srv\\apache\\bin\\httpd.exe"},
        {31, L"HTTPD.EXE", L"c:\\SRV\\apache\\BIN\\HTTPD.EXE"},
        {40, L"php-cgi.exe", L"C:\\srv\\php\\php-cgi.exe"},
        {50, L"mysqld.exe", L"C:\\srv\\mysql\\bin\\mysqld.exe"},
        {60, L"httpd.exe", L""},  // ended since the snapshot: no path
    };
}

TEST(FindServerProcesses, OneWalkAnswersBothAndReadsOnlyTheNamedCandidates) {
    FakeList list;
    list.processes = Machine();
    ProcessList walk = Over(&list);
    ServerProcessesFound found = FindServerProcesses(&walk, kApache, kMySQL);
    EXPECT_EQ(found.Apache, 1);
    EXPECT_EQ(found.MySQL, 1);
    // Apache is found at 30; the walk goes on for MySQL, reading only mysqld.exe, and ends there.
    EXPECT_EQ(list.read, (std::vector<unsigned long>{20, 30, 50}));
    EXPECT_EQ(list.next, 7u);
    EXPECT_TRUE(list.ended.empty());
}

TEST(FindServerProcesses, Table) {
    const struct {
        const char* label;
        const wchar_t* apache;
        const wchar_t* mysql;
        int apacheFound;
        int mysqlFound;
        std::vector<unsigned long> read;
    } cases[] = {
        {"Apache only asked", kApache, nullptr, 1, 0, {20, 30}},
        {"MySQL only asked", nullptr, kMySQL, 0, 1, {50}},
        {"empty paths ask nothing", L"", L"", 0, 0, {}},
        {"a stored folder reads every process until it is found",
         L"C:\\srv\\",
         nullptr,
         1,
         0,
         {4, 10, 20, 30}},
        {"no .exe, upper case", L"C:\\SRV\\APACHE\\BIN\\HTTPD", nullptr, 1, 0, {20, 30}},
        {"names listed but not there",
         L"C:\\gone\\httpd.exe",
         L"C:\\gone\\mysqld.exe",
         0,
         0,
         {20, 30, 31, 50, 60}},
        {"a name that nothing has reads nothing", L"C:\\srv\\apache\\bin\\apache.exe", nullptr, 0, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        FakeList list;
        list.processes = Machine();
        ProcessList walk = Over(&list);
        ServerProcessesFound found = FindServerProcesses(&walk, c.apache, c.mysql);
        EXPECT_EQ(found.Apache, c.apacheFound);
        EXPECT_EQ(found.MySQL, c.mysqlFound);
        EXPECT_EQ(list.read, c.read);
    }
}

// Neither path asks: the list is not even opened.
TEST(FindServerProcesses, NothingAskedTakesNoEntry) {
    FakeList list;
    list.processes = Machine();
    ProcessList walk = Over(&list);
    FindServerProcesses(&walk, nullptr, L"");
    EXPECT_EQ(list.next, 0u);
}

TEST(EndStoredPathProcesses, EndsEveryMatchInListOrderAndReadsOnlyCandidates) {
    FakeList list;
    list.processes = Machine();
    ProcessList walk = Over(&list);
    EndStoredPathProcesses(&walk, kApache);
    EXPECT_EQ(list.ended, (std::vector<unsigned long>{30, 31}));
    EXPECT_EQ(list.read, (std::vector<unsigned long>{20, 30, 31, 60}));
    EXPECT_EQ(list.next, list.processes.size());
}

TEST(EndStoredPathProcesses, AnEmptyPathEndsAndWalksNothing) {
    FakeList list;
    list.processes = Machine();
    ProcessList walk = Over(&list);
    EndStoredPathProcesses(&walk, L"");
    EXPECT_TRUE(list.ended.empty());
    EXPECT_EQ(list.next, 0u);
}

// The one difference to a walk that reads every path: a process in a folder named like the
// stored file is passed over.
TEST(EndStoredPathProcesses, AFolderNamedLikeTheServerFileIsNotTaken) {
    FakeList list;
    list.processes = {
        {1, L"other.exe", L"C:\\srv\\httpd.exe\\other.exe"},
        {2, L"httpd.exe", L"C:\\srv\\httpd.exe"},
    };
    ProcessList walk = Over(&list);
    EndStoredPathProcesses(&walk, L"C:\\srv\\httpd.exe");
    EXPECT_EQ(list.ended, (std::vector<unsigned long>{2}));
    EXPECT_EQ(list.read, (std::vector<unsigned long>{2}));
}

TEST(EndServerLookalikes, EndsWhatTheFileNameRuleTakesReadingOnlyLookalikes) {
    FakeList list;
    list.processes = {
        {1, L"httpd.exe", L"D:\\x\\httpd.exe"},
        {2, L"APACHE.EXE", L"D:\\y\\APACHE.EXE"},
        {3, L"mysqldump.exe", L"D:\\y\\mysqldump.exe"},
        {4, L"apache2.exe", L"D:\\y\\apache2.exe"},
        {5, L"mysql.exe", L"D:\\y\\mysql.exe"},
        {6, L"httpd.exe.old", L"D:\\y\\httpd.exe.old"},
        {7, L"php.exe", L"D:\\httpd.exe\\php.exe"},  // only the file name counts
        {8, L"mysqld.exe", L""},                     // ended: no path, not taken
        {9, L"myhttpd.exe", L"D:\\y\\myhttpd.exe"},
    };
    ProcessList walk = Over(&list);
    EndServerLookalikes(&walk);
    EXPECT_EQ(list.ended, (std::vector<unsigned long>{1, 2, 3, 9}));
    EXPECT_EQ(list.read, (std::vector<unsigned long>{1, 2, 3, 8, 9}));
}

// The root of a server: the process of the stored path whose parent is not one of them.
TEST(FindRootProcess, Table) {
    const struct {
        const char* label;
        std::vector<Listed> processes;
        unsigned long expected;
    } cases[] = {
        {"nothing runs", {{10, L"explorer.exe", L"C:\\windows\\explorer.exe", 1}}, 0},
        {"Apache's parent and its child", {{30, L"httpd.exe", kApache, 10}, {31, L"httpd.exe", kApache, 30}}, 30},
        {"the child listed first", {{31, L"httpd.exe", kApache, 30}, {30, L"httpd.exe", kApache, 10}}, 30},
        {"a child whose parent has gone", {{31, L"httpd.exe", kApache, 30}}, 31},
        {"the same name in another folder is no server of it",
         {{20, L"httpd.exe", L"C:\\other\\bin\\httpd.exe", 10}, {31, L"httpd.exe", kApache, 20}}, 31},
        {"two servers: the first in list order", {{30, L"httpd.exe", kApache, 10}, {40, L"httpd.exe", kApache, 11}}, 30},
        {"every parent is one of them (ids used again)",
         {{30, L"httpd.exe", kApache, 31}, {31, L"httpd.exe", kApache, 30}}, 0},
        {"a path that cannot be read", {{30, L"httpd.exe", L"", 10}}, 0},
    };
    for (const auto& c : cases) {
        FakeList list;
        list.processes = c.processes;
        ProcessList walk = Over(&list);
        EXPECT_EQ(FindRootProcess(&walk, kApache), c.expected) << c.label;
        EXPECT_TRUE(list.ended.empty()) << c.label;
    }
}

TEST(FindRootProcess, ReadsOnlyTheNamedCandidatesAndNothingForAnEmptyPath) {
    FakeList list;
    list.processes = Machine();
    list.processes[4].parent = 30;  // 31 is the child of 30
    ProcessList walk = Over(&list);
    EXPECT_EQ(FindRootProcess(&walk, kApache), 30u);
    EXPECT_EQ(list.read, (std::vector<unsigned long>{20, 30, 31, 60}));

    // The child of an ended launch is no root of its own.
    FakeList orphan;
    orphan.processes = {{31, L"httpd.exe", kApache, 30}, {40, L"httpd.exe", kApache, 10}};
    ProcessList left = Over(&orphan);
    EXPECT_EQ(FindRootProcess(&left, kApache, 30), 40u);
    orphan.next = 0;
    orphan.processes.pop_back();
    EXPECT_EQ(FindRootProcess(&left, kApache, 30), 0u);

    FakeList empty;
    empty.processes = Machine();
    ProcessList none = Over(&empty);
    EXPECT_EQ(FindRootProcess(&none, L""), 0u);
    EXPECT_EQ(FindRootProcess(&none, nullptr), 0u);
    EXPECT_TRUE(empty.read.empty());
    EXPECT_EQ(empty.next, 0u);
}

}  // namespace
