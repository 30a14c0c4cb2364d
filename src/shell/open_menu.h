// The tray menu's "打开" submenu: the site, the web root, the install folder, and the servers'
// configuration files and error logs, each opened by the shell with the user's program.
#pragma once

#include "platform/win.h"

// Gives the submenu and its items their texts; part of the tray menu's set-up.
void LoadOpenMenuTexts();

// At each showing of the menu: works out each item's target anew from the servers' layouts and
// greys the items whose target is unknown or missing.
void PrepareOpenMenu(HMENU popup);

// When command is one of the submenu's, opens the target found at the menu's showing on a
// thread of its own (ShellExecuteW may take long, and the tray never waits) and gives true;
// else false.
bool RunOpenCommand(UINT command);
