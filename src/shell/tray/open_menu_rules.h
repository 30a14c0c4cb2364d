// The "打开" submenu: what each item opens and how. Pure: no <windows.h>.
// The targets come from the bundle's configuration files, which whoever made the bundle wrote:
// choosing an item may show a file or a folder, or open the site, but never run a program.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The items in their order in the submenu (the separator not counted).
enum OpenItem {
    OpenWebsite,
    OpenDocumentRoot,
    OpenInstallFolder,
    OpenApacheConfig,
    OpenApacheErrorLog,
    OpenPhpIni,
    OpenMySQLConfig,
    OpenMySQLErrorLog,
    kOpenItemCount
};

enum OpenTargetKind { OpenTargetAddress, OpenTargetFolder, OpenTargetFile };

// What is on disk at an item's path now.
enum OpenFound { FoundNothing, FoundFile, FoundFolder };

// How a chosen item's target is opened.
enum OpenAction {
    OpenNone,  // nothing: unknown, gone, or not what the item opens
    OpenWithShell,  // the shell's open: a document with its program, the site's address
    OpenInNotepad,  // the file's bytes in Notepad: Windows would run it, or it is a folder
    OpenAsFolder,  // the folder in Explorer, opened as a folder whatever its name
};

OpenTargetKind OpenItemTarget(int item);

// The action for item with target (found: what is there now; FoundNothing for the site).
// autoOpen is the user's own AutoOpen: when the site's target is that text, it is opened as it
// is, as at start-up; any other site must be an http:// or https:// address. pathExt is PATHEXT
// as the environment holds it now (null or empty: the value Windows sets, ".COM;.EXE;.BAT;.CMD;
// .VBS;.VBE;.JS;.JSE;.WSF;.WSH;.MSC"). A file goes to Notepad when Windows would run it or
// read it as something else than its name says: an extension PATHEXT lists or one of .lnk .url
// .pif .scr .hta .cpl .msc .msi .ps1 .vbs .vbe .js .jse .wsf .wsh .reg .scf .jar (any case of
// A-Z), no extension, trailing dots or spaces (Windows drops them: "evil.exe." is evil.exe), a
// stream ("error.log:x.exe"), or a folder. A name Windows gives no file (a device such as NUL or
// COM1, a wildcard, a quote) opens nothing.
OpenAction DecideOpenAction(int item, const wchar_t* target, int found, const wchar_t* autoOpen,
                            const wchar_t* pathExt);

// An item is offered when choosing it would open something (DecideOpenAction is not OpenNone).
bool IsOpenItemEnabled(int item, const wchar_t* target, int found, const wchar_t* autoOpen);

// Whether a document that ShellExecuteW could not open (its result, 32 or less) goes to Notepad:
// its type has no program, or an incomplete one.
bool OpensInNotepad(int item, uintptr_t shellResult);
