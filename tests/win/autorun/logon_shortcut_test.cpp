#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/settings.h"
#include "resource.h"
#include "shell/app/logon_shortcut.h"
#include "support/fixture.h"
#include "support/program_state.h"
#include "support/watcher.h"
#include "win/autorun/shortcut_files.h"

namespace {

using fixture::Narrow;

// What Zorbel.lnk is before and after a run.
enum class Found {
    None,  // no file
    ThisExe,  // a shortcut starting this exe from its own folder
    Foreign,  // the shortcut of another program or another copy, as the test wrote it
    Garbage,  // a file of that name that is no shortcut
};

const char* NameOf(Found f) {
    switch (f) {
    case Found::None: return "none";
    case Found::ThisExe: return "this exe";
    case Found::Foreign: return "foreign";
    case Found::Garbage: return "garbage";
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler that
    // checks enum switches can point out a new value without a name.
    return "?";
}

// Compared byte for byte after a run, to show that a file which is no shortcut was left as it was.
const char kGarbage[] = "not a shortcut\r\n";

class LogonShortcut : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(links::StartupFolder().empty());
        // Clears what an earlier run may have left. The result is not checked, because a missing
        // file is the usual case.
        DeleteFileW(shortcut_.c_str());
        exe_ = links::ExePath();
        // The folder is kept without its trailing backslash, the form in which the links are
        // written and compared.
        folder_ = exe_.substr(0, exe_.rfind(L'\\'));
        // Another copy that exists, and one that was moved away: both are "another path".
        otherCopy_ = other_ / L"zorbel.exe";
        // Two bytes are enough, since the tests need a file that exists at this path and not a
        // program that runs.
        ASSERT_TRUE(fixture::WriteBytes(otherCopy_, "MZ"));
    }

    // Leaves Zorbel.lnk as the case needs it.
    void Arrange(Found f, const std::wstring& foreignTarget) {
        // Each case starts from no file, so nothing of the previous row can remain and pass for
        // the result of this one.
        DeleteFileW(shortcut_.c_str());
        switch (f) {
        case Found::None: break;
        case Found::ThisExe: ASSERT_TRUE(links::WriteLink(shortcut_, exe_, folder_)); break;
        case Found::Foreign:
            ASSERT_TRUE(links::WriteLink(shortcut_, foreignTarget, ForeignFolder(foreignTarget)));
            break;
        case Found::Garbage: ASSERT_TRUE(fixture::WriteBytes(shortcut_, kGarbage)); break;
        }
    }

    // Gives C:\windows\system32 for C:\windows\system32\notepad.exe. A target without a backslash
    // would come back whole.
    static std::wstring ForeignFolder(const std::wstring& target) { return target.substr(0, target.rfind(L'\\')); }

    // Checks the file against the expected kind. foreignTarget matters only for Found::Foreign, so
    // callers that expect another kind may pass an empty string.
    void ExpectFound(Found f, const std::wstring& foreignTarget, const std::string& context) {
        SCOPED_TRACE(context);
        if (f == Found::None) {
            EXPECT_FALSE(fixture::FileExists(shortcut_));
            return;
        }
        if (f == Found::Garbage) {
            EXPECT_EQ(fixture::ReadBytesOr(shortcut_), kGarbage);
            return;
        }
        links::Link link = links::ReadLink(shortcut_);
        // Stops here if the link cannot be read, as its target and folder would then mean nothing.
        ASSERT_TRUE(link.loaded);
        const std::wstring& target = f == Found::ThisExe ? exe_ : foreignTarget;
        std::wstring folder = f == Found::ThisExe ? folder_ : ForeignFolder(foreignTarget);
        // Windows paths ignore letter case, so a link that differs only in case still counts as
        // the same target.
        EXPECT_EQ(_wcsicmp(link.target.c_str(), target.c_str()), 0) << Narrow(link.target);
        EXPECT_EQ(_wcsicmp(link.folder.c_str(), folder.c_str()), 0) << Narrow(link.folder);
    }

