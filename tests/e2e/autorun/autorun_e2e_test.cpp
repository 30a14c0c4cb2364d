#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "resource.h"
#include "support/driver.h"
#include "support/fixture.h"
#include "support/install.h"
#include "win/autorun/shortcut_files.h"

using fixture::Narrow;

namespace {

const DWORD kWait = 30000;  // generous: a cold Wine start can take seconds

// A copy of the program in a folder of its own, with an options.ini that configures MySQL (so
// that no configuration message shows) and the given AutoRun.
class AutoRunBundle : public ::testing::Test {
protected:
    void SetUp() override {
        exe_ = install_.Exe();
        folder_ = install_.Dir().substr(0, install_.Dir().size() - 1);
        ASSERT_TRUE(install_.Copied());
        DeleteFileW(shortcut_.c_str());
    }
    void WriteOptions(const wchar_t* autoRun) {
        ASSERT_TRUE(install_.WriteOptions(std::wstring(L"MySQLFilename=C:\\nowhere\\mysqld.exe\r\nAutoRun=") +
                                          autoRun + L"\r\n"));
    }
    std::wstring Stored(const wchar_t* key) { return install_.Option(key); }
    void StartProgram() {
        ASSERT_TRUE(program_.Start(L"\"" + exe_ + L"\"", install_.WorkDir().c_str()));
        window_ = driver::WaitForMainWindow(program_.Pid(), kWait);
        ASSERT_NE(window_, nullptr);
    }
    void ExitProgram() {
        EXPECT_TRUE(fixture::WindowsOfProcess(program_.Pid(), L"#32770").empty()) << "the program showed a box";
        driver::SendExit(window_, kWait);
        DWORD code = 99;
        EXPECT_TRUE(program_.Wait(kWait, &code));
        EXPECT_EQ(code, 0u);
    }
    // Opens the options from the tray menu, clicks the run-at-logon box and OK, and waits until
    // the command has returned.
    void ToggleAutoRunInOptions() {
        HWND menu = driver::OpenTrayMenu(window_, kWait);
        ASSERT_NE(menu, nullptr);
        driver::ChooseByMnemonic(menu, L'o');
        HWND dialog = fixture::WaitForWindowOfProcess(program_.Pid(), L"#32770", kWait);
        ASSERT_NE(dialog, nullptr);
        SendMessageW(GetDlgItem(dialog, IDC_AUTORUN), BM_CLICK, 0, 0);
        fixture::ClickButton(dialog, IDOK);
        ASSERT_TRUE(fixture::WaitForNoWindowOfProcess(program_.Pid(), L"#32770", kWait));
        DWORD_PTR result = 0;
        SendMessageTimeoutW(window_, WM_NULL, 0, 0, SMTO_NORMAL, kWait, &result);
    }
    void ExpectShortcutTo(const std::wstring& target, const std::wstring& folder) {
        links::Link link = links::ReadLink(shortcut_);
        ASSERT_TRUE(link.loaded);
        EXPECT_EQ(_wcsicmp(link.target.c_str(), target.c_str()), 0) << Narrow(link.target);
        EXPECT_EQ(_wcsicmp(link.folder.c_str(), folder.c_str()), 0) << Narrow(link.folder);
    }

