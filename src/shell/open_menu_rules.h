// The "打开" submenu: what each item opens and when it is offered. Pure: no <windows.h>.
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

OpenTargetKind OpenItemTarget(int item);

// An item is offered when its target is known and, for a folder or a file, exists as one.
bool IsOpenItemEnabled(int item, const wchar_t* target, int found);

// Whether a file that ShellExecuteW could not open (its result, 32 or less) goes to Notepad:
// its type has no program, or an incomplete one.
bool OpensInNotepad(int item, uintptr_t shellResult);
