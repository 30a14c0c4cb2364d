#include "shell/server_events.h"

#include "config/settings.h"
#include "resource.h"
#include "servers/launch.h"
#include "servers/watch.h"
#include "shell/runtime_state.h"
#include "shell/tray_icon.h"
#include "shell/tray_rules.h"

namespace {

const int kFormatCapacity = 150;

void ShowServerEndNotice(int server, const ServerEnd& end) {
    const bool apache = server == ServerApache;
    const unsigned int formatId = end.DuringStart ? (apache ? IDS_NOTICE_FAILED_APACHE : IDS_NOTICE_FAILED_MYSQL)
                                                  : (apache ? IDS_NOTICE_EXITED_APACHE : IDS_NOTICE_EXITED_MYSQL);
    wchar_t format[kFormatCapacity] = {};
    LoadStringW(RuntimeState.Instance, formatId, format, kFormatCapacity);
    wchar_t code[16];
    FormatExitCode(code, CountOf(code), end.ExitCode);
    const wchar_t* arguments[] = {code};
    wchar_t text[256];
    ComposeText(text, CountOf(text), format, arguments, 1);
    ShowTrayNotice(text);
}

}  // namespace

void RunServerStep(int step) {
    switch (step) {
    case StepStartApache:
        if (Settings.ApacheEnabled) ShowTrayBusy(IDS_BUSY_START_APACHE);
        StartApache();
        break;
    case StepStopApache:
        ShowTrayBusy(IDS_BUSY_STOP_APACHE);
        StopApache();
        break;
    case StepStartMySQL:
        if (Settings.MySQLEnabled) ShowTrayBusy(IDS_BUSY_START_MYSQL);
        StartMySQL();
        break;
    case StepStopMySQL:
        ShowTrayBusy(IDS_BUSY_STOP_MYSQL);
        StopMySQL();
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
