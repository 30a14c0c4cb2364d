/*
 * Runs the real options dialog modally on the test thread while a driver function operates it from
 * a watcher thread through window messages. Each test starts from an ini file freshly loaded into
 * the global Settings, lets the driver gather what it sees into local variables, and compares
 * these after the dialog has returned. The tests cover opening, OK, a save and reload, the ways to
 * dismiss the dialog, and the browse buttons. A driver has to close the dialog itself; if it does
 * not, the fixture cancels it and records that.
 */
#include "options/options_dialog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "support/program_state.h"
#include "config/settings.h"
#include "resource.h"
#include "support/fixture.h"
#include "support/watcher.h"

namespace {

using fixture::Narrow;
using fixture::WaitUntil;

// Upper limit for each single wait, in milliseconds.
constexpr DWORD kWaitMs = 10000;
constexpr int kEditCapacity = 1024;  // more than any field, so that a cut would show

// An install folder with an options.ini in it, loaded into Settings the way start-up does.
class OptionsDialogTest : public ::testing::Test {
protected:
    // The flags are mixed, so that swapped check boxes would show, and one is in capitals. The
    // paths carry the %ZORBL% token, and one value has characters outside ASCII, hence the UTF-16
    // file. A failed assertion here keeps the test body from running on wrong settings.
    void SetUp() override {
        SetInstallDir(dir_.Path().c_str());
        std::wstring ini = dir_ / L"options.ini";
        SetSettingsPath(ini.c_str());
        ASSERT_TRUE(
            fixture::WriteUtf16File(ini,
                                    L"[ZORBL]\r\n"
                                    L"ApacheFilename=%ZORBL%\\Apache\\bin\\httpd.exe\r\n"
                                    L"ApacheArgs=-f \"%ZORBL%\\Apache\\conf\\httpd.conf\"\r\n"
                                    L"MySQLFilename=%ZORBL%\\MySQL\\bin\\mysqld.exe\r\n"
                                    L"MySQLArgs=--console --basedir=\"%ZORBL%\\MySQL\" --\u6570\u636e\r\n"
                                    L"AutoOpen=%ZORBL%\\www\\index.php\r\n"
                                    L"AutoRun=true\r\n"
                                    L"AutoRunApache=false\r\n"
                                    L"AutoRunMySQL=TRUE\r\n"
                                    L"PrepareConfigFile=true\r\n"));
        ASSERT_EQ(LoadSettings(), 1);
        ASSERT_STREQ(Settings.ApacheFilename, L"%ZORBL%\\Apache\\bin\\httpd.exe");
        ASSERT_STREQ(Settings.AutoOpen, L"%ZORBL%\\www\\index.php");
        ASSERT_EQ(Settings.PrepareConfigFile, 1);
    }

