/*
 * Fills, greys and runs the submenu whose items open the site, folders, configuration files and
 * logs. Each showing of the menu writes the targets into gTargets and empties those of greyed
 * items; a later command looks its item up there, so PrepareOpenMenu has to run before
 * RunOpenCommand can open anything. The command copies its target into a heap request and hands
 * that to a short-lived thread, which calls the shell and frees the request. The menu commands and
 * OpenItem share one order, so an item's number is its command's offset from ID_OPEN_WEBSITE.
 */
#include "shell/open_menu.h"

#include <shellapi.h>

#include "config/install_folder.h"
#include "config/settings.h"
#include "platform/module.h"
#include "platform/owners.h"
#include "resource.h"
#include "servers/layout.h"
#include "shell/open_menu_rules.h"
#include "shell/tray_menu.h"

namespace {

const UINT kOpenSubmenuPosition = 4;  // right after the "Apache/MySQL 控制" submenu
const DWORD kOpenerStackSize = 64 * 1024;
// ShellExecuteW's results above this are successes.
const uintptr_t kShellSuccessAbove = 32;

// Written at the menu's showing and read when its command runs, both on the window's thread.
wchar_t gTargets[kOpenItemCount][kTextCapacity];

// The thread's own copy of the item and its target: gTargets may be rewritten by the next showing
// of the menu while the shell is still opening this one.
struct OpenRequest {
    int Item;
    wchar_t Target[kTextCapacity];
};

// Needs the ID_OPEN_ commands to be consecutive and in OpenItem's order: item 2,
// OpenInstallFolder, is ID_OPEN_WEBSITE + 2.
UINT CommandOf(int item) {
    return static_cast<UINT>(ID_OPEN_WEBSITE + item);
}

DWORD WINAPI OpenTarget(void* parameter) {
    OpenRequest* request = static_cast<OpenRequest*>(parameter);
    // The shell's handlers may be COM objects that want a single-threaded apartment.
    ComInitialization com(COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const uintptr_t result = reinterpret_cast<uintptr_t>(
        ShellExecuteW(nullptr, L"open", request->Target, nullptr, nullptr, SW_SHOWNORMAL));
    // A php.ini without an associated program gives 31 and goes to Notepad; other failures, such
    // as 2 for a file not found, end here without a message.
    if (result <= kShellSuccessAbove && OpensInNotepad(request->Item, result)) {
        // The two extra units are for the quotes; kTextCapacity already counts the NUL.
        wchar_t quoted[kTextCapacity + 2] = L"\"";
        AppendText(quoted, CountOf(quoted), request->Target);
        AppendText(quoted, CountOf(quoted), L"\"");
        ShellExecuteW(nullptr, L"open", L"notepad.exe", quoted, nullptr, SW_SHOWNORMAL);
    }
    HeapFree(GetProcessHeap(), 0, request);
    return 0;
}

int FoundAt(const wchar_t* path) {
    if (PathExists(path, true)) return FoundFolder;
    return PathExists(path, false) ? FoundFile : FoundNothing;
}

}  // namespace

void LoadOpenMenuTexts() {
    const struct {
        unsigned int command;
        unsigned int text;
    } items[] = {
        {ID_OPEN_WEBSITE, IDS_OPEN_WEBSITE},           {ID_OPEN_DOCUMENT_ROOT, IDS_OPEN_DOCUMENT_ROOT},
        {ID_OPEN_INSTALL_FOLDER, IDS_OPEN_INSTALL_FOLDER}, {ID_OPEN_APACHE_CONFIG, IDS_OPEN_APACHE_CONFIG},
        {ID_OPEN_APACHE_LOG, IDS_OPEN_APACHE_LOG},     {ID_OPEN_PHP_INI, IDS_OPEN_PHP_INI},
        {ID_OPEN_MYSQL_CONFIG, IDS_OPEN_MYSQL_CONFIG}, {ID_OPEN_MYSQL_LOG, IDS_OPEN_MYSQL_LOG},
    };
    for (const auto& item : items) SetMenuText(item.command, item.text);
    HMENU popup = GetSubMenu(TrayMenu(), 0);
    wchar_t text[kShortTextCapacity] = {};
    LoadStringW(ProgramInstance(), IDS_SUBMENU_OPEN, text, static_cast<int>(kShortTextCapacity));
    // MF_POPUP with the submenu's own handle, or the entry would become a plain item.
    HMENU submenu = GetSubMenu(popup, kOpenSubmenuPosition);
    ModifyMenuW(popup, kOpenSubmenuPosition, MF_BYPOSITION | MF_STRING | MF_POPUP,
                reinterpret_cast<UINT_PTR>(submenu), text);
}

void PrepareOpenMenu(HMENU popup) {
    ApacheLayout apache;
    MySQLLayout mysql;
    ReadApacheLayout(Settings, &apache);
    ReadMySQLLayout(Settings, &mysql);
    // An address that cannot be composed is left empty, which greys the item below.
    if (!ComposeWebsiteAddress(Settings.AutoOpen, apache, gTargets[OpenWebsite], kTextCapacity))
        gTargets[OpenWebsite][0] = 0;
    CopyText(gTargets[OpenDocumentRoot], kTextCapacity, apache.DocumentRoot);
    CopyText(gTargets[OpenInstallFolder], kTextCapacity, InstallDir());
    CopyText(gTargets[OpenApacheConfig], kTextCapacity, apache.ConfigFile);
    CopyText(gTargets[OpenApacheErrorLog], kTextCapacity, apache.ErrorLog);
    CopyText(gTargets[OpenPhpIni], kTextCapacity, apache.PhpIni);
    CopyText(gTargets[OpenMySQLConfig], kTextCapacity, mysql.OptionsFile);
    CopyText(gTargets[OpenMySQLErrorLog], kTextCapacity, mysql.ErrorLog);
    for (int item = 0; item < kOpenItemCount; item++) {
        const wchar_t* target = gTargets[item];
        // An address is not a path, so the disk is not asked about it.
        const int found = OpenItemTarget(item) == OpenTargetAddress ? FoundNothing : FoundAt(target);
        const bool enabled = IsOpenItemEnabled(item, target, found);
        EnableMenuItem(popup, CommandOf(item), MF_BYCOMMAND | (enabled ? MF_ENABLED : (MF_DISABLED | MF_GRAYED)));
        // An emptied target makes RunOpenCommand do nothing for this item.
        if (!enabled) gTargets[item][0] = 0;
    }
}

bool RunOpenCommand(UINT command) {
    // The upper bound is the command after the last item: with eight items, offsets 0 to 7 are
    // accepted.
    if (command < ID_OPEN_WEBSITE || command >= CommandOf(kOpenItemCount)) return false;
    const int item = static_cast<int>(command - ID_OPEN_WEBSITE);
    // Still true, as the command is the submenu's and no other handler should get it.
    if (gTargets[item][0] == 0) return true;
    OpenRequest* request = static_cast<OpenRequest*>(HeapAlloc(GetProcessHeap(), 0, sizeof(OpenRequest)));
    if (!request) return true;
    request->Item = item;
    CopyText(request->Target, CountOf(request->Target), gTargets[item]);
    HANDLE thread =
        CreateThread(nullptr, kOpenerStackSize, OpenTarget, request, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    // Once the thread exists it owns the request and frees it; only when creation failed is it
    // freed here.
    if (thread)
        CloseHandle(thread);  // it ends by itself
    else
        HeapFree(GetProcessHeap(), 0, request);
    return true;
}
