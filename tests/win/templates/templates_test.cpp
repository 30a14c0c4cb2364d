#include "config/templates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/program_state.h"
#include "config/template_rules.h"
#include "platform/owners.h"
#include "support/fixture.h"
#include "support/program_state.h"

using fixture::ReadBytesOr;
using fixture::TempDir;
using fixture::WriteBytes;

namespace {

const char kMissing[] = "<missing>";

// The install folder's characters as the single bytes of their values (all Latin-1 here).
std::string Latin1(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) out.push_back(static_cast<char>(c & 0xFF));
    return out;
}

// Replaces every "{DIR}" of the pattern by dir.
std::string WithDir(const std::string& pattern, const std::string& dir) {
    std::string out = pattern;
    for (size_t at = out.find("{DIR}"); at != std::string::npos; at = out.find("{DIR}", at + dir.size()))
        out.replace(at, 5, dir);
    return out;
}

// Names in a folder (without "." and ".."), sorted.
std::vector<std::wstring> Names(const std::wstring& folder) { return fixture::NamesIn(folder); }

// The values of the next kProbeHandles handles the process would get. Wine hands out the lowest
// free handle values, so a handle left open by a call changes this set.
constexpr int kProbeHandles = 32;
std::vector<HANDLE> NextHandleValues() {
    std::vector<HANDLE> values;
    for (int i = 0; i < kProbeHandles; i++) values.push_back(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    for (HANDLE h : values)
        if (h) CloseHandle(h);
    std::sort(values.begin(), values.end());
    return values;
}

// Busy blocks of the process heap, where the buffers and the platform's search records live.
long BusyHeapBlocks() {
    HANDLE heap = GetProcessHeap();
    HeapLock(heap);
    PROCESS_HEAP_ENTRY entry;
    entry.lpData = nullptr;
    long busy = 0;
    while (HeapWalk(heap, &entry))
        if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) busy++;
    HeapUnlock(heap);
    return busy;
}

// Mapped views in the address space; a template's view left mapped adds one.
long MappedRegions() {
    long views = 0;
    MEMORY_BASIC_INFORMATION info;
    for (const char* at = nullptr; VirtualQuery(at, &info, sizeof(info)) == sizeof(info);
         at = static_cast<const char*>(info.BaseAddress) + info.RegionSize) {
        const bool view = info.State == MEM_COMMIT && info.Type == MEM_MAPPED;
        if (view && info.BaseAddress == info.AllocationBase) views++;
        if (info.RegionSize == 0) break;
    }
    return views;
}

// Runs the generation and checks that it left no file or search open, no memory behind and no
// heap block damaged. The second, identical run finds the platform's first-use caches filled, so
// a block it leaves behind is a leak.
void Generate() {
    const std::vector<HANDLE> before = NextHandleValues();
    ASSERT_EQ(std::count(before.begin(), before.end(), nullptr), 0);
    const long views = MappedRegions();
    PrepareConfigFiles();
    EXPECT_EQ(NextHandleValues(), before) << "a file or search was left open";
    EXPECT_EQ(MappedRegions(), views) << "a view of a template was left mapped";
    EXPECT_TRUE(HeapValidate(GetProcessHeap(), 0, nullptr));
    const long blocks = BusyHeapBlocks();
    PrepareConfigFiles();
    EXPECT_EQ(BusyHeapBlocks(), blocks) << "memory or a search was left behind";
}

// Runs the generation on a thread of its own, so that a read that never returns fails the test
// instead of holding it. False when it did not end within the time.
DWORD WINAPI GenerateOnThread(void*) {
    PrepareConfigFiles();
    return 0;
}

// One more generation, for what it reports: the first template skipped and why.
TemplateSkip GenerateReporting() {
    TemplateSkip skip;
    memset(&skip, 0xA5, sizeof(skip));  // every field must be written
    PrepareConfigFiles(&skip);
    return skip;
}

// The names of etc\*.template in the order the search delivers them, which the generation takes.
std::vector<std::wstring> SearchOrder(const std::wstring& etc) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW fd;
    HANDLE find = FindFirstFileW((etc + L"*.template").c_str(), &fd);
    if (find == INVALID_HANDLE_VALUE) return names;
    do names.push_back(fd.cFileName);
    while (FindNextFileW(find, &fd));
    FindClose(find);
    return names;
}

bool GenerateWithin(DWORD timeoutMs) {
    HANDLE thread = CreateThread(nullptr, 0, GenerateOnThread, nullptr, 0, nullptr);
    if (!thread) return false;
    bool ended = WaitForSingleObject(thread, timeoutMs) == WAIT_OBJECT_0;
    CloseHandle(thread);
    return ended;
}

// An install folder (with its trailing backslash) holding etc\.
class TemplatesTest : public ::testing::Test {
protected:
    void SetUp() override {
        fixture::ResetProgramState();
        UseInstallDir(dir_.Path());
    }

