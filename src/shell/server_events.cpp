#include "shell/server_events.h"

#include "app/error_box.h"
#include "app/runtime_state.h"
#include "config/settings.h"
#include "config/templates.h"
#include "resource.h"
#include "servers/error_log.h"
#include "servers/launch.h"
#include "servers/output_rules.h"
#include "servers/port_holder.h"
#include "servers/watch.h"
#include "shell/port_notice.h"
#include "shell/tray_icon.h"
#include "shell/tray_rules.h"

namespace {

const int kFormatCapacity = 150;
const size_t kNoticeCapacity = 256;  // what a notice's text can hold, the NUL included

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
        wchar_t format[kFormatCapacity] = {};
        LoadStringW(RuntimeState.Instance, known ? IDS_NOTICE_PORT_HELD : IDS_NOTICE_PORT_HELD_UNKNOWN, format,
                    kFormatCapacity);
        const wchar_t* arguments[] = {port, fileName, pid};
        ComposeText(line, kNoticeCapacity, format, arguments, known ? 3 : 1);
        return;
    }
}

void ShowServerEndNotice(int server, const ServerEnd& told) {
    ServerEnd end = told;
    // Told nothing on standard error: what it wrote to its error log since its launch.
    if (end.DuringStart && end.Output.TellingLine[0] == 0) ReadErrorLogReason(server, &end.Output);
    const bool apache = server == ServerApache;
    const unsigned int formatId = end.DuringStart ? (apache ? IDS_NOTICE_FAILED_APACHE : IDS_NOTICE_FAILED_MYSQL)
                                                  : (apache ? IDS_NOTICE_EXITED_APACHE : IDS_NOTICE_EXITED_MYSQL);
    wchar_t format[kFormatCapacity] = {};
    LoadStringW(RuntimeState.Instance, formatId, format, kFormatCapacity);
    wchar_t code[16];
    FormatExitCode(code, CountOf(code), end.ExitCode);
    const wchar_t* arguments[] = {code};
    wchar_t head[kNoticeCapacity];
    ComposeText(head, CountOf(head), format, arguments, 1);
    if (!end.DuringStart) {
        ShowTrayNotice(head);
        return;
    }
    // Why, as far as the server said it, and who holds a port it needs: that line always fits.
    unsigned long ports[kMaxPortsToCheck];
    const size_t count = PortsToCheck(end.Output, apache, ports);
    wchar_t holder[kNoticeCapacity];
    ComposePortHolder(holder, ports, count);
    wchar_t text[kNoticeCapacity];
    ComposeFailedStartNotice(text, CountOf(text), head, end.Output.TellingLine, holder);
    ShowTrayNotice(text);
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

// The notice of a template that a start skipped, once per command: each start of the command
// regenerates the same templates and would skip the same ones again.
void NoteTemplateSkip(const TemplateSkip& skip, bool* noticed) {
    if (skip.Reason == TemplateSkipNone || *noticed) return;
    *noticed = true;
    wchar_t format[kFormatCapacity] = {};
    wchar_t reason[kFormatCapacity] = {};
    LoadStringW(RuntimeState.Instance, IDS_NOTICE_TEMPLATE_SKIPPED, format, kFormatCapacity);
    LoadStringW(RuntimeState.Instance, TemplateSkipReasonText(skip.Reason), reason, kFormatCapacity);
    const wchar_t* arguments[] = {skip.Name, reason};
    wchar_t text[kNoticeCapacity];
    ComposeText(text, CountOf(text), format, arguments, CountOf(arguments));
    ShowTrayNotice(text);
}

// A start, for either server's fields, with its template notice and then its box; a start
// skipped for a port that another program holds gets its notice instead of the box.
void RunStart(int server, unsigned long (*start)(TemplateSkip*, PortConflict*), unsigned int failureStringId,
              bool* noticed) {
    TemplateSkip skip;
    PortConflict conflict = {};
    const DWORD error = start(&skip, &conflict);
    // The notice first: the box waits for the user.
    NoteTemplateSkip(skip, noticed);
    if (error == kStartSkippedPortHeld)
        ShowPortConflictNotice(server, conflict);
    else if (error)
        ShowError(failureStringId, error);
}

// One step of a command; *noticed tells whether the command has shown its template notice.
void RunStep(int step, bool* noticed) {
    switch (step) {
    case StepStartApache:
        if (Settings.ApacheEnabled) ShowTrayBusy(IDS_BUSY_START_APACHE);
        RunStart(ServerApache, StartApache, IDS_ERR_START_APACHE, noticed);
        break;
    case StepStopApache:
        ShowTrayBusy(IDS_BUSY_STOP_APACHE);
        StopServerAndReport(ServerApache);
        break;
    case StepStartMySQL:
        if (Settings.MySQLEnabled) ShowTrayBusy(IDS_BUSY_START_MYSQL);
        RunStart(ServerMySQL, StartMySQL, IDS_ERR_START_MYSQL, noticed);
        break;
    case StepStopMySQL:
        ShowTrayBusy(IDS_BUSY_STOP_MYSQL);
        StopServerAndReport(ServerMySQL);
        break;
    default:
        break;
    }
}

}  // namespace

void StopServerAndReport(int server) {
    ServerStop stop;
    const DWORD error = server == ServerMySQL ? SignalMySQL(&stop) : SignalApache(&stop);
    if (error) ShowError(IDS_ERR_GENERAL, error);
    FinishStop(&stop);
}

void RunServerSteps(const int* steps, size_t count) {
    bool noticed = false;
    for (size_t i = 0; i < count; i++) RunStep(steps[i], &noticed);
}

void RunServerStep(int step) {
    RunServerSteps(&step, 1);
}

void OnServerEvent(WPARAM server, LPARAM serial) {
    const int id = server == ServerMySQL ? ServerMySQL : ServerApache;
    ServerEnd end = {};
    if (CollectServerEnd(id, static_cast<long>(serial), &end)) ShowServerEndNotice(id, end);
    if (!TrayIsBusy()) RefreshTrayState();
}
