#include <gtest/gtest.h>

#include <string>

#include "support/driver.h"
#include "support/fixture.h"
#include "support/install.h"
#include "support/processes.h"

using fixture::StandinGuard;

namespace {

const DWORD kWait = 30000;
// How long a program that the shell was handed is given to run all the same.
const DWORD kNothingRunsMs = 2000;
// How long a window that does not wait for a file takes at most to answer WM_NULL while its menu
// opens, however loaded the machine (an opening takes some 20 ms; reading the big bundle, seconds).
const DWORD kAnswerMs = 2500;
// Positions in the open submenu.
const int kApacheLogItem = 4;
const int kMySQLLogItem = 7;

std::string Slashed(std::wstring path) {
    for (wchar_t& c : path)
        if (c == L'\\') c = L'/';
    return fixture::Narrow(path);
}

// A bundle with both servers configured (stand-ins that are never started here).
class OpenBundle : public ::testing::Test {
protected:
    void SetUp() override {
        guard_.Watch(install_.Dir());
        ASSERT_TRUE(install_.Copied());
        const std::wstring dir = install_.Dir();
        ASSERT_FALSE(fixture::InstallStandin(dir + L"apache\\bin\\", L"httpd.exe").empty());
        ASSERT_FALSE(fixture::InstallStandin(dir + L"mysql\\bin\\", L"mysqld.exe").empty());
        for (const wchar_t* folder : {L"apache\\conf\\", L"apache\\logs\\", L"mysql\\data\\", L"elsewhere\\"})
            ASSERT_TRUE(fixture::MakeDirs(dir + folder));
        ASSERT_TRUE(install_.WriteOptions(L"ApacheFilename=%ZORBL%\\apache\\bin\\httpd.exe\r\nApacheArgs=\r\n"
                                          L"MySQLFilename=%ZORBL%\\mysql\\bin\\mysqld.exe\r\nMySQLArgs=\r\n"));
    }

    void StartProgram() {
        pid_ = guard_.Start(install_.Exe(), L"", 0);
        ASSERT_NE(pid_, 0u) << guard_.Failures();
        window_ = driver::WaitForMainWindow(pid_, kWait);
        ASSERT_NE(window_, nullptr);
        ASSERT_TRUE(fixture::WaitUntil([&] { return driver::HasTrayIcon(window_); }, kWait));
    }

    bool AnswersWithin(DWORD timeoutMs) {
        DWORD_PTR result = 0;
        return SendMessageTimeoutW(window_, WM_NULL, 0, 0, SMTO_NORMAL, timeoutMs, &result) != 0;
    }

    void ChooseToOpen(int index) {
        HWND menu = driver::OpenTrayMenu(window_, kWait);
        ASSERT_NE(menu, nullptr);
        driver::ChooseFromOpenSubmenu(menu, index);
        ASSERT_TRUE(driver::WaitForMenuClosed(pid_, kWait));
        ASSERT_TRUE(AnswersWithin(kWait));
    }

