// The tray menu: its set-up, the tray callback and the commands. The window's thread's: a chosen
// server command is queued for the worker (shell/commands/command_queue.h) and the menu returns at once.
#pragma once

#include "platform/win.h"

// 1 while no tray menu is open and no options dialog runs.
extern int MenuReady;

// Loads the menu IDR_TRAYMENU and gives every item its text from the string table.
void LoadTrayMenu();
// The menu loaded (null before LoadTrayMenu).
HMENU TrayMenu();

// The handler of WM_TRAYNOTIFY. With the version 4 callbacks (LOWORD(lParam) the event, wParam
// the anchor) a click (NIN_SELECT) opens the menu at the pointer, the keyboard (NIN_KEYSELECT,
// WM_CONTEXTMENU) at the anchor; without them (lParam the mouse message) a left or right button
// release opens it at the pointer. While commands run, the menu's first line (grey) says what is
// under way and the items that would collide with them are grey. Gives 1 for an event that opens
// nothing, else 0.
int OnTrayNotify(HWND window, WPARAM wParam, LPARAM lParam);

// Runs a menu command as if chosen from the menu: a server command is queued, the options dialog
// runs here, exit posts WM_CLOSE.
void RunMenuCommand(HWND window, UINT command);

// For a box that a command waits for: shown now (on a thread of its own: this returns at once),
// or, while the tray menu is open, as soon as it closes.
void ShowPendingBoxSoon();