    // Opens the dialog on this thread, as the tray menu does, while drive(dialog) runs on a
    // watcher thread. A driver that leaves the dialog open gets it cancelled (closedByWatcher_).
    INT_PTR RunDialog(const std::function<void(HWND)>& drive) {
        // Written on the dialog's thread and polled on the watcher's, hence atomic.
        std::atomic<bool> returned(false);
        // Reset on each call, as several tests open the dialog more than once.
        closedByWatcher_ = false;
        dialog_ = nullptr;
        fixture::UiWatcher::Handlers handlers;
        handlers.answer = 0;  // what the dialog opens (the open-file dialog) is the driver's
        handlers.onDialog = [&](HWND found) {
            // Once dialog_ is set, later dialogs are passed over, so drive runs at most once per
            // call.
            if (dialog_ || !IsOptionsDialog(found)) return true;
            dialog_ = found;
            drive(found);
            // The driver's last click or key may still be in progress, so the dialog gets time to
            // return before it is cancelled. The cancel is posted, which does not block this
            // thread if the dialog's thread is stuck.
            if (!WaitUntil([&] { return returned.load(); }, kWaitMs)) {
                closedByWatcher_ = true;
                PostMessageW(found, WM_COMMAND, IDCANCEL, 0);
            }
            return true;
        };
        // Must exist before DialogBoxParamW, which blocks until the dialog ends. Being declared
        // after the handlers and the flag they use, it is destroyed before them.
        fixture::UiWatcher watcher(handlers);
        INT_PTR result =
            DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_OPTIONS), nullptr, OptionsDlgProc, 0);
        // Set while the watcher still exists, because the handler may be waiting for it.
        returned = true;
        return result;
    }

    // The options dialog is opened without an owner, whereas the open-file dialog belongs to it,
    // so the owner tells them apart.
    static bool IsOptionsDialog(HWND window) {
        return GetDlgItem(window, IDC_AUTORUN) && GetWindow(window, GW_OWNER) == nullptr;
    }

    // Works from the watcher thread because the text is fetched by a message to the control. At
    // most 1023 characters come back; a missing control gives an empty text.
    static std::wstring ItemText(HWND dialog, int id) {
        wchar_t text[kEditCapacity] = {};
        GetDlgItemTextW(dialog, id, text, kEditCapacity);
        return text;
    }

    // WM_SETTEXT is not held to an edit control's typing limit, so a test can put in more than a
    // user could type. The call returns after the control has handled the text, so the pointer
    // need not live longer.
    static void SetItemText(HWND dialog, int id, const std::wstring& text) {
        SendMessageW(GetDlgItem(dialog, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }

    static int Checked(HWND dialog, int id) {
        return static_cast<int>(SendMessageW(GetDlgItem(dialog, id), BM_GETCHECK, 0, 0));
    }

    // Returns after the dialog has handled the click. A click that opens another modal dialog
    // would therefore block the driver until that one closes, which is why the browse test posts
    // it instead.
    static void Click(HWND dialog, int id) { SendMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

    // The focus as the dialog's own thread sees it.
    static HWND FocusOf(HWND dialog) {
        // GetFocus would report the calling thread's focus, here the watcher's. cbSize must be
        // filled in or the call fails.
        GUITHREADINFO info = {};
        info.cbSize = sizeof(info);
        if (!GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &info)) return nullptr;
        return info.hwndFocus;
    }

    // During a focus change there can be a moment without any focus, so this waits for one. After
    // the time limit it gives 0, which matches no control expected here.
    static int FocusIdOf(HWND dialog) {
        HWND focus = nullptr;
        WaitUntil([&] { return (focus = FocusOf(dialog)) != nullptr; }, kWaitMs);
        return focus ? GetDlgCtrlID(focus) : 0;
    }

    // A key press as the keyboard delivers it: to the focused control, through the dialog's loop.
    static void PressKey(HWND dialog, UINT key) {
        HWND target = FocusOf(dialog);
        if (!target) target = dialog;
        // Posted, not sent: the dialog's loop handles Tab and Escape as it takes messages from the
        // queue, and a sent message would bypass it. In the second lParam the two top bits mark a
        // key that was down and is being released; the 1 is the repeat count.
        PostMessageW(target, WM_KEYDOWN, key, 1);
        PostMessageW(target, WM_KEYUP, key, 0xC0000001);
    }

    // Changes every control, so that a dismissal that kept anything would show.
    static void EditEverything(HWND dialog) {
        // With the settings from SetUp the three boxes go from 1, 0, 1 to 0, 1, 0.
        Click(dialog, IDC_AUTORUN);
        Click(dialog, IDC_AUTORUN_APACHE);
        Click(dialog, IDC_AUTORUN_MYSQL);
        SetItemText(dialog, IDC_APACHE_BIN, L"X:\\other\\httpd.exe");
        SetItemText(dialog, IDC_APACHE_ARGS, L"-k other");
        // An emptied field is an edit too, and must be dropped like the others.
        SetItemText(dialog, IDC_MYSQL_BIN, L"");
        SetItemText(dialog, IDC_MYSQL_ARGS, L"--other");
    }

    // Compares field by field, so that a failure names the field and characters after a text's
    // terminator do not count. The two image paths are not compared here.
    static void ExpectSameSettings(const SettingsRecord& got, const SettingsRecord& want) {
        EXPECT_EQ(got.AutoRun, want.AutoRun);
        EXPECT_EQ(got.AutoRunApache, want.AutoRunApache);
        EXPECT_EQ(got.AutoRunMySQL, want.AutoRunMySQL);
        EXPECT_STREQ(got.ApacheFilename, want.ApacheFilename);
        EXPECT_STREQ(got.ApacheArgs, want.ApacheArgs);
        EXPECT_STREQ(got.MySQLFilename, want.MySQLFilename);
        EXPECT_STREQ(got.MySQLArgs, want.MySQLArgs);
        EXPECT_STREQ(got.AutoOpen, want.AutoOpen);
        EXPECT_EQ(got.ApacheEnabled, want.ApacheEnabled);
        EXPECT_EQ(got.MySQLEnabled, want.MySQLEnabled);
        EXPECT_EQ(got.PrepareConfigFile, want.PrepareConfigFile);
    }

    fixture::TempDir dir_{L"opt"};
    // Set on the watcher thread. After RunDialog the window is gone, so the handle serves just to
    // tell whether the dialog appeared.
    HWND dialog_ = nullptr;
    // A cancel by the watcher also makes the dialog return IDCANCEL, so a test expecting that
    // result needs this flag to know that its own action closed the dialog.
    bool closedByWatcher_ = false;
};

// A control and the text the user sees on it.
struct ShownText {
    int id;
    const wchar_t* text;
};

// These differ from the template, whose controls carry names such as IDS_OPT_OK as their text; the
// dialog has to replace them when it opens. The ampersand of a shortcut key remains part of the
// window text.
const ShownText kShownTexts[] = {
    {IDC_GROUP_AUTORUN, L"启动选项"},
    {IDC_AUTORUN, L"用户登录时，自动运行 ZORBL"},
    {IDC_AUTORUN_APACHE, L"启动 ZORBL 时自动运行 Apache/PHP"},
    {IDC_AUTORUN_MYSQL, L"启动 ZORBL 时自动运行 MySQL"},
    {IDC_GROUP_ZRB, L"Apache/PHP/MySQL"},
    {IDC_APACHE_BIN_LABEL, L"Apache 执行文件:"},
    {IDC_APACHE_BROWSE, L"浏览..."},
    {IDC_APACHE_ARGS_LABEL, L"Apache 命令行参数(可选):"},
    {IDC_MYSQL_BIN_LABEL, L"MySQL 执行文件:"},
    {IDC_MYSQL_BROWSE, L"浏览..."},
    {IDC_MYSQL_ARGS_LABEL, L"MySQL 命令行参数(可选):"},
    {IDC_PATH_TIP, L"* 可以使用相对路径"},
    {IDOK, L"确定(&O)"},
    {IDCANCEL, L"取消"},
};

TEST_F(OptionsDialogTest, OpensWithItsTextsTheSettingsAndTheFocusOnTheFirstCheckBox) {
    std::wstring caption;
    std::vector<std::wstring> texts;
    // No check state is -1, so a box that was never read fails the comparison.
    int checks[3] = {-1, -1, -1};
    std::wstring edits[4];
    int firstFocus = 0;
    std::vector<int> tabWalk;
    INT_PTR result = RunDialog([&](HWND dialog) {
        wchar_t title[kEditCapacity] = {};
        GetWindowTextW(dialog, title, kEditCapacity);
        caption = title;
        for (const ShownText& t : kShownTexts) texts.push_back(ItemText(dialog, t.id));
        checks[0] = Checked(dialog, IDC_AUTORUN);
        checks[1] = Checked(dialog, IDC_AUTORUN_APACHE);
        checks[2] = Checked(dialog, IDC_AUTORUN_MYSQL);
        edits[0] = ItemText(dialog, IDC_APACHE_BIN);
        edits[1] = ItemText(dialog, IDC_APACHE_ARGS);
        edits[2] = ItemText(dialog, IDC_MYSQL_BIN);
        edits[3] = ItemText(dialog, IDC_MYSQL_ARGS);
        firstFocus = FocusIdOf(dialog);
        // Tab walks the tab stops in template order and comes back round.
        for (int i = 0; i < 11; i++) {
            // The key is posted, so the focus moves some time later. Without the wait the next Tab
            // could go to the control that is just losing the focus, and the walk would record the
            // wrong one.
            HWND before = FocusOf(dialog);
            PressKey(dialog, VK_TAB);
            WaitUntil([&] { return FocusOf(dialog) != before; }, kWaitMs);
            tabWalk.push_back(FocusIdOf(dialog));
        }
        Click(dialog, IDCANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_FALSE(closedByWatcher_);
    ASSERT_NE(dialog_, nullptr) << "no options dialog appeared";

    EXPECT_EQ(caption, L"Zorbel 选项");
    // Fatal, because the loop below uses one index for both lists.
    ASSERT_EQ(texts.size(), CountOf(kShownTexts));
    for (size_t i = 0; i < texts.size(); i++)
        EXPECT_EQ(texts[i], kShownTexts[i].text)
            << "control " << kShownTexts[i].id << ": " << Narrow(texts[i]);
    EXPECT_EQ(checks[0], BST_CHECKED);
    EXPECT_EQ(checks[1], BST_UNCHECKED);
    EXPECT_EQ(checks[2], BST_CHECKED);
    // Shown as stored: the token is not expanded.
    EXPECT_EQ(edits[0], L"%ZORBL%\\Apache\\bin\\httpd.exe");
    EXPECT_EQ(edits[1], L"-f \"%ZORBL%\\Apache\\conf\\httpd.conf\"");
    EXPECT_EQ(edits[2], L"%ZORBL%\\MySQL\\bin\\mysqld.exe");
    EXPECT_EQ(edits[3], L"--console --basedir=\"%ZORBL%\\MySQL\" --\u6570\u636e");
    EXPECT_EQ(firstFocus, IDC_AUTORUN);
    // The walk starts on the first check box, so ten presses reach Cancel and the eleventh returns
    // to the start. The order is that of the template's controls with WS_TABSTOP.
    const std::vector<int> tabStops = {IDC_AUTORUN_APACHE, IDC_AUTORUN_MYSQL, IDC_APACHE_BIN,
                                       IDC_APACHE_BROWSE,  IDC_APACHE_ARGS,   IDC_MYSQL_BIN,
                                       IDC_MYSQL_BROWSE,   IDC_MYSQL_ARGS,    IDOK,
                                       IDCANCEL,           IDC_AUTORUN};
    EXPECT_EQ(tabWalk, tabStops);
}

TEST_F(OptionsDialogTest, OkWritesTheSevenFieldsAndLeavesTheRestAlone) {
    // A copy of the whole record, taken before the dialog can change it.
    const SettingsRecord before = Settings;
    const std::string fileBefore = fixture::ReadBytesOr(dir_ / L"options.ini");
    std::wstring longText;
    // The repeating alphabet makes a text cut at the wrong place or shifted differ from the
    // expected one.
    for (int i = 0; i < 300; i++) longText += static_cast<wchar_t>(L'a' + i % 26);
    const std::wstring mysqlBin = L"E:\\\u670d\u52a1\\mysqld.exe";

    INT_PTR result = RunDialog([&](HWND dialog) {
        Click(dialog, IDC_AUTORUN);         // ticked -> clear
        // One box is cleared and one ticked, while the MySQL box stays untouched and has to keep
        // its 1.
        Click(dialog, IDC_AUTORUN_APACHE);  // clear -> ticked
        SetItemText(dialog, IDC_APACHE_BIN, longText);
        SetItemText(dialog, IDC_APACHE_ARGS, L"");
        SetItemText(dialog, IDC_MYSQL_BIN, mysqlBin);
        // The token directly followed by a letter must be stored as typed, like other text.
        SetItemText(dialog, IDC_MYSQL_ARGS, L"--port=3307 %ZORBL%x");
        Click(dialog, IDOK);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_FALSE(closedByWatcher_);

    EXPECT_EQ(Settings.AutoRun, 0);
    EXPECT_EQ(Settings.AutoRunApache, 1);
    EXPECT_EQ(Settings.AutoRunMySQL, 1);
    // The field keeps 259 of the 300 characters, which with the terminator makes 260.
    EXPECT_EQ(std::wstring(Settings.ApacheFilename), longText.substr(0, 259));
    EXPECT_STREQ(Settings.ApacheArgs, L"");
    EXPECT_EQ(std::wstring(Settings.MySQLFilename), mysqlBin);
    EXPECT_STREQ(Settings.MySQLArgs, L"--port=3307 %ZORBL%x");
    // Not in the dialog: as loaded. The derived fields wait for the reload after the save.
    EXPECT_STREQ(Settings.AutoOpen, before.AutoOpen);
    EXPECT_EQ(Settings.PrepareConfigFile, before.PrepareConfigFile);
    EXPECT_EQ(Settings.ApacheEnabled, before.ApacheEnabled);
    EXPECT_EQ(Settings.MySQLEnabled, before.MySQLEnabled);
    EXPECT_STREQ(Settings.ApacheImagePath, before.ApacheImagePath);
    EXPECT_STREQ(Settings.MySQLImagePath, before.MySQLImagePath);
    // Saving is the caller's step, not the dialog's.
    EXPECT_EQ(fixture::ReadBytesOr(dir_ / L"options.ini"), fileBefore);
}

TEST_F(OptionsDialogTest, OkWithoutChangesReadsBackTheSameTextsAndFlagsAsZeroOrOne) {
    // The box can show just ticked or clear, so the 7 cannot survive: it is shown as ticked and
    // comes back from OK as 1.
    Settings.AutoRunApache = 7;  // any non-zero value is set
    Settings.AutoRun = 0;
    // Copied after the two changes above, so the expected record differs from the current one in
    // the flag that OK turns into 1.
    SettingsRecord expected = Settings;
    expected.AutoRunApache = 1;
    int shown = -1;
    INT_PTR result = RunDialog([&](HWND dialog) {
        shown = Checked(dialog, IDC_AUTORUN_APACHE);
        Click(dialog, IDOK);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_FALSE(closedByWatcher_);
    EXPECT_EQ(shown, BST_CHECKED);
    ExpectSameSettings(Settings, expected);
}

// What the tray menu does after OK: save, then load again. The next opening shows the fields as
// they were typed; line breaks, which a one-line field cannot mean, are gone.
TEST_F(OptionsDialogTest, EveryTextFieldComesBackAfterTheSaveAndTheReload) {
    // Outer quotes are at risk because an ini reader may strip a matching pair. The full field is
    // a quote, 257 letters and a quote, 259 characters in all. Written unchanged, the last text
    // would add a second MySQLFilename line and another section header to the file.
    const std::wstring cases[] = {
        L"\"%ZORBL%\\conf dir\\httpd.conf\"",              // quotes at both ends
        L"\"C:\\my web\\mysqld.exe",                       // at the start only
        L"--datadir=\"C:\\d\"",                            // at the end only
        L"-f \"%ZORBL%\\a b\\httpd.conf\" -k start",       // inside
        L"\"",                                             // a lone quote
        L"'%ZORBL%\\x y'",                                 // single quotes at both ends
        L"\"" + std::wstring(257, L'q') + L"\"",           // a full field
        L"x\r\nMySQLFilename=C:\\evil\\x.exe\r[ZORBL]\n",  // pasted line breaks
    };
    const size_t kCases = CountOf(cases);
    const int fields[] = {IDC_APACHE_BIN, IDC_APACHE_ARGS, IDC_MYSQL_BIN, IDC_MYSQL_ARGS};
    const size_t kFields = CountOf(fields);
    // Each opening gives every field another case, and every case comes in two fields at least.
    for (size_t round = 0; round * kFields < 2 * kCases; round++) {
        std::wstring typed[kFields];
        for (size_t i = 0; i < kFields; i++) typed[i] = cases[(round * kFields + i) % kCases];
        INT_PTR result = RunDialog([&](HWND dialog) {
            for (size_t i = 0; i < kFields; i++) SetItemText(dialog, fields[i], typed[i]);
            Click(dialog, IDOK);
        });
        ASSERT_EQ(result, IDOK);
        // Zero means success; a failed save would leave the older file to be read back.
        ASSERT_EQ(SaveSettings(), 0u);
        // Replaces the values in memory, so the second opening shows what went through the file
        // and not what OK left in Settings.
        LoadSettings();

        std::wstring shown[kFields];
        RunDialog([&](HWND dialog) {
            for (size_t i = 0; i < kFields; i++) shown[i] = ItemText(dialog, fields[i]);
            Click(dialog, IDCANCEL);
        });
        for (size_t i = 0; i < kFields; i++) {
            // The last case is expected as xMySQLFilename=C:\evil\x.exe[ZORBL], on one line; the
            // others are expected unchanged.
            std::wstring expected;
            for (wchar_t c : typed[i])
                if (c != L'\r' && c != L'\n') expected.push_back(c);
            EXPECT_EQ(shown[i], expected) << "field " << fields[i] << ": " << Narrow(typed[i]);
        }
        // AutoOpen has no field in the dialog, yet it has to survive each save and reload.
        EXPECT_STREQ(Settings.AutoOpen, L"%ZORBL%\\www\\index.php");
    }
}

// The ways to leave the dialog without accepting, each run as a test of its own.
enum class Dismissal { CancelButton, EscapeKey, CloseButton };

// Found by the test library through the namespace of the type, so that a failure names the case
// instead of printing its bytes.
void PrintTo(Dismissal d, std::ostream* os) {
    *os << (d == Dismissal::CancelButton ? "CancelButton"
            : d == Dismissal::EscapeKey  ? "EscapeKey"
                                         : "CloseButton");
}

class OptionsDialogDismissal : public OptionsDialogTest, public ::testing::WithParamInterface<Dismissal> {};

// The edits come first, so that a dismissal which stored even one of them would show in the
// comparison.
TEST_P(OptionsDialogDismissal, ChangesNothingAndEndsWithCancel) {
    const SettingsRecord before = Settings;
    INT_PTR result = RunDialog([&](HWND dialog) {
        EditEverything(dialog);
        switch (GetParam()) {
        case Dismissal::CancelButton:
            Click(dialog, IDCANCEL);
            break;
        case Dismissal::EscapeKey:
            // The last click left the focus on a check box, which leaves Escape to the dialog.
            PressKey(dialog, VK_ESCAPE);
            break;
        case Dismissal::CloseButton:
            // The command that the close button in the caption gives. It is posted, so the driver
            // does not wait for it; RunDialog then waits for the dialog to return.
            PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
            break;
        }
    });
    EXPECT_EQ(result, IDCANCEL);
    // Without this check a key or command with no effect would pass, since the watcher's cancel
    // gives the same result and changes no settings either.
    EXPECT_FALSE(closedByWatcher_);
    ExpectSameSettings(Settings, before);

    // The next opening shows the settings, not the abandoned edits.
    std::wstring shown;
    RunDialog([&](HWND dialog) {
        shown = ItemText(dialog, IDC_APACHE_BIN);
        Click(dialog, IDCANCEL);
    });
    EXPECT_EQ(shown, before.ApacheFilename);
}

// A parameterised test runs only for values given this way, so a new Dismissal has to be added
// here as well.
INSTANTIATE_TEST_SUITE_P(Ways, OptionsDialogDismissal,
                         ::testing::Values(Dismissal::CancelButton, Dismissal::EscapeKey,
                                           Dismissal::CloseButton));

// The browse buttons, through the system's open-file dialog. The chosen file is typed into the
// file dialog's name field and confirmed, as a user would.
constexpr int kFileNameField = 0x047C;  // cmb13 of the open-file dialog
constexpr int kFileTypeList = 0x0470;   // cmb1

// Whether the file dialog is cancelled, and otherwise where the chosen file lies.
enum class Choice { Cancel, InsideInstallDir, SiblingOfInstallDir };

// One run of the browse test: the button to press, the field it should fill, and what that field
// should hold afterwards.
struct BrowseCase {
    const char* name;
    int browseButton;
    int editField;
    Choice choice;
    const wchar_t* file;      // below the chosen folder
    const wchar_t* expected;  // edit text; null: the typed path itself; empty: unchanged
};

void PrintTo(const BrowseCase& c, std::ostream* os) {
    *os << c.name;
}

// A file inside the install folder is stored with the token, keeping the case of its path. The
// sibling's path starts with the same characters as the install folder, so a comparison that
// ignored the folder's end would shorten it wrongly; it has to stay a full path.
const BrowseCase kBrowseCases[] = {
    {"cancel keeps the field", IDC_APACHE_BROWSE, IDC_APACHE_BIN, Choice::Cancel, L"Apache\\bin\\httpd.exe",
     L""},
    {"inside the install folder", IDC_MYSQL_BROWSE, IDC_MYSQL_BIN, Choice::InsideInstallDir,
     L"MySQL\\Bin\\mysqld-nt.exe", L"%ZORBL%\\MySQL\\Bin\\mysqld-nt.exe"},
    {"sibling folder", IDC_APACHE_BROWSE, IDC_APACHE_BIN, Choice::SiblingOfInstallDir, L"httpd.exe", nullptr},
};

class OptionsDialogBrowse : public OptionsDialogTest, public ::testing::WithParamInterface<BrowseCase> {
protected:
    // Runs after a failed assertion too. The sibling lies outside the temporary folder and so
    // needs its own removal; in the other cases the name is empty and nothing is removed.
    void TearDown() override {
        if (!sibling_.empty()) fixture::RemoveTree(sibling_);
    }

    static HWND FindFileDialog(HWND owner) {
        // #32770 is the window class of dialogs in general, the options dialog included, so the
        // owner and the file name field decide.
        for (HWND w : fixture::WindowsOfProcess(GetCurrentProcessId(), L"#32770"))
            if (GetWindow(w, GW_OWNER) == owner && GetDlgItem(w, kFileNameField)) return w;
        return nullptr;
    }

    std::wstring sibling_;  // "<install folder without its backslash>2\", removed afterwards
};

TEST_P(OptionsDialogBrowse, PutsTheChosenExecutableIntoItsField) {
    const BrowseCase& c = GetParam();
    std::wstring folder = dir_.Path();
    if (c.choice == Choice::SiblingOfInstallDir) {
        sibling_ = folder.substr(0, folder.size() - 1) + L"2\\";
        folder = sibling_;
    }
    std::wstring chosen = folder + c.file;
    // The folder and file are really created, so that the open-file dialog can enter the one and
    // find the other.
    ASSERT_TRUE(fixture::MakeDirs(chosen.substr(0, chosen.rfind(L'\\'))));
    ASSERT_TRUE(fixture::WriteBytes(chosen, "MZ"));
    const SettingsRecord before = Settings;
    // The program's own current folder stays where it was, wherever the user browses: servers and
    // relative paths must not depend on the last Browse.
    wchar_t folderBefore[MAX_PATH] = {};
    // Fatal, because a failed call would leave an empty text and make the comparison at the end
    // meaningless.
    ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, folderBefore), 0u);

    bool fileDialogSeen = false;
    std::vector<std::wstring> fileTypes;
    int selectedType = -1;
    std::wstring fieldBefore, fieldAfter, otherFieldAfter;
    // The path field of the other server, watched to catch a button that fills the wrong one.
    const int otherField = c.editField == IDC_APACHE_BIN ? IDC_MYSQL_BIN : IDC_APACHE_BIN;
    const std::wstring otherBefore =
        c.editField == IDC_APACHE_BIN ? before.MySQLFilename : before.ApacheFilename;
    INT_PTR result = RunDialog([&](HWND dialog) {
        fieldBefore = ItemText(dialog, c.editField);
        // Posted: the open-file dialog runs inside the click, on the dialog's thread.
        PostMessageW(GetDlgItem(dialog, c.browseButton), BM_CLICK, 0, 0);
        HWND files = nullptr;
        WaitUntil([&] { return (files = FindFileDialog(dialog)) != nullptr; }, kWaitMs);
        // If no file dialog came, the driver still goes on to cancel the options dialog, and the
        // test fails afterwards on fileDialogSeen.
        if (files) {
            fileDialogSeen = true;
            HWND types = GetDlgItem(files, kFileTypeList);
            int count = static_cast<int>(SendMessageW(types, CB_GETCOUNT, 0, 0));
            for (int i = 0; i < count; i++) {
                wchar_t item[kEditCapacity] = {};
                // CB_GETLBTEXT takes no buffer size, so the length is asked first. It excludes the
                // terminator, so a length below 1024 still leaves room for it. A longer entry is
                // recorded as an empty text.
                if (SendMessageW(types, CB_GETLBTEXTLEN, i, 0) < kEditCapacity)
                    SendMessageW(types, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item));
                fileTypes.push_back(item);
            }
            selectedType = static_cast<int>(SendMessageW(types, CB_GETCURSEL, 0, 0));
            if (c.choice == Choice::Cancel) {
                PostMessageW(files, WM_COMMAND, IDCANCEL, 0);
            } else {
                // Into the file's folder first, as a user browses there (the dialog moves the
                // current folder as it goes), then the file by its name.
                const std::wstring chosenFolder = chosen.substr(0, chosen.rfind(L'\\'));
                SendMessageW(GetDlgItem(files, kFileNameField), WM_SETTEXT, 0,
                             reinterpret_cast<LPARAM>(chosenFolder.c_str()));
                // Confirming a folder name makes the dialog enter it and stay open. The command is
                // sent, so it has been handled before the name field is filled again.
                SendMessageW(files, WM_COMMAND, IDOK, 0);
                const std::wstring chosenName = chosen.substr(chosen.rfind(L'\\') + 1);
                SendMessageW(GetDlgItem(files, kFileNameField), WM_SETTEXT, 0,
                             reinterpret_cast<LPARAM>(chosenName.c_str()));
                // Posted, as this confirmation is meant to close the dialog; the wait below
                // watches for that.
                PostMessageW(files, WM_COMMAND, IDOK, 0);
            }
            // If the dialog stays open, for instance because it did not accept the name, it is
            // cancelled, so that the options dialog can take input again. The second wait ends at
            // once when the window is already gone.
            if (!WaitUntil([&] { return !IsWindow(files); }, kWaitMs))
                PostMessageW(files, WM_COMMAND, IDCANCEL, 0);
            WaitUntil([&] { return !IsWindow(files); }, kWaitMs);
        }
        fieldAfter = ItemText(dialog, c.editField);
        otherFieldAfter = ItemText(dialog, otherField);
        // Leaves by Cancel even after a successful choice, so Settings must come out unchanged.
        Click(dialog, IDCANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_FALSE(closedByWatcher_);
    // Fatal, because without the file dialog the field checks would say nothing about browsing.
    ASSERT_TRUE(fileDialogSeen) << "no open-file dialog owned by the options dialog";
    EXPECT_EQ(fileTypes, (std::vector<std::wstring>{L"程序", L"所有文件"}));
    EXPECT_EQ(selectedType, 0);

    // The null check has to come first, since the next condition reads the first character of the
    // text.
    if (c.expected == nullptr)
        EXPECT_EQ(fieldAfter, chosen);
    else if (*c.expected == 0)
        EXPECT_EQ(fieldAfter, fieldBefore);
    else
        EXPECT_EQ(fieldAfter, c.expected);
    EXPECT_EQ(otherFieldAfter, otherBefore);
    wchar_t folderAfter[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, folderAfter);
    EXPECT_STREQ(folderAfter, folderBefore) << "Browse moved the program's current folder";
    // The field reaches Settings only through OK.
    ExpectSameSettings(Settings, before);
}

// Takes its cases from the table, so a new row there becomes a new test.
INSTANTIATE_TEST_SUITE_P(Choices, OptionsDialogBrowse, ::testing::ValuesIn(kBrowseCases));

}  // namespace
