#include "shell/tray/menu_text.h"

#include "platform/module.h"
#include "platform/text.h"
#include "platform/texts.h"

void SetMenuText(HMENU menu, unsigned int commandId, unsigned int stringId) {
    wchar_t text[kShortTextCapacity] = {};
    LoadText(stringId, text, CountOf(text));
    // By command id on the top-level menu: the search descends into the popup and its submenu.
    ModifyMenuW(menu, commandId, MF_BYCOMMAND | MF_STRING, commandId, text);
}
