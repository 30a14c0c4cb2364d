#include "shell/remote/remote_status.h"

#include "bundle/layout.h"
#include "platform/module.h"
#include "platform/owners.h"
#include "platform/text.h"
#include "platform/texts.h"
#include "processes/process_scan.h"
#include "resource.h"
#include "shell/notices/notice_rules.h"
#include "servers/server.h"
#include "shell/remote/remote_rules.h"
#include "shell/tray/tray_rules.h"

const wchar_t* ServerName(ServerId id) {
    return id == ServerId::MySQL ? L"MySQL" : L"Apache";
}

unsigned long RunningServerProcess(const SettingsRecord& settings, ServerId id) {
    const Server& server = ServerOf(id);
    if (server.IsRunning()) return server.ProcessId();
    return IsConfigured(settings, id) ? FindServerRoot(ConfiguredPath(settings, id)) : 0;
}

void AppendStringLine(unsigned int stringId, const wchar_t* argument, wchar_t* out, size_t capacity) {
    wchar_t format[kShortTextCapacity] = {};
    LoadText(stringId, format, CountOf(format));
    const wchar_t* arguments[] = {argument};
    wchar_t line[kShortTextCapacity];
    ComposeText(line, CountOf(line), format, arguments, 1);
    AppendRemoteLine(out, capacity, line);
}

void AppendServerText(unsigned int stringId, ServerId id, wchar_t* out, size_t capacity) {
    AppendStringLine(stringId, ServerName(id), out, capacity);
}

void AppendNoAnswer(unsigned long code, wchar_t* out, size_t capacity) {
    wchar_t number[12];
    FormatUnsigned(number, CountOf(number), code);
    AppendStringLine(IDS_REMOTE_NO_ANSWER, number, out, capacity);
}

void ComposeServerLine(const SettingsRecord& settings, ServerId id, wchar_t* lines, size_t capacity) {
    lines[0] = 0;
    if (!IsConfigured(settings, id)) {
        AppendServerText(IDS_REMOTE_NOT_SET, id, lines, capacity);
        return;
    }
    const unsigned long pid = RunningServerProcess(settings, id);
    if (pid == 0) {
        AppendServerText(IDS_REMOTE_STOPPED, id, lines, capacity);
        return;
    }
    // The ports its configuration listens on; large, so off the stack.
    wchar_t ports[64] = {};
    const AutoHeapMemory<ServerFiles> files(AllocateFromHeap<ServerFiles>(1));
    if (files.IsValid()) {
        ReadServerFiles(settings, id, files.Get());
        unsigned long numbers[kMaxListens];
        for (size_t i = 0; i < files.Get()->ListenCount; i++) numbers[i] = files.Get()->Listens[i].Port;
        FormatPortList(ports, CountOf(ports), numbers, files.Get()->ListenCount);
    }
    wchar_t format[kShortTextCapacity] = {};
    LoadText(ports[0] ? IDS_REMOTE_RUNNING_PORTS : IDS_REMOTE_RUNNING, format, CountOf(format));
    wchar_t number[12];
    FormatUnsigned(number, CountOf(number), pid);
    const wchar_t* arguments[] = {ServerName(id), number, ports};
    wchar_t composed[kShortTextCapacity];
    ComposeText(composed, CountOf(composed), format, arguments, CountOf(arguments));
    AppendRemoteLine(lines, capacity, composed);
}

int ComposeStatus(const SettingsRecord& settings, uint32_t servers, wchar_t* out, size_t capacity) {
    size_t configured = 0, running = 0;
    const ServerId ids[] = {ServerId::Apache, ServerId::MySQL};
    for (ServerId id : ids) {
        const uint32_t bit = id == ServerId::Apache ? kRemoteApache : kRemoteMySQL;
        if (!(servers & bit)) continue;
        // Both asked: the one not configured is left out; asked by name, it says so.
        if (!IsConfigured(settings, id) && servers == kRemoteBoth) continue;
        wchar_t line[kShortTextCapacity];
        ComposeServerLine(settings, id, line, CountOf(line));
        AppendText(out, capacity, line);
        if (!IsConfigured(settings, id)) continue;
        configured++;
        if (RunningServerProcess(settings, id) != 0) running++;
    }
    return StatusExitCode(configured, running);
}

int ComposeStopResult(const SettingsRecord& settings, uint32_t servers, wchar_t* out, size_t capacity) {
    const RunningServers running = ScanRunningServers(settings);
    bool failed = false;
    const ServerId ids[] = {ServerId::Apache, ServerId::MySQL};
    for (ServerId id : ids) {
        if (!(servers & (id == ServerId::Apache ? kRemoteApache : kRemoteMySQL)) || !IsConfigured(settings, id)) continue;
        if (id == ServerId::Apache ? running.Apache : running.MySQL) {
            AppendServerText(IDS_REMOTE_STILL_RUNNING, id, out, capacity);
            failed = true;
        }
    }
    if (failed) return kRemoteFailed;
    ComposeStatus(settings, servers, out, capacity);
    return kRemoteHolds;
}