    std::wstring shortcut_ = links::LogonShortcutPath();
    links::RemoveOnExit removeShortcut_{shortcut_};
    fixture::InstallFolder install_{L"moved"};
    std::wstring exe_, folder_;
    fixture::Process program_;
    HWND window_ = nullptr;
};

// The shortcut that an earlier copy of the bundle left: the program in the build folder.
std::wstring OtherCopy() { return fixture::BinDir() + L"zorbel.exe"; }
std::wstring OtherFolder() {
    std::wstring dir = fixture::BinDir();
    return dir.substr(0, dir.size() - 1);
}

TEST_F(AutoRunBundle, StartUpPointsTheShortcutOfAnotherCopyAtThisOne) {
    WriteOptions(L"true");
    ASSERT_TRUE(links::WriteLink(shortcut_, OtherCopy(), OtherFolder()));
    StartProgram();
    ExpectShortcutTo(exe_, folder_);
    ExitProgram();
}

TEST_F(AutoRunBundle, StartUpWithAutoRunClearLeavesTheShortcutOfAnotherCopy) {
    WriteOptions(L"false");
    ASSERT_TRUE(links::WriteLink(shortcut_, OtherCopy(), OtherFolder()));
    StartProgram();
    ExpectShortcutTo(OtherCopy(), OtherFolder());
    ExitProgram();
}

TEST_F(AutoRunBundle, StartUpWithAutoRunSetAndNoShortcutDoesNotMakeOne) {
    WriteOptions(L"true");
    StartProgram();
    ExitProgram();
    EXPECT_FALSE(fixture::FileExists(shortcut_));
}

TEST_F(AutoRunBundle, TickingTheBoxInTheOptionsWritesTheShortcutAndClearingItRemovesIt) {
    WriteOptions(L"false");
    StartProgram();
    ToggleAutoRunInOptions();
    EXPECT_EQ(Stored(L"AutoRun"), L"true");
    ExpectShortcutTo(exe_, folder_);

    ToggleAutoRunInOptions();
    EXPECT_EQ(Stored(L"AutoRun"), L"false");
    EXPECT_FALSE(fixture::FileExists(shortcut_));
    ExitProgram();
}

TEST_F(AutoRunBundle, ClearingTheBoxLeavesAShortcutOfTheSameNameToAnotherProgram) {
    WriteOptions(L"true");
    StartProgram();
    // Written while the program runs: at start-up it would have been pointed at this copy.
    const std::wstring notepad = L"C:\\windows\\system32\\notepad.exe";
    ASSERT_TRUE(links::WriteLink(shortcut_, notepad, L"C:\\windows\\system32"));
    ToggleAutoRunInOptions();
    EXPECT_EQ(Stored(L"AutoRun"), L"false");
    ExpectShortcutTo(notepad, L"C:\\windows\\system32");
    ExitProgram();
}

// An install folder so long that options.ini cannot be named (SettingsPath is left empty) and the
// exe's own path does not fit 259 units: the save fails and says so. With AutoRun clear there is
// no shortcut to write, and none that starts this exe can be found, so that step says nothing.
TEST_F(AutoRunBundle, AFailedSaveInAVeryLongFolderWithAutoRunClearShowsTheSaveBoxOnly) {
    std::wstring folder = install_.Dir();
    while (folder.size() < 250) {
        folder += std::wstring(std::min<size_t>(60, 250 - folder.size() - 1), L'l') + L"\\";
        ASSERT_TRUE(CreateDirectoryW(fixture::LiteralPath(folder).c_str(), nullptr));
    }
    ASSERT_EQ(folder.size(), 250u);
    exe_ = folder + L"zorbel.exe";
    ASSERT_TRUE(
        CopyFileW((fixture::BinDir() + L"zorbel.exe").c_str(), fixture::LiteralPath(exe_).c_str(), FALSE));
    ASSERT_TRUE(program_.StartLongPath(exe_, L"\"" + exe_ + L"\"", install_.WorkDir()));

    // options.ini cannot be named: the start-up reports the missing settings first.
    HWND box = fixture::WaitForWindowOfProcess(program_.Pid(), L"#32770", kWait);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(fixture::BoxTextOf(box).substr(0, 6), L"读取配置文件");
    fixture::ClickButton(box, IDOK);
    window_ = driver::WaitForMainWindow(program_.Pid(), kWait);
    ASSERT_NE(window_, nullptr);

    HWND menu = driver::OpenTrayMenu(window_, kWait);
    ASSERT_NE(menu, nullptr);
    driver::ChooseByMnemonic(menu, L'o');
    HWND dialog = fixture::WaitForWindowOfProcess(program_.Pid(), L"#32770", kWait);
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(SendMessageW(GetDlgItem(dialog, IDC_AUTORUN), BM_GETCHECK, 0, 0), BST_UNCHECKED);
    fixture::ClickButton(dialog, IDOK);

    // Every box the command shows, answered in turn. The tray menu opens again only once the
    // command has returned: until then each click on the icon is turned away.
    std::vector<std::wstring> texts;
    HWND again = nullptr;
    fixture::WaitUntil(
        [&] {
            for (HWND shown : fixture::WindowsOfProcess(program_.Pid(), L"#32770")) {
                if (GetDlgItem(shown, IDC_AUTORUN)) continue;  // the dialog on its way out
                texts.push_back(fixture::BoxTextOf(shown));
                fixture::ClickButton(shown, IDOK);
                fixture::WaitUntil([&] { return !IsWindow(shown); }, kWait);
            }
            again = driver::OpenTrayMenu(window_, 300);
            return again != nullptr;
        },
        kWait);
    ASSERT_NE(again, nullptr) << "the options command did not return";
    driver::DismissMenu(again);
    ASSERT_TRUE(driver::WaitForMenuClosed(program_.Pid(), kWait));
    ASSERT_EQ(texts.size(), 1u) << (texts.size() > 1 ? Narrow(texts[1]) : std::string("no box"));
    const std::wstring head = L"保存配置文件失败。\n\nCODE: 206 - ";
    EXPECT_EQ(texts[0].substr(0, head.size()), head) << Narrow(texts[0]);
    EXPECT_FALSE(fixture::FileExists(shortcut_));
    ExitProgram();
}

}  // namespace