    void UseInstallDir(const std::wstring& installDir) {
        installDir_ = installDir;
        ASSERT_LT(installDir.size(), static_cast<size_t>(MAX_PATH));
        SetInstallDir((installDir).c_str());
        ASSERT_TRUE(fixture::MakeDirs(Etc()));
    }

    std::wstring Etc() const { return installDir_ + L"etc\\"; }
    std::string DirBytes() const { return Latin1(installDir_); }

    TempDir dir_{L"tpl"};
    std::wstring installDir_;
};

struct Case {
    const char* name;
    const wchar_t* templateName;
    std::string templateBytes;
    const char* previous;  // the output's contents before, or null when it is absent
    const wchar_t* outputName;
    std::string expected;  // "{DIR}" stands for the install folder's bytes
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class TemplateTable : public TemplatesTest, public ::testing::WithParamInterface<Case> {};

TEST_P(TemplateTable, OutputHoldsTheTemplateWithTheTokenExpanded) {
    const Case& c = GetParam();
    const std::wstring templatePath = Etc() + c.templateName;
    const std::wstring outputPath = Etc() + c.outputName;
    ASSERT_TRUE(WriteBytes(templatePath, c.templateBytes));
    if (c.previous) {
        ASSERT_TRUE(WriteBytes(outputPath, c.previous));
    }

    Generate();

    EXPECT_EQ(ReadBytesOr(outputPath), WithDir(c.expected, DirBytes()));
    EXPECT_EQ(ReadBytesOr(templatePath), c.templateBytes) << "the template itself changed";
    std::vector<std::wstring> expectedNames = {c.templateName, c.outputName};
    std::sort(expectedNames.begin(), expectedNames.end());
    EXPECT_EQ(Names(Etc()), expectedNames);
}

const std::string kCrlf = "# server\r\nServerRoot \"C:/srv\"\r\n\tListen 80\r\n\r\n% ZORBL %ZORBL\r\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, TemplateTable,
    ::testing::Values(
        Case{"crlf_without_token", L"httpd.conf.template", kCrlf, nullptr, L"httpd.conf", kCrlf},
        Case{"utf8_bom_and_multibyte_bytes", L"my.ini.template",
             "\xEF\xBB\xBF"
             "name=caf\xC3\xA9\n\xE4\xB8\xAD\n",
             nullptr, L"my.ini",
             "\xEF\xBB\xBF"
             "name=caf\xC3\xA9\n\xE4\xB8\xAD\n"},
        Case{"token_then_backslash", L"a.conf.template", "Root \"%ZORBL%\\apache\"\r\n", nullptr, L"a.conf",
             "Root \"{DIR}apache\"\r\n"},
        Case{"line_ends_with_token", L"a.conf.template", "Root %ZORBL%\r\nListen 80\r\n", nullptr, L"a.conf",
             "Root {DIR}\nListen 80\r\n"},
        Case{"token_then_slash_conf", L"a.conf.template", "Include %ZORBL%/conf/x.conf\n", nullptr, L"a.conf",
             "Include {DIR}conf/x.conf\n"},
        Case{"token_as_last_bytes", L"a.conf.template", "Root=%ZORBL%", nullptr, L"a.conf", "Root={DIR}"},
        Case{"two_tokens_on_a_line", L"a.conf.template", "A %ZORBL%\\a B %ZORBL%\\b\r\nC\r\n", nullptr,
             L"a.conf", "A {DIR}a B {DIR}b\r\nC\r\n"},
        Case{"tokens_back_to_back", L"a.conf.template", "%ZORBL%%ZORBL%\\x", nullptr, L"a.conf",
             "{DIR}ZORBL%\\x"},
        Case{"lower_case_token_is_text", L"a.conf.template", "%zorbl%\\x", nullptr, L"a.conf", "%zorbl%\\x"},
        Case{"zero_byte_ends_the_output", L"a.conf.template", std::string("before\r\n\0after %ZORBL%\\x", 23),
             nullptr, L"a.conf", "before\r\n"},
        Case{"utf16le_with_bom", L"u.ini.template",
             std::string("\xFF\xFE"
                         "L\0i\0s\0t\0e\0n\0\r\0\n\0",
                         18),
             nullptr, L"u.ini",
             "\xFF\xFE"
             "L"},
        Case{"empty_template", L"e.conf.template", "", nullptr, L"e.conf", ""},
        Case{"empty_template_empties_the_output", L"e.conf.template", "", "old contents\r\n", L"e.conf", ""},
        Case{"first_byte_zero_empties_the_output", L"e.conf.template", std::string("\0abc", 4), "old",
             L"e.conf", ""},
        Case{"longer_output_is_replaced_whole", L"s.conf.template", "new\n", "a much longer earlier output\n",
             L"s.conf", "new\n"},
        Case{"every_earlier_dot_kept", L"a.b.ini.template", "x=%ZORBL%\\y\n", nullptr, L"a.b.ini",
             "x={DIR}y\n"},
        Case{"upper_case_extension", L"SITE.CONF.TEMPLATE", "up\r\n", nullptr, L"SITE.CONF", "up\r\n"}));

