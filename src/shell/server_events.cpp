#include "shell/server_events.h"

#include "config/templates.h"
#include "platform/module.h"
#include "resource.h"
#include "servers/output_rules.h"
#include "servers/port_holder.h"
#include "servers/server.h"
#include "shell/command_worker.h"
#include "shell/tray_icon.h"
#include "shell/tray_rules.h"

namespace {


const size_t kNoticeCapacity = 256;  // what a notice's text can hold, the NUL included

// Appends a line naming the first of the ports that another process listens on, if any.
void AppendPortHolder(wchar_t* text, size_t capacity, const unsigned long* ports, size_t count) {
    for (size_t i = 0; i < count; i++) {
        DWORD holder = 0;
        wchar_t fileName[kTextCapacity] = {};
        if (!FindPortHolder(ports[i], &holder, fileName)) continue;
        wchar_t port[12], pid[12];
        FormatUnsigned(port, CountOf(port), ports[i]);
        FormatUnsigned(pid, CountOf(pid), holder);
        // The system may not say who holds it (pid 0), or the holder's path may be unreadable.
        const bool known = holder != 0 && fileName[0] != 0;
        wchar_t format[kShortTextCapacity] = {};
        LoadStringW(ProgramInstance(), known ? IDS_NOTICE_PORT_HELD : IDS_NOTICE_PORT_HELD_UNKNOWN, format,
                    static_cast<int>(kShortTextCapacity));
        const wchar_t* arguments[] = {port, fileName, pid};
        wchar_t line[kNoticeCapacity];
        ComposeText(line, CountOf(line), format, arguments, known ? 3 : 1);
        AppendText(text, capacity, L"\n");
        AppendText(text, capacity, line);
        return;
    }
}

// The last line of the first output, as far as the notice tells it.
void LastErrorLine(const ServerEnd& end, wchar_t* line, size_t capacity) {
    OutputTail* tail = static_cast<OutputTail*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(OutputTail)));
    line[0] = 0;
    if (!tail) return;
    FeedOutput(tail, end.Output, end.OutputLength);
    LastOutputLine(tail, line, capacity);
    HeapFree(GetProcessHeap(), 0, tail);
}

void ShowServerEndNotice(ServerId server, const ServerEnd& end) {
    const bool apache = server == ServerId::Apache;
    const unsigned int formatId = end.DuringStart ? (apache ? IDS_NOTICE_FAILED_APACHE : IDS_NOTICE_FAILED_MYSQL)
                                                  : (apache ? IDS_NOTICE_EXITED_APACHE : IDS_NOTICE_EXITED_MYSQL);
    wchar_t format[kShortTextCapacity] = {};
    LoadStringW(ProgramInstance(), formatId, format, static_cast<int>(kShortTextCapacity));
    wchar_t code[16];
    FormatExitCode(code, CountOf(code), end.ExitCode);
    const wchar_t* arguments[] = {code};
    wchar_t text[kNoticeCapacity];
    ComposeText(text, CountOf(text), format, arguments, 1);
    if (end.DuringStart) {
        // Why, as far as the server said it, and who holds a port it needs.
        wchar_t lastLine[kTextCapacity];
        LastErrorLine(end, lastLine, CountOf(lastLine));
        if (lastLine[0] != 0) {
            AppendText(text, CountOf(text), L"\n");
            AppendText(text, CountOf(text), lastLine);
        }
        unsigned long ports[kMaxPortsToCheck];
        const size_t count = PortsToCheck(lastLine, apache ? 1 : 0, ports);
        AppendPortHolder(text, CountOf(text), ports, count);
    }
    ShowTrayNotice(text, static_cast<int>(server) + 1);
}

// The words for why a template was skipped.
unsigned int TemplateSkipReasonText(int reason) {
    switch (reason) {
    case TemplateSkipTooLarge:
        return IDS_TEMPLATE_TOO_LARGE;
    case TemplateSkipInstallDirNotLatin1:
        return IDS_TEMPLATE_NOT_LATIN1;
    case TemplateSkipOutputLocked:
        return IDS_TEMPLATE_OUTPUT_LOCKED;
    default:
        return IDS_TEMPLATE_UNREADABLE;
    }
}

}  // namespace

void ShowTemplateSkipNotice(const TemplateSkip& skip) {
    if (skip.Reason == TemplateSkipNone) return;
    wchar_t format[kShortTextCapacity] = {};
    wchar_t reason[kShortTextCapacity] = {};
    LoadStringW(ProgramInstance(), IDS_NOTICE_TEMPLATE_SKIPPED, format, static_cast<int>(kShortTextCapacity));
    LoadStringW(ProgramInstance(), TemplateSkipReasonText(skip.Reason), reason, static_cast<int>(kShortTextCapacity));
    const wchar_t* arguments[] = {skip.Name, reason};
    wchar_t text[kNoticeCapacity];
    ComposeText(text, CountOf(text), format, arguments, CountOf(arguments));
    ShowTrayNotice(text);
}

void OnServerEvent(WPARAM server, LPARAM serial) {
    const ServerId id = server == static_cast<WPARAM>(ServerId::MySQL) ? ServerId::MySQL : ServerId::Apache;
    // Large (its first output): off the window thread's stack.
    ServerEnd* end = static_cast<ServerEnd*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(ServerEnd)));
    if (!end) return;
    if (ServerOf(id).CollectEnd(static_cast<long>(serial), end)) ShowServerEndNotice(id, *end);
    HeapFree(GetProcessHeap(), 0, end);
    if (!CurrentActivity().Busy) RefreshTrayState();
}