    std::wstring shortcut_ = links::LogonShortcutPath();
    // Must be declared after shortcut_, because members are initialised in the order of
    // declaration and this one is built from that path.
    links::RemoveOnExit removeShortcut_{shortcut_};
    fixture::TempDir other_{L"copy"};
    std::wstring exe_, folder_, otherCopy_;
};

// One row of a table: the flag, what the Startup folder holds before the call and what it must
// hold afterwards.
struct Case {
    int autoRun;
    Found before;
    Found after;
};

TEST_F(LogonShortcut, SaveWithAutoRunSetMakesAShortcutToThisExeInItsFolder) {
    fixture::UiWatcher boxes;
    Settings.AutoRun = 1;
    UpdateLogonShortcut();
    EXPECT_TRUE(boxes.Seen().empty());

    links::Link link = links::ReadLink(shortcut_);
    ASSERT_TRUE(link.loaded);
    // Compared exactly, unlike in ExpectFound: a shortcut made from nothing must carry the path as
    // links::ExePath() gives it.
    EXPECT_EQ(link.target, exe_);
    EXPECT_EQ(link.folder, folder_);

    // Ticking the box again keeps one good shortcut; clearing it removes the shortcut.
    UpdateLogonShortcut();
    ExpectFound(Found::ThisExe, L"", "saved twice");
    Settings.AutoRun = 0;
    UpdateLogonShortcut();
    EXPECT_FALSE(fixture::FileExists(shortcut_));
    EXPECT_TRUE(boxes.Seen().empty());
}

// With AutoRun set, whatever is found gives way to a shortcut to this exe. With it clear, only a
// shortcut to this exe is removed, and a foreign shortcut or a garbage file stays.
TEST_F(LogonShortcut, SaveLeavesOrRemovesWhatItFindsByTheFlagAndTheTarget) {
    const std::wstring notepad = L"C:\\windows\\system32\\notepad.exe";
    const Case cases[] = {
        {1, Found::None, Found::ThisExe},    {1, Found::ThisExe, Found::ThisExe},
        {1, Found::Foreign, Found::ThisExe}, {1, Found::Garbage, Found::ThisExe},
        {0, Found::None, Found::None},       {0, Found::ThisExe, Found::None},
        {0, Found::Foreign, Found::Foreign}, {0, Found::Garbage, Found::Garbage},
    };
    // The two foreign targets differ in kind: notepad has another file name, while the other copy
    // is also called zorbel.exe. A comparison by file name alone would wrongly remove the second
    // when AutoRun is 0.
    for (const std::wstring& foreign : {notepad, otherCopy_}) {
        for (const Case& c : cases) {
            std::string context = std::string("AutoRun ") + std::to_string(c.autoRun) + ", found " +
                                  NameOf(c.before) + ", foreign " + Narrow(foreign);
            Arrange(c.before, foreign);
            // A new watcher for each row, so a box is charged to the row that raised it.
            fixture::UiWatcher boxes;
            Settings.AutoRun = c.autoRun;
            UpdateLogonShortcut();
            EXPECT_TRUE(boxes.Seen().empty()) << context;
            ExpectFound(c.after, foreign, context);
        }
    }
}

TEST_F(LogonShortcut, ClearRemovesAShortcutToThisExeWrittenInAnotherLetterCase) {
    std::wstring upper = exe_;
    for (wchar_t& c : upper)
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    ASSERT_TRUE(links::WriteLink(shortcut_, upper, folder_));
    // Shows that a readable link is there beforehand, so its absence at the end is the work of
    // UpdateLogonShortcut.
    ASSERT_TRUE(links::ReadLink(shortcut_).loaded);
    Settings.AutoRun = 0;
    UpdateLogonShortcut();
    EXPECT_FALSE(fixture::FileExists(shortcut_));
}