    fixture::InstallFolder install_{L"open"};
    StandinGuard guard_;
    DWORD pid_ = 0;
    HWND window_ = nullptr;
};

// A configuration file names a program where its error log belongs, and the program is there:
// the error log's item shows the program's bytes in Notepad and never runs it.
struct ProgramAsLog {
    const char* name;
    const char* httpdConf;  // "" for MySQL's cases; {dir} is the install folder, with slashes
    const char* myIni;
    const wchar_t* program;  // where the program lies, in the install folder
    int item;
};

const ProgramAsLog kProgramsAsLogs[] = {
    {"ApacheExe", "ErrorLog \"logs/evil.exe\"\r\n", "", L"apache\\logs\\evil.exe", kApacheLogItem},
    {"ApacheBat", "ErrorLog logs/evil.bat\r\n", "", L"apache\\logs\\evil.bat", kApacheLogItem},
    {"ApacheAbsoluteCmd", "ErrorLog \"{dir}elsewhere/evil.cmd\"\r\n", "", L"elsewhere\\evil.cmd", kApacheLogItem},
    {"MySQLExe", "", "[mysqld]\r\ndatadir=data\r\nlog_error = evil.exe\r\n", L"mysql\\data\\evil.exe", kMySQLLogItem},
    {"MySQLBat", "", "[mysqld]\r\ndatadir=data\r\nlog-error=evil.bat\r\n", L"mysql\\data\\evil.bat", kMySQLLogItem},
};

void PrintTo(const ProgramAsLog& c, std::ostream* out) {
    *out << c.name;
}

class ProgramAsLogTest : public OpenBundle, public ::testing::WithParamInterface<ProgramAsLog> {};

TEST_P(ProgramAsLogTest, ShowsTheProgramInNotepadAndRunsNothing) {
    const ProgramAsLog& c = GetParam();
    const std::wstring dir = install_.Dir();
    std::string conf = c.httpdConf;
    const size_t at = conf.find("{dir}");
    if (at != std::string::npos) conf.replace(at, 5, Slashed(dir));
    ASSERT_TRUE(fixture::WriteBytes(dir + L"apache\\conf\\httpd.conf", conf));
    ASSERT_TRUE(fixture::WriteBytes(dir + L"mysql\\my.ini", c.myIni));
    // A program that leaves a trace beside itself when it runs: the marker, or a batch file.
    const std::wstring program = dir + c.program;
    const std::wstring folder = program.substr(0, program.rfind(L'\\') + 1);
    const std::wstring trace = folder + (program.substr(program.size() - 4) == L".exe" ? L"opened.txt" : L"ran.txt");
    if (trace.substr(trace.size() - 10) == L"opened.txt") {
        ASSERT_TRUE(CopyFileW((fixture::BinDir() + L"zorbel_open_marker.exe").c_str(), program.c_str(), FALSE));
    } else {
        ASSERT_TRUE(fixture::WriteBytes(program, "@echo ran> \"%~dp0ran.txt\"\r\n"));
    }
    ASSERT_NO_FATAL_FAILURE(StartProgram());

    const std::wstring fileName = program.substr(program.rfind(L'\\') + 1);
    HWND notepad = nullptr;
    // At the first showing after start-up: the showing waits for the reading that it starts, so
    // the item is offered at once.
    ASSERT_NO_FATAL_FAILURE(ChooseToOpen(c.item));
    fixture::WaitUntil([&] { return (notepad = driver::NotepadWindowFor(fileName)) != nullptr; }, kWait);
    Sleep(kNothingRunsMs);
    EXPECT_FALSE(fixture::FileExists(trace)) << fixture::Narrow(program) << " ran";
    ASSERT_NE(notepad, nullptr) << "no Notepad window for " << fixture::Narrow(fileName);
    DWORD notepadPid = 0;
    GetWindowThreadProcessId(notepad, &notepadPid);
    guard_.Adopt(notepadPid);
}

INSTANTIATE_TEST_SUITE_P(FiveCases, ProgramAsLogTest, ::testing::ValuesIn(kProgramsAsLogs),
                         [](const ::testing::TestParamInfo<ProgramAsLog>& info) { return info.param.name; });

// A httpd.conf that includes a 4 MB file 400 times: the window's thread never reads it, so the
// window answers at once while the menu opens, also while the reading beside it goes on.
TEST_F(OpenBundle, TheWindowAnswersWhileTheMenuOpensOverABigBundle) {
    const std::wstring dir = install_.Dir();
    std::string big;
    const std::string line = "# " + std::string(76, 'x') + "\r\n";
    while (big.size() < 4u * 1024 * 1024 - line.size()) big += line;
    ASSERT_TRUE(fixture::WriteBytes(dir + L"apache\\conf\\big.conf", big));
    std::string conf = "Listen 8080\r\nErrorLog logs/error.log\r\n";
    for (int i = 0; i < 400; i++) conf += "Include conf/big.conf\r\n";
    ASSERT_TRUE(fixture::WriteBytes(dir + L"apache\\conf\\httpd.conf", conf));
    ASSERT_TRUE(fixture::WriteBytes(dir + L"apache\\logs\\error.log", "[notice] earlier run\r\n"));
    ASSERT_NO_FATAL_FAILURE(StartProgram());

    for (int round = 0; round < 3; round++) {
        SCOPED_TRACE(round);
        POINT pointer = {};
        GetCursorPos(&pointer);
        PostMessageW(window_, driver::kTrayNotify, MAKEWPARAM(pointer.x, pointer.y), MAKELPARAM(WM_CONTEXTMENU, 0));
        EXPECT_TRUE(AnswersWithin(kAnswerMs)) << "the window did not answer while its menu opened";
        HWND menu = nullptr;
        ASSERT_TRUE(fixture::WaitUntil([&] { return (menu = driver::MenuWindowOf(pid_)) != nullptr; }, kWait));
        EXPECT_TRUE(AnswersWithin(kAnswerMs)) << "the window did not answer while its menu was open";
        driver::DismissMenu(menu);
        ASSERT_TRUE(driver::WaitForMenuClosed(pid_, kWait));
        // Its close asks for another reading: the window answers during that one too.
        EXPECT_TRUE(AnswersWithin(kAnswerMs)) << "the window did not answer after its menu closed";
    }
}

}  // namespace
