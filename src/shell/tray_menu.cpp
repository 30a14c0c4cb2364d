#include "shell/tray_menu.h"

#include "app/error_box.h"
#include "app/runtime_state.h"
#include "config/settings.h"
#include "options/options_dialog.h"
#include "resource.h"
#include "servers/launch.h"
#include "servers/process_scan.h"
#include "servers/watch.h"
#include "shell/logon_shortcut.h"
#include "shell/menu_rules.h"
#include "shell/open_menu.h"
#include "shell/server_events.h"
#include "shell/tray_icon.h"

int MenuReady = 1;

namespace {

const int kMenuTextCapacity = 150;
const wchar_t kConfirmCaption[] = L"Confirm";
const UINT kSubmenuPosition = 3;
const UINT kTrackFlags = TPM_RETURNCMD | TPM_BOTTOMALIGN | TPM_RIGHTALIGN;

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
}

void RunOptionsDialog() {
    INT_PTR result = DialogBoxParamW(RuntimeState.Instance, MAKEINTRESOURCEW(IDD_OPTIONS), nullptr,
                                     OptionsDlgProc, 0);
    if (result != IDOK) return;  // cancelled, or the dialog could not be shown: nothing changed
    if (DWORD error = SaveSettings()) ShowError(IDS_ERR_SAVE, error);
    LoadSettings();
    UpdateLogonShortcut();  // follows AutoRun as options.ini now holds it
}

void RunCommand(HWND window, UINT command) {
    // Opening a file or the site changes nothing that the icon shows.
    if (RunOpenCommand(command)) return;
    static const int kStart[] = {StepStartApache, StepStartMySQL};
    static const int kStop[] = {StepStopApache, StepStopMySQL};
    static const int kRestart[] = {StepStopApache, StepStopMySQL, StepStartApache, StepStartMySQL};
    switch (command) {
    case ID_MENU_START:
        RunServerSteps(kStart, CountOf(kStart));
        break;
    case ID_MENU_STOP:
        RunServerSteps(kStop, CountOf(kStop));
        break;
    case ID_MENU_RESTART:
        RunServerSteps(kRestart, CountOf(kRestart));
        break;
    case ID_MENU_START_APACHE:
        RunServerStep(StepStartApache);
        break;
    case ID_MENU_STOP_APACHE:
        RunServerStep(StepStopApache);
        break;
    case ID_MENU_START_MYSQL:
        RunServerStep(StepStartMySQL);
        break;
    case ID_MENU_STOP_MYSQL:
        RunServerStep(StepStopMySQL);
        break;
    case ID_MENU_OPTIONS:
        RunOptionsDialog();
        break;
    case ID_MENU_EXIT:
        // The window procedure's exit branch runs inside this call: icon removed, quit posted,
        // both servers stopped.
        SendMessageW(window, WM_QUIT, 0, 0);
        break;
    case ID_MENU_KILL:
        // The servers it ends were ended on purpose: no notice for them.
        if (KillAllServers()) UnwatchServers();
        break;
    default:  // 0: dismissed
        return;
    }
    // The state after the command; after the exit command the icon is gone and nothing happens.
    RefreshTrayState();
}

}  // namespace

int KillAllServers() {
    wchar_t text[kTextCapacity];
    text[0] = 0;
    LoadStringW(RuntimeState.Instance, IDS_CONFIRM_KILL, text, CountOf(text));
    if (MessageBoxW(nullptr, text, kConfirmCaption, MB_YESNO) != IDYES) return 0;
    KillServerLookalikes();
    return 1;
}

void SetMenuText(unsigned int commandId, unsigned int stringId) {
    wchar_t text[kMenuTextCapacity] = {};
    LoadStringW(RuntimeState.Instance, stringId, text, kMenuTextCapacity);
    // By command id on the top-level menu: the search descends into the popup and its submenu.
    ModifyMenuW(RuntimeState.Menu, commandId, MF_BYCOMMAND | MF_STRING, commandId, text);
}

void LoadTrayMenu() {
    RuntimeState.Menu = LoadMenuW(RuntimeState.Instance, MAKEINTRESOURCEW(IDR_TRAYMENU));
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
    for (const auto& item : items) SetMenuText(item.command, item.text);

    HMENU popup = GetSubMenu(RuntimeState.Menu, 0);
    wchar_t text[kMenuTextCapacity] = {};
    LoadStringW(RuntimeState.Instance, IDS_SUBMENU_CAPTION, text, kMenuTextCapacity);
    // MF_POPUP with the submenu's own handle: modified without it, Windows would turn the entry
    // into a plain item and destroy the submenu.
    HMENU submenu = GetSubMenu(popup, kSubmenuPosition);
    ModifyMenuW(popup, kSubmenuPosition, MF_BYPOSITION | MF_STRING | MF_POPUP,
                reinterpret_cast<UINT_PTR>(submenu), text);
    LoadOpenMenuTexts();
}

int OnTrayNotify(HWND window, LPARAM mouseMessage) {
    if (mouseMessage != WM_LBUTTONUP && mouseMessage != WM_RBUTTONUP) return 1;
    SetForegroundWindow(window);
    // A menu, or a command with its boxes and dialog, is already running on this thread.
    if (MenuReady == 0) return 0;
    MenuReady = 0;

    HMENU popup = GetSubMenu(RuntimeState.Menu, 0);
    // One walk answers for both servers.
    const RunningServers running = ScanRunningServers();
    ApplyEnabling(popup, ComputeMenuEnabling(running.Apache, running.MySQL, Settings.ApacheEnabled,
                                             Settings.MySQLEnabled));
    PrepareOpenMenu(popup);
    // Servers started or ended outside the program show in the icon too.
    ShowTrayState(running.Apache, running.MySQL);

    POINT pointer = {};
    GetCursorPos(&pointer);
    // The window must be in the foreground (above) or the menu would not close when the user
    // clicks elsewhere.
    UINT command = static_cast<UINT>(
        TrackPopupMenu(popup, kTrackFlags, pointer.x, pointer.y, 0, window, nullptr));
    RunCommand(window, command);

    // Lets the menu's window close properly before the next click.
    PostMessageW(window, WM_NULL, 0, 0);
    MenuReady = 1;
    return 0;
}
