/*
 * Builds the tray notice for a start given up over a held port. The conflict's numbers become text
 * first, then a known or unknown holder picks the format and how many arguments go with it. It
 * runs on the window's thread, which it checks on entry.
 */
#include "shell/notices/port_notice.h"

#include "platform/module.h"
#include "platform/texts.h"
#include "platform/thread_check.h"
#include "resource.h"
#include "shell/app/main_window.h"
#include "shell/notices/notice_rules.h"

void ShowPortConflictNotice(ServerId server, const PortConflict& conflict) {
    ExpectThread(ThreadRole::Window);
    wchar_t port[12], pid[12];
    FormatUnsigned(port, CountOf(port), conflict.Port);
    FormatUnsigned(pid, CountOf(pid), conflict.ProcessId);
    // The holder may be unnamed (pid 0), or its path unreadable.
    const bool known = conflict.ProcessId != 0 && conflict.FileName[0] != 0;
    wchar_t format[kShortTextCapacity] = {};
    LoadText(known ? IDS_NOTICE_SKIPPED_PORT_HELD : IDS_NOTICE_SKIPPED_PORT_HELD_UNKNOWN, format,
             kShortTextCapacity);
    const wchar_t* name = server == ServerId::MySQL ? L"MySQL" : L"Apache";
    const wchar_t* arguments[] = {name, port, conflict.FileName, pid};
    wchar_t text[kNoticeCapacity];
    // An unknown holder passes only name and port, so its format must not refer to the file name
    // or pid.
    ComposeText(text, CountOf(text), format, arguments, known ? 4 : 2);
    AppTrayIcon().ShowNotice(text);
}