// Only a foreign shortcut with AutoRun set is changed. A missing one is not created, so a shortcut
// the user deleted stays deleted, and with AutoRun 0 even a shortcut to this exe stays, where
// UpdateLogonShortcut would remove it.
TEST_F(LogonShortcut, StartUpPointsAShortcutToAnotherCopyAtThisExeAndLeavesTheRest) {
    const std::wstring moved = L"C:\\no such folder\\Zorbel\\zorbel.exe";  // the bundle moved away
    const Case cases[] = {
        {1, Found::Foreign, Found::ThisExe}, {1, Found::ThisExe, Found::ThisExe},
        {1, Found::None, Found::None},       {1, Found::Garbage, Found::Garbage},
        {0, Found::Foreign, Found::Foreign}, {0, Found::ThisExe, Found::ThisExe},
        {0, Found::None, Found::None},
    };
    // One target exists and the other does not, and both must be redirected: the repair may not
    // depend on whether the old copy is still there.
    for (const std::wstring& foreign : {otherCopy_, moved}) {
        for (const Case& c : cases) {
            std::string context = std::string("AutoRun ") + std::to_string(c.autoRun) + ", found " +
                                  NameOf(c.before) + ", foreign " + Narrow(foreign);
            Arrange(c.before, foreign);
            fixture::UiWatcher boxes;
            Settings.AutoRun = c.autoRun;
            RepairLogonShortcut();
            EXPECT_TRUE(boxes.Seen().empty()) << context;
            ExpectFound(c.after, foreign, context);
        }
    }
}

// Puts a file where the Startup folder is, and puts the folder back when the test ends, passed
// or failed.
class StartupFolderBlocked {
public:
    // Moves the folder aside before writing a file under its name. blocked_ is true only if both
    // steps worked, so a test must check Blocked() before it relies on the obstacle.
    StartupFolderBlocked() : folder_(links::StartupFolder()), aside_(folder_ + L".aside") {
        moved_ = MoveFileW(folder_.c_str(), aside_.c_str()) != 0;
        blocked_ = moved_ && fixture::WriteBytes(folder_, "in the way");
    }
    ~StartupFolderBlocked() {
        // If the move failed, the folder is still in its place and there is nothing to put back.
        if (!moved_) return;
        // The file has to go first, because MoveFileW does not replace an existing target and the
        // folder would stay under its .aside name.
        DeleteFileW(folder_.c_str());
        MoveFileW(aside_.c_str(), folder_.c_str());
    }
    // A copy would run the destructor a second time and try to restore the same folder again.
    StartupFolderBlocked(const StartupFolderBlocked&) = delete;
    StartupFolderBlocked& operator=(const StartupFolderBlocked&) = delete;
    bool Blocked() const { return blocked_; }
    const std::wstring& Folder() const { return folder_; }

private:
    // folder_ must stay before aside_, since the constructor builds aside_ from it and members are
    // initialised in this order.
    std::wstring folder_, aside_;
    bool moved_ = false, blocked_ = false;
};

TEST_F(LogonShortcut, AStartupFolderThatCannotBeWrittenGivesTheErrorBoxAndChangesNothing) {
    std::wstring startup = links::StartupFolder();
    {
        // Lives in an inner block, so its destructor restores the folder before the last check of
        // the test looks for it.
        StartupFolderBlocked blocked;
        ASSERT_TRUE(blocked.Blocked());
        fixture::UiWatcher boxes;
        Settings.AutoRun = 1;
        UpdateLogonShortcut();
        std::vector<fixture::SeenBox> seen = boxes.Seen();
        // Fatal on failure, because the next lines read seen[0].
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].caption, L"Error");
        const std::wstring head = L"设置登录自动运行失败。\n\nCODE: ";
        // Only the fixed beginning is compared; the code after it depends on how the system
        // reports the failure.
        EXPECT_EQ(seen[0].text.substr(0, head.size()), head) << Narrow(seen[0].text);
        EXPECT_EQ(fixture::ReadBytesOr(startup), "in the way");

        // Clearing, or starting up, with no shortcut there has nothing to do and says nothing.
        Settings.AutoRun = 0;
        UpdateLogonShortcut();
        Settings.AutoRun = 1;
        RepairLogonShortcut();
        // The watcher has been recording since before the first call, so a count that is still 1
        // means the two later calls raised no box.
        EXPECT_EQ(boxes.Seen().size(), 1u);
    }
    EXPECT_TRUE(fixture::IsDirectory(startup));
}

}  // namespace
