// The floor of the ready benchmark: a program that only launches a server and waits until it
// serves, with the same 100 ms look as Zorbel's (a timer-queue timer that opens the event by name
// and reads the listener table), and then writes the system time of that moment (100 ns units)
// into a file, and ends the server through its event.
// Arguments: <server exe> <port> <output file> (Apache-like: the event is "ap<pid>_shutdown").
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <stdio.h>
#include <stdlib.h>

namespace {

const DWORD kLookMs = 100;
const DWORD kGiveUpMs = 60000;

wchar_t gEventName[64];
unsigned long gPort = 0;
HANDLE gReady = nullptr;
volatile LONG gDone = 0;
ULONGLONG gReadyAt = 0;

bool Listened(unsigned long port) {
    DWORD size = 0;
    GetExtendedTcpTable(nullptr, &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_LISTENER, 0);
    for (int attempt = 0; attempt < 4 && size; attempt++) {
        MIB_TCPTABLE_OWNER_PID* table = static_cast<MIB_TCPTABLE_OWNER_PID*>(HeapAlloc(GetProcessHeap(), 0, size));
        if (!table) return false;
        const DWORD r = GetExtendedTcpTable(table, &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_LISTENER, 0);
        bool found = false;
        if (r == NO_ERROR) {
            for (DWORD i = 0; i < table->dwNumEntries && !found; i++)
                found = ntohs(static_cast<u_short>(table->table[i].dwLocalPort)) == port;
        }
        HeapFree(GetProcessHeap(), 0, table);
        if (r == NO_ERROR) return found;
    }
    return false;
}

VOID CALLBACK Look(PVOID, BOOLEAN) {
    if (gDone) return;
    HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, gEventName);
    if (!event) return;
    CloseHandle(event);
    if (!Listened(gPort)) return;
    if (InterlockedExchange(&gDone, 1) != 0) return;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    gReadyAt = (static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    SetEvent(gReady);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 4) return 2;
    gPort = wcstoul(argv[2], nullptr, 10);
    gReady = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    wchar_t commandLine[1024];
    _snwprintf(commandLine, 1023, L"\"%ls\"", argv[1]);
    commandLine[1023] = 0;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION launched = {};
    if (!CreateProcessW(nullptr, commandLine, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                        &launched))
        return 3;
    _snwprintf(gEventName, 63, L"ap%lu_shutdown", launched.dwProcessId);
    HANDLE timer = nullptr;
    CreateTimerQueueTimer(&timer, nullptr, Look, nullptr, kLookMs, kLookMs, WT_EXECUTEDEFAULT);
    const bool ready = WaitForSingleObject(gReady, kGiveUpMs) == WAIT_OBJECT_0;
    DeleteTimerQueueTimer(nullptr, timer, INVALID_HANDLE_VALUE);
    if (ready) {
        FILE* out = _wfopen(argv[3], L"w");
        if (out) {
            fprintf(out, "%llu\n", gReadyAt);
            fclose(out);
        }
    }
    HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, gEventName);
    if (event) {
        SetEvent(event);
        CloseHandle(event);
    }
    if (WaitForSingleObject(launched.hProcess, 10000) != WAIT_OBJECT_0) TerminateProcess(launched.hProcess, 1);
    return ready ? 0 : 1;
}
