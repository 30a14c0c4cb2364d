// The tray menu: its set-up, the tray callback and the commands.
#pragma once

#include "platform/win.h"

// 1 while no tray menu is open and no menu command runs.
extern int MenuReady;

// Loads the menu IDR_TRAYMENU into RuntimeState.Menu and gives every item its text from the string table.
void LoadTrayMenu();

// Gives the item with this command id, wherever it lies in the menu, the text of this string.
void SetMenuText(unsigned int commandId, unsigned int stringId);

// The handler of WM_TRAYNOTIFY: on a left or right button release shows the menu and runs the
// chosen command; returns 1 for any other mouse message, else 0.
int OnTrayNotify(HWND window, LPARAM mouseMessage);

// After the user confirms (box "Confirm", text IDS_CONFIRM_KILL), terminates every process whose
// executable's file name looks like an Apache or MySQL server, wherever it lies. Gives 1 when
// the user confirmed, 0 when the box was answered No.
int KillAllServers();
