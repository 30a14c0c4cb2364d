/*
 * Turns a port conflict into one line of text and hands it to the tray. Whether the holder is
 * known decides both the string loaded and the number of arguments, so the two choices must stay
 * in step.
 */
#include "shell/port_notice.h"

#include "app/runtime_state.h"
#include "resource.h"
#include "servers/watch.h"
#include "shell/tray_icon.h"
#include "shell/tray_rules.h"

namespace {

const int kFormatCapacity = 150;
const size_t kNoticeCapacity = 256;

}  // namespace

void ShowPortConflictNotice(int server, const PortConflict& conflict) {
    wchar_t port[12], pid[12];
    FormatUnsigned(port, CountOf(port), conflict.Port);
    FormatUnsigned(pid, CountOf(pid), conflict.ProcessId);
    // The holder may be unnamed (pid 0), or its path unreadable.
    const bool known = conflict.ProcessId != 0 && conflict.FileName[0] != 0;
    // Zeroed first, so a string that fails to load leaves an empty format instead of stack
    // contents.
    wchar_t format[kFormatCapacity] = {};
    LoadStringW(RuntimeState.Instance, known ? IDS_NOTICE_SKIPPED_PORT_HELD : IDS_NOTICE_SKIPPED_PORT_HELD_UNKNOWN,
                format, kFormatCapacity);
    const wchar_t* name = server == ServerMySQL ? L"MySQL" : L"Apache";
    const wchar_t* arguments[] = {name, port, conflict.FileName, pid};
    wchar_t text[kNoticeCapacity];
    ComposeText(text, CountOf(text), format, arguments, known ? 4 : 2);
    ShowTrayNotice(text);
}
