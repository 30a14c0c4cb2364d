#include "shell/server_events.h"

#include "app/error_box.h"
#include "app/runtime_state.h"
#include "config/settings.h"
#include "resource.h"
#include "servers/launch.h"
#include "servers/output_rules.h"
#include "servers/port_holder.h"
#include "servers/watch.h"
#include "shell/tray_icon.h"
#include "shell/tray_rules.h"

namespace {

const int kFormatCapacity = 150;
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
        wchar_t format[kFormatCapacity] = {};
        LoadStringW(RuntimeState.Instance, known ? IDS_NOTICE_PORT_HELD : IDS_NOTICE_PORT_HELD_UNKNOWN, format,
                    kFormatCapacity);
        const wchar_t* arguments[] = {port, fileName, pid};
        wchar_t line[kNoticeCapacity];
        ComposeText(line, CountOf(line), format, arguments, known ? 3 : 1);
        AppendText(text, capacity, L"\n");
        AppendText(text, capacity, line);
        return;
    }
}

void ShowServerEndNotice(int server, const ServerEnd& end) {
    const bool apache = server == ServerApache;
    const unsigned int formatId = end.DuringStart ? (apache ? IDS_NOTICE_FAILED_APACHE : IDS_NOTICE_FAILED_MYSQL)
                                                  : (apache ? IDS_NOTICE_EXITED_APACHE : IDS_NOTICE_EXITED_MYSQL);
    wchar_t format[kFormatCapacity] = {};
    LoadStringW(RuntimeState.Instance, formatId, format, kFormatCapacity);
    wchar_t code[16];
    FormatExitCode(code, CountOf(code), end.ExitCode);
    const wchar_t* arguments[] = {code};
    wchar_t text[kNoticeCapacity];
    ComposeText(text, CountOf(text), format, arguments, 1);
    if (end.DuringStart) {
        // Why, as far as the server said it, and who holds a port it needs.
        if (end.LastErrorLine[0] != 0) {
            AppendText(text, CountOf(text), L"\n");
            AppendText(text, CountOf(text), end.LastErrorLine);
        }
        unsigned long ports[kMaxPortsToCheck];
        const size_t count = PortsToCheck(end.LastErrorLine, apache ? 1 : 0, ports);
        AppendPortHolder(text, CountOf(text), ports, count);
    }
    ShowTrayNotice(text);
}

}  // namespace

void StopServerAndReport(int server) {
    ServerStop stop;
    const DWORD error = server == ServerMySQL ? SignalMySQL(&stop) : SignalApache(&stop);
    if (error) ShowError(IDS_ERR_GENERAL, error);
    FinishStop(&stop);
}

void RunServerStep(int step) {
    switch (step) {
    case StepStartApache:
        if (Settings.ApacheEnabled) ShowTrayBusy(IDS_BUSY_START_APACHE);
        if (DWORD error = StartApache()) ShowError(IDS_ERR_START_APACHE, error);
        break;
    case StepStopApache:
        ShowTrayBusy(IDS_BUSY_STOP_APACHE);
        StopServerAndReport(ServerApache);
        break;
    case StepStartMySQL:
        if (Settings.MySQLEnabled) ShowTrayBusy(IDS_BUSY_START_MYSQL);
        if (DWORD error = StartMySQL()) ShowError(IDS_ERR_START_MYSQL, error);
        break;
    case StepStopMySQL:
        ShowTrayBusy(IDS_BUSY_STOP_MYSQL);
        StopServerAndReport(ServerMySQL);
        break;
    default:
        break;
    }
}

void OnServerEvent(WPARAM server, LPARAM serial) {
    const int id = server == ServerMySQL ? ServerMySQL : ServerApache;
    ServerEnd end = {};
    if (CollectServerEnd(id, static_cast<long>(serial), &end)) ShowServerEndNotice(id, end);
    if (!TrayIsBusy()) RefreshTrayState();
}