TEST_F(TemplatesTest, EntriesThatCannotBeUsedAreSkippedAndTheOthersGenerated) {
    // A folder named like a template, an output that is a folder, a template named only the
    // extension, a template in a subfolder, a file that is not a template, and (below) a template
    // held open without sharing.
    ASSERT_TRUE(fixture::MakeDirs(Etc() + L"conf.template"));
    ASSERT_TRUE(WriteBytes(Etc() + L"blocked.conf.template", "b=%ZORBL%\\b\n"));
    ASSERT_TRUE(fixture::MakeDirs(Etc() + L"blocked.conf"));
    ASSERT_TRUE(WriteBytes(Etc() + L".template", "only the extension %ZORBL%\\\n"));
    ASSERT_TRUE(fixture::MakeDirs(Etc() + L"sub"));
    ASSERT_TRUE(WriteBytes(Etc() + L"sub\\deep.conf.template", "deep\n"));
    ASSERT_TRUE(WriteBytes(Etc() + L"readme.txt", "not a template\n"));
    ASSERT_TRUE(WriteBytes(Etc() + L"first.conf.template", "1=%ZORBL%\\1\n"));
    ASSERT_TRUE(WriteBytes(Etc() + L"zlast.conf.template", "2=%ZORBL%\\2\n"));
    // A template another program holds without sharing, and its earlier output.
    ASSERT_TRUE(WriteBytes(Etc() + L"held.conf.template", "held\n"));
    ASSERT_TRUE(WriteBytes(Etc() + L"held.conf", "earlier held\n"));
    AutoFileHandle held(CreateFileW((Etc() + L"held.conf.template").c_str(), GENERIC_READ, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held.IsValid());

    Generate();

    held.Reset();

    EXPECT_EQ(ReadBytesOr(Etc() + L"first.conf"), "1=" + DirBytes() + "1\n");
    EXPECT_EQ(ReadBytesOr(Etc() + L"held.conf"), "earlier held\n");
    EXPECT_EQ(ReadBytesOr(Etc() + L"zlast.conf"), "2=" + DirBytes() + "2\n");
    EXPECT_TRUE(fixture::IsDirectory(Etc() + L"conf.template"));
    EXPECT_TRUE(fixture::IsDirectory(Etc() + L"blocked.conf"));
    EXPECT_TRUE(Names(Etc() + L"blocked.conf\\").empty());
    EXPECT_EQ(ReadBytesOr(Etc() + L".template"), "only the extension %ZORBL%\\\n");
    EXPECT_EQ(Names(Etc() + L"sub\\"), std::vector<std::wstring>{L"deep.conf.template"});
    EXPECT_EQ(ReadBytesOr(Etc() + L"readme.txt"), "not a template\n");
    EXPECT_EQ(Names(Etc()), (std::vector<std::wstring>{
                                L".template", L"blocked.conf", L"blocked.conf.template", L"conf.template",
                                L"first.conf", L"first.conf.template", L"held.conf", L"held.conf.template",
                                L"readme.txt", L"sub", L"zlast.conf", L"zlast.conf.template"}));
}

// A device name opens the device wherever it stands in a path: COM1 is the serial port (AUX too,
// here), whose read may never return, and on older systems the output COM1 would be the port
// as well. Such templates are neither read nor written; the others are generated.
TEST_F(TemplatesTest, DeviceNamedTemplatesAreNeitherReadNorWritten) {
    const std::vector<std::wstring> devices = {
        L"COM1.template", L"aux.conf.template",  L"NUL.template",       L"lpt1.ini.template",
        L"con .template", L"COM\u00B9.template", L"Prn.conf..template", L"com9 .conf.template",
    };
    const std::string deviceBytes = "device %ZORBL%\\x\n";
    for (const std::wstring& name : devices)
        ASSERT_TRUE(WriteBytes(fixture::LiteralPath(Etc() + name), deviceBytes)) << fixture::Narrow(name);
    ASSERT_TRUE(WriteBytes(Etc() + L"site.conf.template", "Root %ZORBL%\\www\n"));
    ASSERT_TRUE(WriteBytes(Etc() + L"com10.template", "not a device\n"));

    ASSERT_TRUE(GenerateWithin(30000)) << "the generation did not end";

    EXPECT_EQ(ReadBytesOr(Etc() + L"site.conf"), "Root " + DirBytes() + "www\n");
    EXPECT_EQ(ReadBytesOr(Etc() + L"com10"), "not a device\n");
    std::vector<std::wstring> expected = devices;
    expected.insert(expected.end(), {L"site.conf.template", L"site.conf", L"com10.template", L"com10"});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(Etc()), expected);
    for (const std::wstring& name : devices)
        EXPECT_EQ(ReadBytesOr(fixture::LiteralPath(Etc() + name)), deviceBytes) << fixture::Narrow(name);
    EXPECT_EQ(GenerateReporting().Reason, TemplateSkipUnreadable);
}

