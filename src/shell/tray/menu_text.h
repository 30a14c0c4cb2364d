// An item's text from the string table, for the tray menu and its open submenu alike (their
// templates carry only the strings' names). The window's thread's.
#pragma once

#include "platform/win.h"

// Gives the item of menu with this command id, wherever it lies in menu's popups, the text of
// this string.
void SetMenuText(HMENU menu, unsigned int commandId, unsigned int stringId);
