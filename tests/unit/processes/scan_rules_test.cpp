#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text.h"
#include "processes/scan_rules.h"

namespace {

// The stored path and the process path are both in the one form (the platform makes it); the
// match is then the whole path, A-Z folded.
TEST(StoredPathMatches, Table) {
    struct {
        const wchar_t* stored;
        const wchar_t* process;
        bool expected;
    } cases[] = {
        {L"C:\\srv\\apache\\bin\\httpd.exe", L"C:\\srv\\apache\\bin\\httpd.exe", true},  // the same path
        {L"c:\\srv\\apache\\bin\\httpd.exe", L"C:\\SRV\\APACHE\\BIN\\HTTPD.EXE", true},  // folded both ways
        {L"C:\\srv\\mysql\\bin\\mysqld.exe", L"C:\\srv\\mysql\\bin\\mysqldump.exe", false},  // a longer file
        {L"C:\\srv\\mysql\\bin\\mysqld.exe", L"C:\\srv\\mysql\\bin\\mysqld.exe.old", false},
        {L"C:\\srv\\apache\\bin\\httpd", L"C:\\srv\\apache\\bin\\httpd.exe", false},  // no prefix match
        {L"C:\\srv\\", L"C:\\srv\\mysql\\bin\\mysqld.exe", false},  // nor a folder's
        {L"C:\\srv\\httpd.exe", L"C:\\srv\\httpd.exe\\other.exe", false},  // nor a folder named like the file
        {L"C:\\srv\\apache\\bin\\httpd.exe", L"C:\\srv\\apache\\bin\\httpd.ex", false},  // stored longer
        {L"C:\\srv\\apache\\bin\\httpd.exe", L"", false},                             // unreadable process
        {L"C:\\srv\\apache\\bin\\httpd.exe", L"D:\\srv\\apache\\bin\\httpd.exe", false},
        {L"C:\\Serveur\\\u00C9t\u00E9\\httpd.exe", L"C:\\serveur\\\u00C9t\u00E9\\HTTPD.exe", true},  // same accents
        {L"C:\\Serveur\\\u00C9t\u00E9\\httpd.exe", L"C:\\Serveur\\\u00E9t\u00E9\\httpd.exe", false},  // É vs é
        {L"C:\\\u0410\\httpd.exe", L"C:\\\u0430\\httpd.exe", false},  // Cyrillic А vs а
        {L"C:\\srv\\[x]\\httpd.exe", L"C:\\srv\\{x}\\httpd.exe", false},  // [ and { are 0x20 apart, not letters
        {L"C:\\srv\\@\\httpd.exe", L"C:\\srv\\`\\httpd.exe", false},       // @ and ` likewise
        {L"", L"C:\\srv\\apache\\bin\\httpd.exe", false},  // an empty stored path matches nothing
        {L"", L"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StoredPathMatches(c.stored, c.process), c.expected)
            << "stored '" << testing::PrintToString(std::wstring(c.stored)) << "' process '"
            << testing::PrintToString(std::wstring(c.process)) << "'";
    }
    EXPECT_FALSE(StoredPathMatches(nullptr, L"C:\\srv\\httpd.exe"));
}

// The steps of the one form that need no file system: the long-path prefix off, ".exe" on where
// CreateProcessW puts it.
TEST(ServerPathForm, TheLongPathPrefixComesOff) {
    struct {
        const wchar_t* path;
        const wchar_t* expected;
    } cases[] = {
        {L"\\\\?\\C:\\srv\\httpd.exe", L"C:\\srv\\httpd.exe"},
        {L"\\\\?\\UNC\\host\\share\\httpd.exe", L"\\\\host\\share\\httpd.exe"},
        {L"\\\\?\\unc\\host\\share\\httpd.exe", L"\\\\host\\share\\httpd.exe"},
        {L"C:\\srv\\httpd.exe", L"C:\\srv\\httpd.exe"},
        {L"\\\\host\\share\\httpd.exe", L"\\\\host\\share\\httpd.exe"},
        {L"\\\\.\\C:\\srv\\httpd.exe", L"\\\\.\\C:\\srv\\httpd.exe"},  // the device prefix is GetFullPathNameW's
        {L"\\\\?", L"\\\\?"},
        {L"", L""},
    };
    for (const auto& c : cases) {
        wchar_t out[kTextCapacity] = {};
        ASSERT_TRUE(StripLongPathPrefix(c.path, out, CountOf(out))) << testing::PrintToString(std::wstring(c.path));
        EXPECT_EQ(std::wstring(out), c.expected) << testing::PrintToString(std::wstring(c.path));
    }
    // A result that does not fit leaves the buffer as it was.
    wchar_t small[6] = {L'#', L'#', L'#', L'#', L'#', 0};
    EXPECT_FALSE(StripLongPathPrefix(L"C:\\srv\\x", small, CountOf(small)));
    EXPECT_EQ(std::wstring(small), L"#####");
    EXPECT_TRUE(StripLongPathPrefix(L"\\\\?\\C:\\x", small, CountOf(small)));
    EXPECT_EQ(std::wstring(small), L"C:\\x");
    EXPECT_TRUE(StripLongPathPrefix(L"\\\\?\\UNC\\h\\s", small, CountOf(small)));
    EXPECT_EQ(std::wstring(small), L"\\\\h\\s");
    EXPECT_FALSE(StripLongPathPrefix(L"\\\\?\\UNC\\hh\\s", small, CountOf(small)));  // "\\hh\s" and NUL need 7
    EXPECT_EQ(std::wstring(small), L"\\\\h\\s");
}

TEST(ServerPathForm, ExeIsAddedWhereTheFileNameHasNoExtension) {
    struct {
        const wchar_t* path;
        const wchar_t* expected;
    } cases[] = {
        {L"C:\\srv\\bin\\mysqld", L"C:\\srv\\bin\\mysqld.exe"},
        {L"C:/srv/bin/mysqld", L"C:/srv/bin/mysqld.exe"},
        {L"C:\\srv\\bin\\mysqld.exe", L"C:\\srv\\bin\\mysqld.exe"},
        {L"C:\\srv\\bin\\mysqld.com", L"C:\\srv\\bin\\mysqld.com"},    // any extension stays
        {L"C:\\srv\\bin\\mysqld.", L"C:\\srv\\bin\\mysqld."},          // a trailing dot: none added
        {L"C:\\srv.d\\bin\\mysqld", L"C:\\srv.d\\bin\\mysqld.exe"},    // a dot in a folder is no extension
        {L"C:\\srv\\bin/x.y\\mysqld", L"C:\\srv\\bin/x.y\\mysqld.exe"},
        {L"mysqld", L"mysqld.exe"},
        {L"C:\\srv\\bin\\", L"C:\\srv\\bin\\"},  // a folder
        {L"", L""},
    };
    for (const auto& c : cases) {
        wchar_t path[kTextCapacity] = {};
        CopyText(path, CountOf(path), c.path);
        ASSERT_TRUE(AddDefaultExtension(path, CountOf(path))) << testing::PrintToString(std::wstring(c.path));
        EXPECT_EQ(std::wstring(path), c.expected) << testing::PrintToString(std::wstring(c.path));
    }
    // The longest path that takes ".exe", and one unit more, which is left as it was.
    std::wstring fits = L"C:\\" + std::wstring(kTextCapacity - 1 - 4 - 3, L'a');
    wchar_t path[kTextCapacity] = {};
    CopyText(path, CountOf(path), fits.c_str());
    EXPECT_TRUE(AddDefaultExtension(path, CountOf(path)));
    EXPECT_EQ(std::wstring(path), fits + L".exe");
    CopyText(path, CountOf(path), (fits + L"a").c_str());
    EXPECT_FALSE(AddDefaultExtension(path, CountOf(path)));
    EXPECT_EQ(std::wstring(path), fits + L"a");
}

TEST(ServerPathForm, OnlyAPathWithATildeMayHoldAShortName) {
    EXPECT_TRUE(MayHoldShortName(L"C:\\PROGRA~1\\srv\\httpd.exe"));
    EXPECT_TRUE(MayHoldShortName(L"C:\\srv\\MYSQLD~1.EXE"));
    EXPECT_FALSE(MayHoldShortName(L"C:\\Program Files\\srv\\httpd.exe"));
    EXPECT_FALSE(MayHoldShortName(L""));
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
        {L"mariadbd.exe", 1},   // MariaDB 10.5 and later
        {L"MariaDBD.EXE", 1},
        {L"mariadb.exe", 0},    // its client, as mysql.exe
        {L"mariadb-dump.exe", 0},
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
                                L"mysql.exe", L"httpd.exe.old", L"mysqld", L"mariadbd.exe", L"mariadb.exe", L".exe", L""}) {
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

// Whether a listed process can be one of the stored path's: its listed file name is the stored
// path's file name, A-Z folded and nothing else, or may be a short name.
TEST(ListedNameMayMatch, Table) {
    struct {
        const wchar_t* storedName;
        const wchar_t* listed;
        bool expected;
    } cases[] = {
        {L"httpd.exe", L"httpd.exe", true},
        {L"httpd.exe", L"HTTPD.EXE", true},        // A-Z fold
        {L"httpd.exe", L"httpd-helper.exe", false},  // a longer name
        {L"mysqld.exe", L"mysqldump.exe", false},
        {L"mysqld.exe", L"mysqld.exe.old", false},
        {L"httpd.exe", L"httpd.ex", false},         // shorter than the stored file name
        {L"httpd.exe", L"myhttpd.exe", false},
        {L"httpd.exe", L"php-cgi.exe", false},
        {L"httpd.exe", L"HTTPD~1.EXE", true},       // may be its short name
        {L"\u00C9t\u00E9.exe", L"\u00E9T\u00E9.EXE", false},  // É and é do not fold
        {L"\u00C9t\u00E9.exe", L"\u00C9T\u00E9.exe", true},
        {L"httpd.exe", L"D:\\other\\httpd.exe", true},  // a listed name with a folder: its file name
        {L"httpd.exe", L"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ListedNameMayMatch(c.storedName, c.listed), c.expected)
            << testing::PrintToString(std::wstring(c.storedName)) << " listed as "
            << testing::PrintToString(std::wstring(c.listed));
    }
}

// Every process whose path the stored path matches passes under its own file name.
TEST(ListedNameMayMatch, EveryMatchPasses) {
    const wchar_t stored[] = L"C:\\srv\\bin\\httpd.exe";
    for (const wchar_t* path : {L"C:\\srv\\bin\\httpd.exe", L"c:\\SRV\\bin\\HTTPD.exe"}) {
        ASSERT_TRUE(StoredPathMatches(stored, path));
        EXPECT_TRUE(ListedNameMayMatch(ListedFileName(stored), ListedFileName(path)))
            << testing::PrintToString(std::wstring(path));
    }
}

// The walks over a made-up process list: what they answer, which paths they read, which
// processes they end and in which order.
struct Listed {
    unsigned long id;
    std::wstring name;  // as the list gives it
    std::wstring path;  // what the path query gives; empty: it cannot be read
    unsigned long parent = 0;
    unsigned long endFailure = 0;  // what its end gives (0: it is ended)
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

unsigned long Terminate(void* context, unsigned long id) {
    FakeList* list = static_cast<FakeList*>(context);
    for (const Listed& p : list->processes)
        if (p.id == id && p.endFailure != 0) return p.endFailure;
    list->ended.push_back(id);
    return 0;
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
        {"a stored folder is no server and reads nothing", L"C:\\srv\\", nullptr, 0, 0, {}},
        {"upper case", L"C:\\SRV\\APACHE\\BIN\\HTTPD.EXE", nullptr, 1, 0, {20, 30}},
        {"the start of a path is none of it", L"C:\\srv\\apache\\bin\\httpd", nullptr, 0, 0, {}},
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
    EXPECT_EQ(EndStoredPathProcesses(&walk, kApache), 0u);
    EXPECT_EQ(list.ended, (std::vector<unsigned long>{30, 31}));
    EXPECT_EQ(list.read, (std::vector<unsigned long>{20, 30, 31, 60}));
    EXPECT_EQ(list.next, list.processes.size());
}

TEST(EndStoredPathProcesses, AnEmptyPathEndsAndWalksNothing) {
    FakeList list;
    list.processes = Machine();
    ProcessList walk = Over(&list);
    EXPECT_EQ(EndStoredPathProcesses(&walk, L""), 0u);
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

// A process listed under a short name has its path read: it may be the server's file under its
// long name, as the path in the one form then says.
TEST(FindServerProcesses, AShortListedNameIsReadAndJudgedByItsPath) {
    FakeList list;
    list.processes = {
        {1, L"MYSQLD~1.EXE", L"C:\\srv\\mysql\\bin\\mysqldump.exe"},
        {2, L"HTTPD~1.EXE", L"C:\\srv\\apache\\bin\\httpd.exe"},
    };
    ProcessList walk = Over(&list);
    ServerProcessesFound found = FindServerProcesses(&walk, kApache, kMySQL);
    EXPECT_EQ(found.Apache, 1);
    EXPECT_EQ(found.MySQL, 0);
    EXPECT_EQ(list.read, (std::vector<unsigned long>{1, 2}));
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
        {10, L"mariadbd.exe", L"D:\\y\\mariadbd.exe"},
        {11, L"mariadb.exe", L"D:\\y\\mariadb.exe"},
    };
    ProcessList walk = Over(&list);
    EXPECT_EQ(EndServerLookalikes(&walk), 0u);
    EXPECT_EQ(list.ended, (std::vector<unsigned long>{1, 2, 3, 9, 10}));
    EXPECT_EQ(list.read, (std::vector<unsigned long>{1, 2, 3, 8, 9, 10}));
}

// A process that cannot be ended does not stop the walk: every other one is still ended, and
// the walk gives the first failure. One that is no server fails nothing, whatever its end would
// give.
TEST(EndWalks, GiveTheFirstFailureAndEndTheRest) {
    const auto machine = [] {
        return std::vector<Listed>{
            {20, L"httpd.exe", L"C:\\other\\bin\\httpd.exe", 0, 5},  // not the stored path's
            {30, L"httpd.exe", L"C:\\srv\\apache\\bin\\httpd.exe", 0, 5},
            {31, L"httpd.exe", L"C:\\srv\\apache\\bin\\httpd.exe"},
            {32, L"httpd.exe", L"C:\\srv\\apache\\bin\\httpd.exe", 0, 1450},
            {40, L"php.exe", L"C:\\srv\\php\\php.exe", 0, 6},  // no lookalike
            {50, L"mysqld.exe", L"C:\\srv\\mysql\\bin\\mysqld.exe"},
        };
    };
    FakeList stored;
    stored.processes = machine();
    ProcessList storedWalk = Over(&stored);
    EXPECT_EQ(EndStoredPathProcesses(&storedWalk, kApache), 5u);
    EXPECT_EQ(stored.ended, (std::vector<unsigned long>{31}));
    EXPECT_EQ(stored.next, stored.processes.size());

    FakeList mysql;
    mysql.processes = machine();
    ProcessList mysqlWalk = Over(&mysql);
    EXPECT_EQ(EndStoredPathProcesses(&mysqlWalk, kMySQL), 0u);
    EXPECT_EQ(mysql.ended, (std::vector<unsigned long>{50}));

    FakeList all;
    all.processes = machine();
    all.processes[0].endFailure = 1450;  // now the first failure of the forced termination
    ProcessList allWalk = Over(&all);
    EXPECT_EQ(EndServerLookalikes(&allWalk), 1450u);
    EXPECT_EQ(all.ended, (std::vector<unsigned long>{31, 50}));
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