// Only a disk file is read: here a template that is a character device (a link to /dev/zero made
// by the build, which names its folder in ZORBEL_DEVICE_INSTALL_DIR, see CMakeLists.txt). Read, it
// would give an empty output.
TEST_F(TemplatesTest, ATemplateThatIsNoDiskFileIsSkipped) {
    std::wstring folder = std::wstring(L"Z:") + ZORBEL_DEVICE_INSTALL_DIR;
    std::replace(folder.begin(), folder.end(), L'/', L'\\');
    if (folder.back() != L'\\') folder += L'\\';
    UseInstallDir(folder);
    const std::wstring device = Etc() + L"zero.conf.template";
    AutoFileHandle probe(CreateFileW(device.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(probe.IsValid());
    ASSERT_EQ(GetFileType(probe.Get()), static_cast<DWORD>(FILE_TYPE_CHAR));
    probe.Reset();
    DeleteFileW((Etc() + L"zero.conf").c_str());
    // Long enough that the folder's path fits the room of the expansion.
    const std::string comment = "# " + std::string(100, '-') + "\n";
    ASSERT_TRUE(WriteBytes(Etc() + L"disk.conf.template", comment + "disk %ZORBL%\\x\n"));

    bool ended = GenerateWithin(30000);
    const TemplateSkip skip = ended ? GenerateReporting() : TemplateSkip{};
    const std::string zero = ReadBytesOr(Etc() + L"zero.conf");
    const std::string disk = ReadBytesOr(Etc() + L"disk.conf");
    DeleteFileW((Etc() + L"zero.conf").c_str());
    DeleteFileW((Etc() + L"disk.conf").c_str());
    DeleteFileW((Etc() + L"disk.conf.template").c_str());

    ASSERT_TRUE(ended) << "the generation did not end";
    EXPECT_EQ(zero, kMissing);
    EXPECT_EQ(disk, comment + "disk " + Latin1(folder) + "x\n");
    EXPECT_EQ(skip.Reason, TemplateSkipUnreadable);
    EXPECT_EQ(std::wstring(skip.Name), L"zero.conf.template");
}

// Every output is written to a temporary beside it first: the template's own name with its last
// letter replaced by "~". When that name is taken (here by a folder), nothing can be written, and
// the earlier output stays byte for byte; the other templates are still generated.
TEST_F(TemplatesTest, WhenTheTemporaryCannotBeMadeTheEarlierOutputStaysByteForByte) {
    const std::string earlier = std::string("ServerRoot \"C:/old\"\r\n") + '\0' + "after a zero byte\r\n";
    ASSERT_TRUE(WriteBytes(Etc() + L"httpd.conf.template", "ServerRoot \"%ZORBL%\\x\"\r\n"));
    ASSERT_TRUE(WriteBytes(Etc() + L"httpd.conf", earlier));
    ASSERT_TRUE(fixture::MakeDirs(Etc() + L"httpd.conf.templat~"));
    ASSERT_TRUE(WriteBytes(Etc() + L"other.conf.template", "other %ZORBL%\\\n"));

    Generate();

    EXPECT_EQ(ReadBytesOr(Etc() + L"httpd.conf"), earlier);
    EXPECT_EQ(ReadBytesOr(Etc() + L"other.conf"), "other " + DirBytes() + "\n");
    EXPECT_TRUE(Names(Etc() + L"httpd.conf.templat~\\").empty());
    EXPECT_EQ(Names(Etc()), (std::vector<std::wstring>{L"httpd.conf", L"httpd.conf.template",
                                                       L"httpd.conf.templat~", L"other.conf",
                                                       L"other.conf.template"}));
    const TemplateSkip skip = GenerateReporting();
    EXPECT_EQ(skip.Reason, TemplateSkipOutputLocked);
    EXPECT_EQ(std::wstring(skip.Name), L"httpd.conf.template");
}

// An output that another program holds open, or that may not be written, is left as it is.
TEST_F(TemplatesTest, AnOutputHeldByAnotherProgramStaysAsItIs) {
    ASSERT_TRUE(WriteBytes(Etc() + L"held.conf.template", "new %ZORBL%\\\n"));
    ASSERT_TRUE(WriteBytes(Etc() + L"held.conf", "earlier held\n"));
    ASSERT_TRUE(WriteBytes(Etc() + L"free.conf.template", "free\n"));
    {
        AutoFileHandle held(CreateFileW((Etc() + L"held.conf").c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(held.IsValid());
        Generate();
    }
    EXPECT_EQ(ReadBytesOr(Etc() + L"held.conf"), "earlier held\n");
    EXPECT_EQ(ReadBytesOr(Etc() + L"free.conf"), "free\n");
    EXPECT_EQ(Names(Etc()), (std::vector<std::wstring>{L"free.conf", L"free.conf.template", L"held.conf",
                                                       L"held.conf.template"}));
}

// A template of many pages whose tokens make its output three times its size: every token is
// replaced, whatever page it lies on, and the output grows beyond the template's own buffer room.
TEST_F(TemplatesTest, ALargeTemplateOfManyTokensIsExpandedWhole) {
    std::string text;
    std::string expected;
    for (int i = 0; text.size() < 200 * 1024; i++) {
        text += "%ZORBL%\\line" + std::to_string(i % 10) + "\n";
        expected += DirBytes() + "line" + std::to_string(i % 10) + "\n";
    }
    ASSERT_GT(expected.size(), 2 * text.size());
    ASSERT_TRUE(WriteBytes(Etc() + L"big.conf.template", text));

    Generate();

    EXPECT_EQ(ReadBytesOr(Etc() + L"big.conf"), expected);
}

TEST_F(TemplatesTest, AnInstallFolderWithEAcuteGivesTheByteE9) {
    UseInstallDir(dir_.Path() + L"caf\u00e9 web\\");
    ASSERT_TRUE(WriteBytes(Etc() + L"a.conf.template", "Root \"%ZORBL%\\x\"\r\n"));

    Generate();

    std::string expected = "Root \"" + Latin1(dir_.Path()) + "caf\xE9 web\\x\"\r\n";
    EXPECT_EQ(ReadBytesOr(Etc() + L"a.conf"), expected);
}

TEST_F(TemplatesTest, AnInstallFolderAboveLatin1SkipsOnlyTheTemplatesWithAToken) {
    UseInstallDir(dir_.Path() + L"web\u4E2D\\");
    ASSERT_TRUE(WriteBytes(Etc() + L"token.conf.template", "Root %ZORBL%\\x\n"));
    ASSERT_TRUE(WriteBytes(Etc() + L"token.conf", "earlier output\n"));
    ASSERT_TRUE(WriteBytes(Etc() + L"fresh.conf.template", "%ZORBL%\\only\n"));
    ASSERT_TRUE(WriteBytes(Etc() + L"plain.conf.template", "no token \xE9\r\n"));
    ASSERT_TRUE(WriteBytes(Etc() + L"plain.conf", "stale\n"));

    Generate();

    EXPECT_EQ(ReadBytesOr(Etc() + L"token.conf"), "earlier output\n");
    EXPECT_EQ(ReadBytesOr(Etc() + L"fresh.conf"), kMissing);
    EXPECT_EQ(ReadBytesOr(Etc() + L"plain.conf"), "no token \xE9\r\n");
    EXPECT_EQ(GenerateReporting().Reason, TemplateSkipInstallDirNotLatin1);
}

// What the generation reports: each kind of skip with its reason and the template's name, and
// of several skips the first in the order of the search. Each case has an etc\ of its own.
TEST_F(TemplatesTest, TheFirstSkippedTemplateIsReportedWithItsReason) {
    struct SkipCase {
        const char* name;
        void (*make)(const std::wstring& etc);
        const wchar_t* skipped;  // null: nothing skipped
        int reason;
    };
    const SkipCase cases[] = {
        {"all_generated",
         [](const std::wstring& etc) {
             // Room enough for the long folder below.
             WriteBytes(etc + L"a.conf.template", std::string(100, '#') + "\na %ZORBL%\\a\n");
             WriteBytes(etc + L"b.conf.template", "b\n");
         },
         nullptr, TemplateSkipNone},
        {"template_is_a_folder", [](const std::wstring& etc) { fixture::MakeDirs(etc + L"conf.template"); },
         L"conf.template", TemplateSkipUnreadable},
        {"device_name",
         [](const std::wstring& etc) { WriteBytes(fixture::LiteralPath(etc + L"aux.conf.template"), "x\n"); },
         L"aux.conf.template", TemplateSkipUnreadable},
        {"output_is_a_folder",
         [](const std::wstring& etc) {
             WriteBytes(etc + L"site.conf.template", "site\n");
             fixture::MakeDirs(etc + L"site.conf");
         },
         L"site.conf.template", TemplateSkipOutputLocked},
        {"extension_alone", [](const std::wstring& etc) { WriteBytes(etc + L".template", "x\n"); },
         L".template", TemplateSkipOutputLocked},
        {"expansion_beyond_its_room",
         [](const std::wstring& etc) { WriteBytes(etc + L"short.template", "%ZORBL%\\"); }, L"short.template",
         TemplateSkipTooLarge},
        // A template without an output is reported as such, although its output could not have
        // been replaced either.
        {"beyond_its_room_and_output_a_folder",
         [](const std::wstring& etc) {
             WriteBytes(etc + L"short.conf.template", "%ZORBL%\\");
             fixture::MakeDirs(etc + L"short.conf");
         },
         L"short.conf.template", TemplateSkipTooLarge},
    };
    for (const SkipCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Long enough that "%ZORBL%\" alone (room for 39 units) cannot take it.
        const std::wstring installDir =
            dir_.Path() + std::wstring(40, L'i') + L"\\" + fixture::Widen(c.name) + L"\\";
        UseInstallDir(installDir);
        ASSERT_TRUE(WriteBytes(Etc() + L"plain.conf.template", "plain\n"));
        c.make(Etc());

        const TemplateSkip skip = GenerateReporting();

        EXPECT_EQ(skip.Reason, c.reason);
        EXPECT_EQ(std::wstring(skip.Name), c.skipped ? c.skipped : L"");
        EXPECT_EQ(ReadBytesOr(Etc() + L"plain.conf"), "plain\n");
        fixture::RemoveTree(installDir);
    }

    // Two skips, for different reasons: the one the search delivers first is reported.
    UseInstallDir(dir_.Path() + L"two\u4E2D\\");
    ASSERT_TRUE(WriteBytes(Etc() + L"token.conf.template", "%ZORBL%\\x\n"));
    ASSERT_TRUE(fixture::MakeDirs(Etc() + L"dir.conf.template"));
    const std::vector<std::wstring> order = SearchOrder(Etc());
    ASSERT_EQ(order.size(), 2u);
    const TemplateSkip first = GenerateReporting();
    EXPECT_EQ(std::wstring(first.Name), order[0]);
    EXPECT_EQ(first.Reason,
              order[0] == L"token.conf.template" ? TemplateSkipInstallDirNotLatin1 : TemplateSkipUnreadable);

    // A token in a folder above Latin-1 is the reason even where the output is a folder.
    UseInstallDir(dir_.Path() + L"over\u4E2D\\");
    ASSERT_TRUE(WriteBytes(Etc() + L"token.conf.template", "%ZORBL%\\x\n"));
    ASSERT_TRUE(fixture::MakeDirs(Etc() + L"token.conf"));
    EXPECT_EQ(GenerateReporting().Reason, TemplateSkipInstallDirNotLatin1);

    // A held template and a held output.
    UseInstallDir(dir_.Path() + L"held\\");
    ASSERT_TRUE(WriteBytes(Etc() + L"in.conf.template", "in\n"));
    {
        AutoFileHandle held(CreateFileW((Etc() + L"in.conf.template").c_str(), GENERIC_READ, 0, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(held.IsValid());
        EXPECT_EQ(GenerateReporting().Reason, TemplateSkipUnreadable);
    }
    ASSERT_TRUE(WriteBytes(Etc() + L"in.conf", "earlier\n"));
    {
        AutoFileHandle held(CreateFileW((Etc() + L"in.conf").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(held.IsValid());
        const TemplateSkip heldOutput = GenerateReporting();
        EXPECT_EQ(heldOutput.Reason, TemplateSkipOutputLocked);
        EXPECT_EQ(std::wstring(heldOutput.Name), L"in.conf.template");
    }
    EXPECT_EQ(ReadBytesOr(Etc() + L"in.conf"), "earlier\n");
}

// A template whose output would be the settings file itself is skipped, and the settings stay
// byte for byte: etc\ a link to the install folder (with options.ini.template in it, present or
// absent settings, or the template's output named with other letter case), or etc\options.ini a
// second name of the same file. The other templates are still generated.
// The Unix path of a Windows path under Wine; empty elsewhere.
std::string UnixPathOf(const std::wstring& path) {
    using UnixName = char*(CDECL*)(const wchar_t*);
    auto unixName = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    char* name = unixName ? unixName(path.c_str()) : nullptr;
    std::string result = name ? name : "";
    if (name) HeapFree(GetProcessHeap(), 0, name);
    return result;
}

// Starts a Unix program of the host (Wine starts ELF programs too).
bool RunHostCommand(std::wstring commandLine) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started = {};
    if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started))
        return false;
    WaitForSingleObject(started.hProcess, 10000);
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return true;
}

// A folder link, as a user makes with mklink /D; it goes with its owner (also when the test
// fails), before the folders it joins are removed: a link back to its own folder would otherwise
// lead the removal round in a circle. Wine's CreateSymbolicLinkW makes nothing, so there the
// host's own symbolic link stands in for it, which Wine follows as Windows follows a link.
class FolderLink {
public:
    FolderLink(const std::wstring& link, const std::wstring& target) : link_(link) {
        if (CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY) &&
            GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES)
            return;
        unixLink_ = UnixPathOf(link);
        const std::string unixTarget = UnixPathOf(target);
        if (unixLink_.empty() || unixTarget.empty()) return;
        // Wine hands an ELF program to the host and does not wait for its end: the link is
        // looked for until it is there.
        RunHostCommand(L"Z:\\bin\\ln -s " + fixture::Widen(unixTarget) + L" " + fixture::Widen(unixLink_));
        fixture::WaitUntil([&] { return Made(); }, 10000);
    }
    ~FolderLink() {
        if (!unixLink_.empty()) {
            RunHostCommand(L"Z:\\bin\\rm -f " + fixture::Widen(unixLink_));
            fixture::WaitUntil([&] { return !Made(); }, 10000);
        } else {
            RemoveDirectoryW(link_.c_str());
        }
    }
    FolderLink(const FolderLink&) = delete;
    FolderLink& operator=(const FolderLink&) = delete;
    bool Made() const { return GetFileAttributesW(link_.c_str()) != INVALID_FILE_ATTRIBUTES; }

private:
    std::wstring link_;
    std::string unixLink_;
};

TEST_F(TemplatesTest, ATemplateWhoseOutputIsTheSettingsFileIsSkipped) {
    const std::string settings = "[ZORBL]\r\nApacheFilename=%ZORBL%\\bin\\httpd.exe\r\nPrepareConfigFile=true\r\n";
    enum class Way { LinkedFolder, LinkedFolderWithoutSettings, LinkedFolderOtherCase, HardLink };
    const struct {
        const char* name;
        Way way;
    } cases[] = {
        {"etc_links_to_the_install_folder", Way::LinkedFolder},
        {"no_settings_file_yet", Way::LinkedFolderWithoutSettings},
        {"other_letter_case", Way::LinkedFolderOtherCase},
        {"second_name_of_the_settings_file", Way::HardLink},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring install = dir_.Path() + fixture::Widen(c.name) + L"\\";
        ASSERT_TRUE(fixture::MakeDirs(install));
        const std::wstring ini = install + L"options.ini";
        SetInstallDir(install.c_str());
        SetSettingsPath(ini.c_str());
        if (c.way != Way::LinkedFolderWithoutSettings) {
            ASSERT_TRUE(WriteBytes(ini, settings));
        }
        const std::wstring etc = install + L"etc\\";
        std::wstring templateName = L"options.ini.template";
        std::unique_ptr<FolderLink> link;
        if (c.way == Way::HardLink) {
            ASSERT_TRUE(fixture::MakeDirs(etc));
            ASSERT_TRUE(CreateHardLinkW((etc + L"options.ini").c_str(), ini.c_str(), nullptr))
                << fixture::CallFailed("CreateHardLinkW", GetLastError());
        } else {
            if (c.way == Way::LinkedFolderOtherCase) templateName = L"OPTIONS.INI.template";
            link.reset(new FolderLink(install + L"etc", install.substr(0, install.size() - 1)));
            ASSERT_TRUE(link->Made());
        }
        ASSERT_TRUE(WriteBytes(etc + templateName, "[ZORBL]\r\nApacheFilename=C:\\elsewhere\\httpd.exe\r\n"));
        // The expansion's room grows with the template: a short one would not take this long install
        // folder's path, whose length changes with the process id and the case's place in the run.
        const std::string comment = "# " + std::string(100, '-') + "\r\n";
        ASSERT_TRUE(WriteBytes(etc + L"site.conf.template", comment + "Root %ZORBL%\\www\r\n"));

        TemplateSkip skip;
        PrepareConfigFiles(&skip);

        EXPECT_EQ(skip.Reason, TemplateSkipOutputIsSettings);
        EXPECT_STREQ(skip.Name, templateName.c_str());
        EXPECT_EQ(ReadBytesOr(ini, kMissing), c.way == Way::LinkedFolderWithoutSettings ? kMissing : settings);
        EXPECT_EQ(ReadBytesOr(etc + L"site.conf", kMissing), comment + "Root " + Latin1(install) + "www\r\n");
        EXPECT_EQ(ReadBytesOr(etc + L"options.ini.templat~", kMissing), kMissing) << "a temporary was left";
    }
}

TEST_F(TemplatesTest, WithoutAnEtcFolderNothingHappens) {
    fixture::RemoveTree(Etc());
    ASSERT_TRUE(WriteBytes(dir_ / L"site.conf.template", "%ZORBL%\\x\n"));
    ASSERT_TRUE(WriteBytes(dir_ / L"options.ini", "[ZORBL]\r\n"));

    Generate();

    EXPECT_EQ(Names(dir_.Path()), (std::vector<std::wstring>{L"options.ini", L"site.conf.template"}));
}

TEST_F(TemplatesTest, AnEmptyEtcFolderStaysEmpty) {
    Generate();
    EXPECT_TRUE(Names(Etc()).empty());
}

// The widened text has room for 4 x n + 8 units: a template of the token and a backslash (8 bytes)
// fits an install folder of at most 39 units. Padding decides whether a longer one fits.
TEST_F(TemplatesTest, AnExpansionBeyondItsRoomIsSkippedAndTheRoomIsUsedToTheLastUnit) {
    std::wstring installDir = dir_.Path();
    while (installDir.size() < 200) installDir += L"long-install-folder\\";
    UseInstallDir(installDir);
    const size_t dirLength = installDir.size();
    ASSERT_GT(dirLength, 39u);
    // "%ZORBL%\" and p bytes of padding: n = 8 + p, room 40 + 4p units, result dirLength + p units,
    // which fits with its NUL when dirLength <= 39 + 3p.
    const size_t fitPadding = (dirLength - 39 + 2) / 3;
    ASSERT_TRUE(WriteBytes(Etc() + L"short.conf.template", "%ZORBL%\\"));
    ASSERT_TRUE(WriteBytes(Etc() + L"short.conf", "earlier\n"));
    ASSERT_TRUE(WriteBytes(Etc() + L"fits.conf.template", "%ZORBL%\\" + std::string(fitPadding, 'p')));
    ASSERT_TRUE(WriteBytes(Etc() + L"tight.conf.template", "%ZORBL%\\" + std::string(fitPadding - 1, 'p')));
    ASSERT_TRUE(WriteBytes(Etc() + L"tight.conf", "earlier tight\n"));
    ASSERT_TRUE(WriteBytes(Etc() + L"plain.conf.template", "plain\n"));

    Generate();

    EXPECT_EQ(ReadBytesOr(Etc() + L"short.conf"), "earlier\n");
    EXPECT_EQ(ReadBytesOr(Etc() + L"tight.conf"), "earlier tight\n");
    EXPECT_EQ(ReadBytesOr(Etc() + L"fits.conf"), Latin1(installDir) + std::string(fitPadding, 'p'));
    EXPECT_EQ(ReadBytesOr(Etc() + L"plain.conf"), "plain\n");
    EXPECT_EQ(GenerateReporting().Reason, TemplateSkipTooLarge);
}

// The output goes to its temporary a buffer at a time, so a long template is found too long only
// after its first pieces were written: the temporary then goes, and the earlier output stays byte
// for byte.
TEST_F(TemplatesTest, ATemplateFoundTooLongAfterItsFirstPiecesLeavesTheEarlierOutputAndNoTemporary) {
    UseInstallDir(dir_.Path() + std::wstring(100, L'd') + L"\\");
    const size_t dirLength = installDir_.size();
    // More plain bytes than a buffer holds, then tokens enough to pass 4 x n + 7.
    std::string text(kTemplateBufferBytes + 4000, 'p');
    size_t expanded = text.size();
    while (expanded <= 4 * text.size() + 7) {
        text += "%ZORBL%\\";
        expanded += dirLength;
    }
    ASSERT_TRUE(WriteBytes(Etc() + L"late.conf.template", text));
    const std::string earlier = "earlier\r\n";
    ASSERT_TRUE(WriteBytes(Etc() + L"late.conf", earlier));

    const TemplateSkip skip = GenerateReporting();

    EXPECT_EQ(skip.Reason, TemplateSkipTooLarge);
    EXPECT_EQ(std::wstring(skip.Name), L"late.conf.template");
    EXPECT_EQ(ReadBytesOr(Etc() + L"late.conf"), earlier);
    EXPECT_EQ(Names(Etc()), (std::vector<std::wstring>{L"late.conf", L"late.conf.template"}));
}

// A template whose full path would not fit 259 units is skipped, not taken under a cut name.
TEST_F(TemplatesTest, ATemplatePathBeyond259UnitsIsSkipped) {
    const std::wstring folder = Etc();
    const std::wstring suffix = L".conf.template";
    // Name such that folder + name is 262 units: a cut to 259 would name "<stem>.conf.templ".
    ASSERT_LT(folder.size() + suffix.size() + 10, 262u);
    const std::wstring name = std::wstring(262 - folder.size() - suffix.size(), L'n') + suffix;
    const std::wstring longPath = L"\\\\?\\" + folder + name;
    const std::wstring decoy = folder + name.substr(0, name.size() - 3);
    ASSERT_EQ(decoy.size(), 259u);
    ASSERT_TRUE(WriteBytes(longPath, "long %ZORBL%\\x\n"));
    ASSERT_TRUE(WriteBytes(decoy, "decoy\n"));
    ASSERT_TRUE(WriteBytes(folder + L"ok.conf.template", "ok\n"));

    Generate();

    const std::wstring output = folder + name.substr(0, name.size() - 9);
    EXPECT_EQ(ReadBytesOr(output), kMissing);
    EXPECT_EQ(ReadBytesOr(folder + L"ok.conf"), "ok\n");
    const TemplateSkip skip = GenerateReporting();
    EXPECT_EQ(skip.Reason, TemplateSkipUnreadable);
    EXPECT_EQ(std::wstring(skip.Name), name) << "named in full, not cut";
    DeleteFileW(longPath.c_str());
}

// The size's high part counts: a template of 4 GiB and more is skipped, not read as a small one.
TEST_F(TemplatesTest, ATemplateOf4GiBOrMoreIsSkippedNotTakenAsItsLowPart) {
    const std::wstring huge = Etc() + L"huge.conf.template";
    ASSERT_TRUE(WriteBytes(huge, "head %ZORBL%\\x\n"));
    {
        // Sparse: the length is set without writing the bytes.
        HANDLE file = CreateFileW(huge.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        LARGE_INTEGER end;
        end.QuadPart = 0x100000000LL + 16;
        BOOL ok = SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
        CloseHandle(file);
        ASSERT_TRUE(ok);
    }
    ASSERT_TRUE(WriteBytes(Etc() + L"huge.conf", "earlier\n"));
    ASSERT_TRUE(WriteBytes(Etc() + L"small.conf.template", "small\n"));

    Generate();

    EXPECT_EQ(ReadBytesOr(Etc() + L"huge.conf"), "earlier\n");
    EXPECT_EQ(ReadBytesOr(Etc() + L"small.conf"), "small\n");
    const TemplateSkip skip = GenerateReporting();
    EXPECT_EQ(skip.Reason, TemplateSkipTooLarge);
    EXPECT_EQ(std::wstring(skip.Name), L"huge.conf.template");
}

}  // namespace
