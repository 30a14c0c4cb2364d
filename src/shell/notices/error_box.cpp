#include "shell/notices/error_box.h"

#include "platform/module.h"
#include "platform/owners.h"
#include "platform/text.h"
#include "platform/texts.h"
#include "resource.h"
#include "shell/notices/notice_rules.h"

int ShowLastError(unsigned int stringId, HWND owner) {
    return ShowError(stringId, GetLastError(), owner);
}

void ComposeErrorBox(unsigned int stringId, unsigned long code, wchar_t* text) {
    AutoLocalMemory<wchar_t> systemText;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer argument is the address of the pointer.
    // Without IGNORE_INSERTS a text with "%1" (code 193, say) fails, or reads arguments that do
    // not exist; with it the markers are shown as they stand.
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                   reinterpret_cast<wchar_t*>(systemText.Out()), 0, nullptr);

    wchar_t message[kErrorTextCapacity] = {};
    LoadText(stringId, message, CountOf(message));

    ComposeErrorText(text, kErrorTextCapacity, message, code, systemText.Get());
}

int ShowError(unsigned int stringId, unsigned long code, HWND owner, unsigned int moreFlags) {
    wchar_t text[kErrorTextCapacity];
    ComposeErrorBox(stringId, code, text);
    wchar_t caption[kShortTextCapacity] = {};
    LoadText(IDS_CAPTION_ERROR, caption, CountOf(caption));
    return MessageBoxW(owner, text, caption, MB_OK | moreFlags);
}
