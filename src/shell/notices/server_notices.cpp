#include "shell/notices/server_notices.h"

#include "config/templates.h"
#include "output/error_log.h"
#include "output/output_rules.h"
#include "platform/module.h"
#include "platform/texts.h"
#include "platform/thread_check.h"
#include "ports/port_holder.h"
#include "resource.h"
#include "servers/error_reader.h"
#include "servers/server.h"
#include "shell/notices/notice_rules.h"
#include "shell/app/main_window.h"

namespace {

// Writes into line (kNoticeCapacity units) the words naming who holds the first of the ports that
// another process listens on; empty when none is held.
void ComposePortHolder(wchar_t* line, const unsigned long* ports, size_t count) {
    line[0] = 0;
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
        LoadText(known ? IDS_NOTICE_PORT_HELD : IDS_NOTICE_PORT_HELD_UNKNOWN, format, kShortTextCapacity);
        const wchar_t* arguments[] = {port, fileName, pid};
        ComposeText(line, kNoticeCapacity, format, arguments, known ? 3 : 1);
        return;
    }
}

// What the server said why it failed: its standard error of the start, else what its error log
// gained since the launch.
void ReadFailedStartReason(const ServerEnd& end, StartOutput* said) {
    ReadStartOutput(reinterpret_cast<const unsigned char*>(end.Output), end.OutputLength, GetACP(), DecodeAnsiOutput,
                    said);
    if (said->TellingLine[0] == 0) ReadErrorLogReason(end.ErrorLog, said);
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
    case TemplateSkipOutputIsSettings:
        return IDS_TEMPLATE_OUTPUT_IS_SETTINGS;
    default:
        return IDS_TEMPLATE_UNREADABLE;
    }
}

}  // namespace

void ShowTemplateSkipNotice(const TemplateSkip& skip) {
    ExpectThread(ThreadRole::Window);
    if (skip.Reason == TemplateSkipNone) return;
    wchar_t format[kShortTextCapacity] = {};
    wchar_t reason[kShortTextCapacity] = {};
    LoadText(IDS_NOTICE_TEMPLATE_SKIPPED, format, kShortTextCapacity);
    LoadText(TemplateSkipReasonText(skip.Reason), reason, kShortTextCapacity);
    const wchar_t* arguments[] = {skip.Name, reason};
    wchar_t text[kNoticeCapacity];
    ComposeText(text, CountOf(text), format, arguments, CountOf(arguments));
    AppTrayIcon().ShowNotice(text);
}

void ShowServerEndNotice(ServerId server, const ServerEnd& end) {
    ExpectThread(ThreadRole::Window);
    const bool apache = server == ServerId::Apache;
    const unsigned int formatId = end.DuringStart ? (apache ? IDS_NOTICE_FAILED_APACHE : IDS_NOTICE_FAILED_MYSQL)
                                                  : (apache ? IDS_NOTICE_EXITED_APACHE : IDS_NOTICE_EXITED_MYSQL);
    wchar_t format[kShortTextCapacity] = {};
    LoadText(formatId, format, kShortTextCapacity);
    wchar_t code[16];
    FormatExitCode(code, CountOf(code), end.ExitCode);
    const wchar_t* arguments[] = {code};
    wchar_t head[kNoticeCapacity];
    ComposeText(head, CountOf(head), format, arguments, 1);
    const int endOf = static_cast<int>(server) + 1;
    if (!end.DuringStart) {
        AppTrayIcon().ShowNotice(head, endOf);
        return;
    }
    StartOutput said;
    ReadFailedStartReason(end, &said);
    // Why, as far as the server said it, and who holds a port it needs: that line always fits.
    unsigned long ports[kMaxPortsToCheck];
    const size_t count = PortsToCheck(said, apache, ports);
    wchar_t holder[kNoticeCapacity];
    ComposePortHolder(holder, ports, count);
    wchar_t text[kNoticeCapacity];
    ComposeFailedStartNotice(text, CountOf(text), head, said.TellingLine, holder);
    AppTrayIcon().ShowNotice(text, endOf);
}

void ShowNotReadyNotice(ServerId server, const Readiness& why) {
    ExpectThread(ThreadRole::Window);
    wchar_t format[kShortTextCapacity] = {};
    wchar_t portFormat[kShortTextCapacity] = {};
    wchar_t noEvent[kShortTextCapacity] = {};
    LoadText(IDS_NOTICE_NOT_READY, format, kShortTextCapacity);
    LoadText(IDS_NOT_READY_PORT, portFormat, kShortTextCapacity);
    LoadText(IDS_NOT_READY_EVENT, noEvent, kShortTextCapacity);
    wchar_t text[kNoticeCapacity];
    ComposeNotReadyNotice(text, CountOf(text), format, server == ServerId::Apache ? L"Apache" : L"MySQL",
                          kNotReadyNoticeMs / 1000, why, portFormat, noEvent);
    // Both servers may be late together: the second notice joins the first.
    if (text[0] != 0) AppTrayIcon().ShowNotice(text, static_cast<int>(server) + 1);
}
