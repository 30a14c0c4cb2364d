#include "shell/tray/tray_menu.h"

#include <shellapi.h>
#include <windowsx.h>

#include "config/settings.h"
#include "options/options_dialog.h"
#include "platform/module.h"
#include "platform/text.h"
#include "platform/texts.h"
#include "platform/thread_check.h"
#include "resource.h"
#include "servers/server.h"
#include "shell/app/logon_shortcut.h"
#include "shell/commands/box_rendezvous.h"
#include "shell/commands/command_queue.h"
#include "shell/notices/error_box.h"
#include "shell/app/main_window.h"
#include "shell/tray/menu_rules.h"
#include "shell/tray/menu_text.h"
#include "shell/tray/open_menu.h"
#include "shell/tray/tray_icon.h"

int MenuReady = 1;

namespace {

const UINT kSubmenuPosition = 3;

HMENU gMenu = nullptr;
bool gTracking = false;  // inside TrackPopupMenu
bool gBoxAfterMenu = false;  // a command's box waits for the menu to close

UINT EnableFlag(int enabled) {
    return enabled ? MF_ENABLED : (MF_DISABLED | MF_GRAYED);
}

// Every target is written on every showing, so no state survives from one showing to the next.
void ApplyEnabling(HMENU popup, const MenuEnabling& e) {
    EnableMenuItem(popup, ID_MENU_START, MF_BYCOMMAND | EnableFlag(e.Start));
    EnableMenuItem(popup, ID_MENU_STOP, MF_BYCOMMAND | EnableFlag(e.Stop));
    EnableMenuItem(popup, ID_MENU_RESTART, MF_BYCOMMAND | EnableFlag(e.Restart));
    EnableMenuItem(popup, kSubmenuPosition, MF_BYPOSITION | EnableFlag(e.Submenu));
    EnableMenuItem(popup, ID_MENU_START_APACHE, MF_BYCOMMAND | EnableFlag(e.StartApache));
    EnableMenuItem(popup, ID_MENU_STOP_APACHE, MF_BYCOMMAND | EnableFlag(e.StopApache));
    EnableMenuItem(popup, ID_MENU_START_MYSQL, MF_BYCOMMAND | EnableFlag(e.StartMySQL));
    EnableMenuItem(popup, ID_MENU_STOP_MYSQL, MF_BYCOMMAND | EnableFlag(e.StopMySQL));
    EnableMenuItem(popup, ID_MENU_KILL, MF_BYCOMMAND | EnableFlag(e.Kill));
    EnableMenuItem(popup, ID_MENU_OPTIONS, MF_BYCOMMAND | EnableFlag(e.Options));
}

// The grey first line that says what is under way: the busy tip's text after its "Zorbel: ".
// Gives false when there is nothing to say yet.
bool InsertBusyLine(HMENU popup, unsigned int busyText) {
    if (busyText == 0) return false;
    wchar_t tip[kShortTextCapacity] = {};
    LoadText(busyText, tip, CountOf(tip));
    const wchar_t* text = tip;
    for (const wchar_t* p = tip; p[0] != 0; p++) {
        if (p[0] == L':' && p[1] == L' ') {
            text = p + 2;
            break;
        }
    }
    InsertMenuW(popup, 0, MF_BYPOSITION | MF_STRING | MF_GRAYED, ID_MENU_BUSY, text);
    InsertMenuW(popup, 1, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
    return true;
}

void RemoveBusyLine(HMENU popup) {
    RemoveMenu(popup, ID_MENU_BUSY, MF_BYCOMMAND);
    RemoveMenu(popup, 0, MF_BYPOSITION);  // its separator
}

void RunOptionsDialog() {
    INT_PTR result = DialogBoxParamW(ProgramInstance(), MAKEINTRESOURCEW(IDD_OPTIONS), nullptr, OptionsDlgProc, 0);
    if (result != IDOK) return;  // cancelled, or the dialog could not be shown: nothing changed
    if (const unsigned long error = SaveSettings()) ShowError(IDS_ERR_SAVE, error);
    LoadSettings();
    UpdateLogonShortcut();  // follows AutoRun as options.ini now holds it
}

// Whether the event of the tray callback opens the menu, and where.
bool MenuPlace(WPARAM wParam, LPARAM lParam, POINT* at) {
    if (AppTrayIcon().UsesVersion4()) {
        const UINT event = LOWORD(lParam);
        if (event == NIN_BALLOONHIDE || event == NIN_BALLOONTIMEOUT || event == NIN_BALLOONUSERCLICK) AppTrayIcon().NoticeGone();
        if (event == NIN_KEYSELECT || event == WM_CONTEXTMENU) {
            // The keyboard (and a right click) gives the anchor: the icon's place.
            at->x = GET_X_LPARAM(wParam);
            at->y = GET_Y_LPARAM(wParam);
            return true;
        }
        if (event != NIN_SELECT) return false;
    } else {
        if (lParam == NIN_BALLOONHIDE || lParam == NIN_BALLOONTIMEOUT || lParam == NIN_BALLOONUSERCLICK) AppTrayIcon().NoticeGone();
        if (lParam != WM_LBUTTONUP && lParam != WM_RBUTTONUP) return false;
    }
    GetCursorPos(at);
    return true;
}

}  // namespace

HMENU TrayMenu() {
    return gMenu;
}

void LoadTrayMenu() {
    ExpectThread(ThreadRole::Window);
    gMenu = LoadMenuW(ProgramInstance(), MAKEINTRESOURCEW(IDR_TRAYMENU));
    const struct {
        unsigned int command;
        unsigned int text;
    } items[] = {
        {ID_MENU_START, IDS_MENU_START},
        {ID_MENU_STOP, IDS_MENU_STOP},
        {ID_MENU_RESTART, IDS_MENU_RESTART},
        {ID_MENU_START_APACHE, IDS_MENU_START_APACHE},
        {ID_MENU_STOP_APACHE, IDS_MENU_STOP_APACHE},
        {ID_MENU_START_MYSQL, IDS_MENU_START_MYSQL},
        {ID_MENU_STOP_MYSQL, IDS_MENU_STOP_MYSQL},
        {ID_MENU_OPTIONS, IDS_MENU_OPTIONS},
        {ID_MENU_EXIT, IDS_MENU_EXIT},
        {ID_MENU_KILL, IDS_MENU_KILL},
    };
    for (const auto& item : items) SetMenuText(gMenu, item.command, item.text);

    HMENU popup = GetSubMenu(gMenu, 0);
    wchar_t text[kShortTextCapacity] = {};
    LoadText(IDS_SUBMENU_CAPTION, text, CountOf(text));
    // MF_POPUP with the submenu's own handle: modified without it, Windows would turn the entry
    // into a plain item and destroy the submenu.
    HMENU submenu = GetSubMenu(popup, kSubmenuPosition);
    ModifyMenuW(popup, kSubmenuPosition, MF_BYPOSITION | MF_STRING | MF_POPUP,
                reinterpret_cast<UINT_PTR>(submenu), text);
    LoadOpenMenuTexts(gMenu);
}

void RunMenuCommand(HWND window, UINT command) {
    ExpectThread(ThreadRole::Window);
    // Opening a file or the site waits for no server and changes nothing that the icon shows.
    if (RunOpenCommand(command)) return;
    switch (command) {
    case ID_MENU_START:
        QueueCommand(Command::Start, Settings);
        break;
    case ID_MENU_STOP:
        QueueCommand(Command::Stop, Settings);
        break;
    case ID_MENU_RESTART:
        QueueCommand(Command::Restart, Settings);
        break;
    case ID_MENU_START_APACHE:
        QueueCommand(Command::StartApache, Settings);
        break;
    case ID_MENU_STOP_APACHE:
        QueueCommand(Command::StopApache, Settings);
        break;
    case ID_MENU_START_MYSQL:
        QueueCommand(Command::StartMySQL, Settings);
        break;
    case ID_MENU_STOP_MYSQL:
        QueueCommand(Command::StopMySQL, Settings);
        break;
    case ID_MENU_KILL:
        QueueCommand(Command::ForceEnd, Settings);
        break;
    case ID_MENU_OPTIONS:
        RunOptionsDialog();
        // The state with the new settings (a server may count as not configured now).
        if (!CurrentActivity().Busy) AppTrayIcon().RefreshState();
        break;
    case ID_MENU_EXIT:
        // The window's close runs the stops on the worker and destroys the window after them.
        PostMessageW(window, WM_CLOSE, 0, 0);
        break;
    default:  // 0: dismissed
        break;
    }
}

int OnTrayNotify(HWND window, WPARAM wParam, LPARAM lParam) {
    ExpectThread(ThreadRole::Window);
    POINT at = {};
    if (!MenuPlace(wParam, lParam, &at)) return 1;
    SetForegroundWindow(window);
    // A menu or the options dialog is already open on this thread.
    if (MenuReady == 0) return 0;
    MenuReady = 0;

    HMENU popup = GetSubMenu(gMenu, 0);
    // The first showing's reading goes on beside the walk.
    BeginOpenMenuShowing();
    // One walk answers for both servers.
    const RunningServers running = ScanRunningServers(Settings);
    const WorkerActivity activity = CurrentActivity();
    const MenuEnabling idle =
        ComputeMenuEnabling(running.Apache, running.MySQL, Settings.ApacheEnabled, Settings.MySQLEnabled);
    ApplyEnabling(popup, ComputeBusyMenuEnabling(idle, activity.Busy, activity.Apache, activity.MySQL,
                                                 activity.Exiting));
    // The open items as the last reading left them: the files are read beside this thread.
    PrepareOpenMenu(popup);
    // Servers started or ended outside the program show in the icon too (while a command runs,
    // the icon shows that).
    if (!activity.Busy) AppTrayIcon().ShowState(running.Apache, running.MySQL);
    const bool busyLine = activity.Busy && InsertBusyLine(popup, activity.BusyText);

    // The window must be in the foreground (above) or the menu would not close when the user
    // clicks elsewhere. Either button chooses; the menu drops to the side the system uses.
    const UINT align = GetSystemMetrics(SM_MENUDROPALIGNMENT) ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
    gTracking = true;
    UINT command = static_cast<UINT>(TrackPopupMenu(popup, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_BOTTOMALIGN | align,
                                                    at.x, at.y, 0, window, nullptr));
    gTracking = false;
    if (busyLine) RemoveBusyLine(popup);
    // A box held back for the menu comes through the next message loop: the options dialog's
    // when that was chosen, so that it opens in front of the dialog and never waits for it.
    if (gBoxAfterMenu) {
        gBoxAfterMenu = false;
        RepostPendingBox();
    }
    RunMenuCommand(window, command);
    // The files as they are now, for the next showing (and with the options just saved).
    RefreshOpenMenu(Settings);

    // Lets the menu's window close properly before the next click.
    PostMessageW(window, WM_NULL, 0, 0);
    MenuReady = 1;
    return 0;
}

void ShowPendingBoxSoon() {
    ExpectThread(ThreadRole::Window);
    // Its own thread's box would take the focus from the open menu and close it.
    if (gTracking) {
        gBoxAfterMenu = true;
        return;
    }
    ShowPendingBox();
}
