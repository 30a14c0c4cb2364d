/*
 * Checks what a click on an item of the open menu leads to: nothing, the shell, Notepad or a
 * folder window. The decision takes the item, its target, what was found on disk, the user's own
 * AutoOpen text and PATHEXT, all passed in, so no file needs to exist. File items may reach the
 * shell only with a document name, folder items only with a real folder, and the website only with
 * a web address or the exact AutoOpen text. A last rule says when a failed shell open is tried
 * again in Notepad.
 */
#include <gtest/gtest.h>

#include <string>

#include "shell/tray/open_menu_rules.h"

namespace {

// For failure messages only: anything outside ASCII becomes '?', and null, as passed for an unset
// PATHEXT, becomes an empty string.
std::string Narrow(const wchar_t* s) {
    std::string out;
    for (; s != nullptr && *s != 0; s++) out += *s < 128 ? static_cast<char>(*s) : '?';
    return out;
}

// Comparing names instead of enum numbers lets a failure say "shell" or "notepad". The switch has
// no default, so a compiler can warn when an action is added without a name.
const char* NameOf(OpenAction action) {
    switch (action) {
    case OpenNone:
        return "nothing";
    case OpenWithShell:
        return "shell";
    case OpenInNotepad:
        return "notepad";
    case OpenAsFolder:
        return "folder";
    }
    // Reached only by a value outside the enum's names, which then matches none of the expected
    // ones.
    return "?";
}

// Notepad is the fallback for whatever might be run or can't be told from its name, since it
// merely shows the content. Names that can't belong to an ordinary file are refused before that,
// so they reach neither program.
TEST(OpenMenuRules, AFileItemOpensADocumentAndShowsAnythingWindowsWouldRunInNotepad) {
    const wchar_t* const log = nullptr;  // PATHEXT unset: Windows's own list
    // PATHEXT adds to a fixed list of types and doesn't replace it: .lnk goes to Notepad even with
    // ".EXE" alone. Its entries are trimmed, matched in any case and skipped when empty, so " .PYW
    // " counts and ";;.exe;" has one entry. Extensions must match in full, which keeps .jsx apart
    // from .js. A dot in a folder name, as in "D:\lo.gs\evil", is no extension. The rows with -1
    // and the item count fix the valid range of items.
    const struct {
        int item;
        const wchar_t* target;
        int found;
        const wchar_t* pathExt;
        OpenAction action;
    } cases[] = {
        {OpenApacheConfig, L"D:\\Web\\apache\\conf\\httpd.conf", FoundFile, log, OpenWithShell},
        {OpenApacheErrorLog, L"D:\\Web\\apache\\logs\\error.log", FoundFile, log, OpenWithShell},
        {OpenMySQLErrorLog, L"D:\\Web\\mysql\\data\\DEVBOX.err", FoundFile, log, OpenWithShell},
        {OpenPhpIni, L"D:/Web/php/php.ini", FoundFile, log, OpenWithShell},
        {OpenMySQLConfig, L"D:\\Web\\.hidden\\.my.cnf", FoundFile, log, OpenWithShell},
        // Programs, by the default PATHEXT and in any case.
        {OpenApacheErrorLog, L"D:\\Web\\apache\\logs\\evil.exe", FoundFile, log, OpenInNotepad},
        {OpenApacheErrorLog, L"D:\\Web\\apache\\logs\\evil.bat", FoundFile, log, OpenInNotepad},
        {OpenApacheErrorLog, L"C:\\Temp\\evil.cmd", FoundFile, log, OpenInNotepad},
        {OpenMySQLErrorLog, L"D:\\Web\\mysql\\data\\EVIL.EXE", FoundFile, log, OpenInNotepad},
        {OpenMySQLErrorLog, L"D:\\Web\\mysql\\data\\evil.Com", FoundFile, log, OpenInNotepad},
        // PATHEXT as the environment holds it: its own entries count, spaces around them dropped.
        {OpenApacheErrorLog, L"D:\\logs\\error.pyw", FoundFile, L".COM;.EXE; .PYW ;.BAT", OpenInNotepad},
        {OpenApacheErrorLog, L"D:\\logs\\error.pyw", FoundFile, log, OpenWithShell},
        {OpenApacheErrorLog, L"D:\\logs\\error.log", FoundFile, L".COM;.EXE;.LOG", OpenInNotepad},
        {OpenApacheErrorLog, L"D:\\logs\\error.log", FoundFile, L";;.exe;", OpenWithShell},
        {OpenApacheErrorLog, L"D:\\logs\\error.exe", FoundFile, L";;.exe;", OpenInNotepad},
        {OpenApacheErrorLog, L"D:\\logs\\error.exe", FoundFile, L"", OpenInNotepad},  // empty: the default
        // The types the shell runs whatever PATHEXT says.
        {OpenPhpIni, L"D:\\php\\php.lnk", FoundFile, L".EXE", OpenInNotepad},
        {OpenPhpIni, L"D:\\php\\php.URL", FoundFile, L".EXE", OpenInNotepad},
        {OpenPhpIni, L"D:\\php\\php.ps1", FoundFile, L".EXE", OpenInNotepad},
        {OpenPhpIni, L"D:\\php\\php.hta", FoundFile, L".EXE", OpenInNotepad},
        {OpenPhpIni, L"D:\\php\\php.msi", FoundFile, L".EXE", OpenInNotepad},
        {OpenPhpIni, L"D:\\php\\php.reg", FoundFile, L".EXE", OpenInNotepad},
        {OpenPhpIni, L"D:\\php\\php.scf", FoundFile, L".EXE", OpenInNotepad},
        {OpenPhpIni, L"D:\\php\\php.jar", FoundFile, L".EXE", OpenInNotepad},
        {OpenPhpIni, L"D:\\php\\php.scr", FoundFile, L".EXE", OpenInNotepad},
        {OpenPhpIni, L"D:\\php\\php.cpl", FoundFile, L".EXE", OpenInNotepad},
        {OpenPhpIni, L"D:\\php\\php.pif", FoundFile, L".EXE", OpenInNotepad},
        {OpenPhpIni, L"D:\\php\\php.js", FoundFile, L".EXE", OpenInNotepad},
        {OpenPhpIni, L"D:\\php\\php.jsx", FoundFile, L".EXE", OpenWithShell},  // not .js
        {OpenPhpIni, L"D:\\php\\php.wsf", FoundFile, L".EXE", OpenInNotepad},
        // Windows drops trailing dots and spaces: these are evil.exe.
        {OpenApacheErrorLog, L"D:\\logs\\evil.exe.", FoundFile, log, OpenInNotepad},
        {OpenApacheErrorLog, L"D:\\logs\\evil.exe ", FoundFile, log, OpenInNotepad},
        {OpenApacheErrorLog, L"D:\\logs\\evil.exe. .", FoundFile, log, OpenInNotepad},
        {OpenApacheErrorLog, L"D:\\logs\\error.log.", FoundFile, log, OpenInNotepad},
        // A stream of a file, whatever it is called.
        {OpenApacheErrorLog, L"D:\\logs\\error.log:x.exe", FoundFile, log, OpenInNotepad},
        {OpenApacheErrorLog, L"D:\\logs\\error.log::$DATA", FoundFile, log, OpenInNotepad},
        {OpenApacheErrorLog, L"D:\\logs\\x.exe:error.log", FoundFile, log, OpenInNotepad},
        // No extension.
        {OpenApacheErrorLog, L"D:\\logs\\evil", FoundFile, log, OpenInNotepad},
        {OpenApacheErrorLog, L"D:\\lo.gs\\evil", FoundFile, log, OpenInNotepad},
        {OpenApacheErrorLog, L"D:\\logs\\", FoundFile, log, OpenInNotepad},
        // A folder where a file was named.
        {OpenPhpIni, L"D:\\Web\\php", FoundFolder, log, OpenInNotepad},
        {OpenApacheConfig, L"D:\\Web\\x.exe", FoundFolder, log, OpenInNotepad},
        // Names Windows gives no file: devices, wildcards, quotes, control characters.
        {OpenApacheErrorLog, L"D:\\logs\\NUL", FoundFile, log, OpenNone},
        {OpenApacheErrorLog, L"D:\\logs\\com1.log", FoundFile, log, OpenNone},
        {OpenApacheErrorLog, L"D:\\logs\\Con .txt", FoundFile, log, OpenNone},
        {OpenApacheErrorLog, L"\\\\.\\COM1", FoundFile, log, OpenNone},
        {OpenApacheErrorLog, L"\\\\?\\D:\\logs\\evil.exe.", FoundFile, log, OpenNone},
        {OpenApacheErrorLog, L"D:\\logs\\*.log", FoundFile, log, OpenNone},
        {OpenApacheErrorLog, L"D:\\logs\\a.log\" /p \"b.log", FoundFile, log, OpenNone},
        {OpenApacheErrorLog, L"D:\\logs\\a\tb.log", FoundFile, log, OpenNone},
        // Unknown, or nothing there.
        {OpenApacheErrorLog, L"D:\\Web\\apache\\logs\\error.log", FoundNothing, log, OpenNone},
        {OpenMySQLErrorLog, L"", FoundFile, log, OpenNone},
        {kOpenItemCount, L"D:\\x.log", FoundFile, log, OpenNone},
        {-1, L"D:\\x.log", FoundFile, log, OpenNone},
    };
    // AutoOpen is empty throughout, since it has a say only for the website.
    for (const auto& c : cases) {
        EXPECT_STREQ(NameOf(DecideOpenAction(c.item, c.target, c.found, L"", c.pathExt)), NameOf(c.action))
            << c.item << " " << Narrow(c.target) << " PATHEXT=" << Narrow(c.pathExt);
        // The menu greys an item exactly when a click would do nothing. PATHEXT isn't needed for
        // this, because it only chooses between the shell and Notepad, and both count as enabled.
        EXPECT_EQ(IsOpenItemEnabled(c.item, c.target, c.found, L""), c.action != OpenNone) << Narrow(c.target);
    }
}

// Here the kind found on disk decides and the extension plays no part: site.exe opens as a folder
// when it is one, while a file in the same place is refused instead of falling back to Notepad.
TEST(OpenMenuRules, AFolderItemOpensOnlyAFolderAsAFolder) {
    // A device name such as AUX and an empty target are refused even when a folder is reported as
    // found.
    const struct {
        int item;
        const wchar_t* target;
        int found;
        OpenAction action;
    } cases[] = {
        {OpenDocumentRoot, L"D:\\Web\\www", FoundFolder, OpenAsFolder},
        {OpenInstallFolder, L"D:\\Web\\", FoundFolder, OpenAsFolder},
        // A folder named like a program is still a folder.
        {OpenDocumentRoot, L"D:\\Web\\site.exe", FoundFolder, OpenAsFolder},
        {OpenDocumentRoot, L"D:\\Web\\www", FoundFile, OpenNone},
        {OpenDocumentRoot, L"D:\\Web\\evil.exe", FoundFile, OpenNone},
        {OpenDocumentRoot, L"D:\\Web\\www", FoundNothing, OpenNone},
        {OpenDocumentRoot, L"D:\\Web\\AUX", FoundFolder, OpenNone},
        {OpenDocumentRoot, L"", FoundFolder, OpenNone},
    };
    // With PATHEXT unset the default program types apply, and the folder named site.exe still has
    // to open.
    for (const auto& c : cases)
        EXPECT_STREQ(NameOf(DecideOpenAction(c.item, c.target, c.found, L"", nullptr)), NameOf(c.action))
            << Narrow(c.target);
}

// The target may be built from server settings, so only http and https addresses pass, in any case
// and without spaces or quotes. A file address or a bare path is refused even though the shell
// could open it.
TEST(OpenMenuRules, TheSiteIsAWebAddressUnlessItIsTheUsersOwnAutoOpen) {
    // AutoOpen is matched unit by unit, so START.BAT does not pass for start.bat. Being equal is
    // enough by itself, which is how a batch file gets through here.
    const struct {
        const wchar_t* target;
        const wchar_t* autoOpen;
        OpenAction action;
    } cases[] = {
        {L"http://localhost/", L"", OpenWithShell},
        {L"http://localhost:8080/", L"", OpenWithShell},
        {L"https://127.0.0.1:443/", L"", OpenWithShell},
        {L"HTTP://[::1]:8080/", L"", OpenWithShell},
        {L"file:///C:/evil.exe", L"", OpenNone},
        {L"C:\\evil.exe", L"", OpenNone},
        {L"http://localhost/\" evil", L"", OpenNone},
        {L"http://local host/", L"", OpenNone},
        {L"", L"", OpenNone},
        // The user's own AutoOpen is opened as it is, as at start-up.
        {L"D:\\Web\\tools\\start.bat", L"D:\\Web\\tools\\start.bat", OpenWithShell},
        {L"http://localhost/phpmyadmin/", L"http://localhost/phpmyadmin/", OpenWithShell},
        {L"D:\\Web\\tools\\START.BAT", L"D:\\Web\\tools\\start.bat", OpenNone},  // not that text
    };
    // FoundNothing goes in for every row because an address isn't looked up on disk; the website's
    // decision must not depend on it.
    for (const auto& c : cases)
        EXPECT_STREQ(NameOf(DecideOpenAction(OpenWebsite, c.target, FoundNothing, c.autoOpen, nullptr)),
                     NameOf(c.action))
            << Narrow(c.target);
}

// Runs after the shell has failed. The numbers match ShellExecute's error values, and only the two
// about a missing or incomplete file association lead to a second try.
TEST(OpenMenuRules, OnlyADocumentWithoutAProgramGoesToNotepad) {
    // The item matters as much as the error: 31 sends a configuration file to Notepad but not the
    // website or the document root.
    const struct {
        int item;
        uintptr_t result;
        bool notepad;
    } cases[] = {
        {OpenApacheConfig, 31, true},  // no program for the type
        {OpenMySQLErrorLog, 27, true},  // an incomplete one
        {OpenPhpIni, 2, false},  // the file went away: Notepad could not open it either
        {OpenApacheErrorLog, 5, false},  // access denied
        {OpenWebsite, 31, false},  // an address or a folder is no text to edit
        {OpenDocumentRoot, 31, false},
    };
    for (const auto& c : cases) EXPECT_EQ(OpensInNotepad(c.item, c.result), c.notepad) << c.item << " " << c.result;
}

}  // namespace
