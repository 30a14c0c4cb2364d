/*
 * Checks the pure decisions behind a logon shortcut: what to do with it after a save and at
 * startup, how an HRESULT becomes an error code, and how a working folder is cut from an exe path.
 * Inputs go in as plain values and the answers come back as steps, numbers or buffer text, so no
 * shortcut or folder is touched. A save may write or delete, while startup at most repoints a
 * shortcut that leads elsewhere.
 */
#include <gtest/gtest.h>

#include "shell/app/logon_rules.h"

namespace {

// The startup test crosses these states with its flag values, so a new state must be added here to
// be covered there.
const LogonShortcutState kStates[] = {kShortcutMissing, kShortcutUnreadable, kShortcutThisExe,
                                      kShortcutOtherPath};

TEST(LogonRules, AfterSaveSetWritesWhateverWasThereAndClearRemovesOnlyThisExesShortcut) {
    // The -1 and 7 rows pin that a nonzero flag counts as set; a comparison with 1 would break
    // them.
    const struct {
        int autoRun;
        LogonShortcutState state;
        LogonShortcutStep step;
    } cases[] = {
        {1, kShortcutMissing, kWriteShortcut},     {1, kShortcutUnreadable, kWriteShortcut},
        {1, kShortcutThisExe, kWriteShortcut},     {1, kShortcutOtherPath, kWriteShortcut},
        {0, kShortcutMissing, kLeaveShortcut},     {0, kShortcutUnreadable, kLeaveShortcut},
        {0, kShortcutThisExe, kDeleteShortcut},    {0, kShortcutOtherPath, kLeaveShortcut},
        {-1, kShortcutMissing, kWriteShortcut},    {7, kShortcutThisExe, kWriteShortcut},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LogonStepAfterSave(c.autoRun, c.state), c.step) << c.autoRun << " " << c.state;
}

TEST(LogonRules, AtStartupOnlyAShortcutToAnotherPathIsRepointedAndOnlyWithTheFlagSet) {
    for (int autoRun : {0, 1, 2}) {
        for (LogonShortcutState state : kStates) {
            LogonShortcutStep expected =
                (autoRun != 0 && state == kShortcutOtherPath) ? kWriteShortcut : kLeaveShortcut;
            EXPECT_EQ(LogonStepAtStartup(autoRun, state), expected) << autoRun << " " << state;
        }
    }
}

TEST(LogonRules, HResultsGiveTheirWin32CodeOrThemselves) {
    // A code is taken out only when the failure bit and the Win32 facility are both there:
    // 0x8007010B gives its low 16 bits, 0x10B = 267, while 0x00070005 lacks the failure bit and
    // comes back whole.
    const struct {
        unsigned long hr;
        unsigned long code;
    } cases[] = {
        {0x80070005UL, 5UL},  // access denied
        {0x80070003UL, 3UL},  // path not found
        {0x8007010BUL, 267UL},  // not a folder
        {0x80004005UL, 0x80004005UL},  // E_FAIL carries no Win32 code
        {0x80040154UL, 0x80040154UL},  // class not registered
        {0x00070005UL, 0x00070005UL},  // not a failure: no Win32 code either
        {0UL, 0UL},
    };
    for (const auto& c : cases) EXPECT_EQ(ErrorCodeOfHResult(static_cast<long>(c.hr)), c.code) << std::hex << c.hr;
}

TEST(LogonRules, WorkingFolderIsTheExesFolderWithoutItsBackslashExceptAtARoot) {
    const struct {
        const wchar_t* path;
        const wchar_t* folder;
    } cases[] = {
        {L"D:\\Web\\Kit\\zorbel.exe", L"D:\\Web\\Kit"},
        {L"D:\\zorbel.exe", L"D:\\"},
        {L"\\\\server\\share\\zorbel.exe", L"\\\\server\\share"},
        {L"zorbel.exe", L""},
        {L"D:\\Web\\", L"D:\\Web"},
    };
    for (const auto& c : cases) {
        // The leading x makes the bare file name row meaningful: its empty result must be written,
        // not left over.
        wchar_t folder[260] = {L'x'};
        EXPECT_EQ(WorkingFolderOf(folder, 260, c.path), 1);
        EXPECT_STREQ(folder, c.folder);
    }
}

TEST(LogonRules, WorkingFolderThatDoesNotFitIsRefusedEmpty) {
    wchar_t folder[8];
    // With no NUL anywhere in the buffer, the empty string expected below can only come from the
    // call.
    for (wchar_t& unit : folder) unit = L'x';
    // "D:\Web\Kit" needs 10 units and the NUL.
    EXPECT_EQ(WorkingFolderOf(folder, 8, L"D:\\Web\\Kit\\zorbel.exe"), 0);
    EXPECT_STREQ(folder, L"");
    // Exactly fitting: 7 units and the NUL.
    EXPECT_EQ(WorkingFolderOf(folder, 8, L"D:\\We\\K\\z.exe"), 1);
    EXPECT_STREQ(folder, L"D:\\We\\K");
    // Capacity 0 leaves no room even for a NUL, so the refusal shows in the return value alone.
    EXPECT_EQ(WorkingFolderOf(folder, 0, L"D:\\a.exe"), 0);
}

}  // namespace
