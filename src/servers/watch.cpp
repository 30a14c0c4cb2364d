#include "servers/watch.h"

#include "app/runtime_state.h"
#include "platform/owners.h"
#include "servers/output_rules.h"

namespace {

// Waiting needs SYNCHRONIZE; the exit code and times need the query right.
constexpr DWORD kWatchAccess = SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION;
// Serials stay positive in the message's lParam.
constexpr long kSerialMask = 0x3FFFFFFF;

HWND gEventWindow = nullptr;
UINT gEventMessage = 0;
long gLastSerial = 0;
unsigned long gLastPipe = 0;
const DWORD kPipeBufferSize = 4096;
const DWORD kReaderStackSize = 64 * 1024;

// Set by a server's reader once its line is written, just before its last message: the thread
// itself may not have ended yet when the window handles that message, and no other follows.
volatile LONG gReaderDone[2] = {};

volatile LONG* ReaderDoneOf(const ServerWatch* watch) {
    return &gReaderDone[watch == &RuntimeState.MySQLWatch ? 1 : 0];
}

ServerWatch* WatchOf(int server) {
    return server == ServerMySQL ? &RuntimeState.MySQLWatch : &RuntimeState.ApacheWatch;
}

WPARAM ServerOf(const ServerWatch* watch) {
    return watch == &RuntimeState.MySQLWatch ? ServerMySQL : ServerApache;
}

// Runs on the wait's pool thread: only a post, which is safe from any thread. The watch's fields
// stay as they are until UnwatchServer, which waits for this callback to have finished.
VOID CALLBACK OnServerProcessEnded(PVOID context, BOOLEAN) {
    const ServerWatch* watch = static_cast<const ServerWatch*>(context);
    PostMessageW(gEventWindow, gEventMessage, ServerOf(watch), static_cast<LPARAM>(watch->Serial));
}

// 100 ns units between the process's creation and its end; 0 when the times cannot be read.
unsigned long long LifetimeOf(HANDLE process) {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
    ULARGE_INTEGER a, b;
    a.LowPart = created.dwLowDateTime;
    a.HighPart = created.dwHighDateTime;
    b.LowPart = exited.dwLowDateTime;
    b.HighPart = exited.dwHighDateTime;
    return b.QuadPart > a.QuadPart ? b.QuadPart - a.QuadPart : 0;
}

// For handles kept as null when they are not open.
void CloseIfOpen(HANDLE* handle) {
    if (*handle) CloseHandle(*handle);
    *handle = nullptr;
}

// The name of the program's next error pipe, \\.\pipe\zorbel-<pid>-<serial>: no other
// process's, and none of this one's earlier pipes. Gives 0 when it does not fit name.
int NextPipeName(wchar_t* name, size_t capacity) {
    wchar_t pid[11];
    wchar_t serial[11];
    gLastPipe++;
    return FormatUnsigned(pid, CountOf(pid), GetCurrentProcessId()) &&
           FormatUnsigned(serial, CountOf(serial), gLastPipe) &&
           CopyText(name, capacity, L"\\\\.\\pipe\\zorbel-") && AppendText(name, capacity, pid) &&
           AppendText(name, capacity, L"-") && AppendText(name, capacity, serial);
}

// The first bytes of a server's output, as many as are kept; the rest is read and dropped.
struct CapturedOutput {
    unsigned char Bytes[kStartOutputCapacity];
    size_t Count;
};

void Capture(CapturedOutput* output, const char* bytes, DWORD count) {
    for (DWORD i = 0; i < count && output->Count < kStartOutputCapacity; i++)
        output->Bytes[output->Count++] = static_cast<unsigned char>(bytes[i]);
}

static_assert(kWatchedPortCapacity == kMaxNamedPorts, "a watch keeps every port the output names");

struct ReaderStart {
    ServerWatch* Watch;
    HANDLE Pipe;
    WPARAM Server;
};

// The reader's whole life: overlapped reads of the pipe until the deadline, a stop, the end of
// the output, or the end of the process (then what the pipe still holds is read first). Writes
// what the output says into the watch, closes the pipe, and posts the server's message: when the
// process has ended (or ends a moment after its output), the window learns that its line is
// ready; a message about a process that still runs changes nothing.
DWORD WINAPI ReadFirstOutput(void* param) {
    ReaderStart start = *static_cast<ReaderStart*>(param);
    HeapFree(GetProcessHeap(), 0, param);
    ServerWatch* watch = start.Watch;
    CapturedOutput* captured =
        static_cast<CapturedOutput*>(HeapAlloc(GetProcessHeap(), 0, sizeof(CapturedOutput)));
    if (captured) captured->Count = 0;
    OVERLAPPED overlapped = {};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (captured && overlapped.hEvent) {
        char buffer[512];
        bool processEnded = false;
        for (;;) {
            ResetEvent(overlapped.hEvent);
            DWORD got = 0;
            if (!ReadFile(start.Pipe, buffer, sizeof(buffer), nullptr, &overlapped) &&
                GetLastError() != ERROR_IO_PENDING) {
                break;  // the output has ended: every writer closed its end
            }
            const DWORD now = GetTickCount();
            DWORD left = static_cast<LONG>(watch->ReaderDeadline - now) > 0 ? watch->ReaderDeadline - now : 0;
            // Once the process has ended, only what the pipe holds already is read.
            if (processEnded) left = 0;
            HANDLE handles[] = {overlapped.hEvent, watch->ReaderStop, watch->Process};
            const DWORD r = WaitForMultipleObjects(processEnded ? 1 : 3, handles, FALSE, left);
            if (r == WAIT_OBJECT_0) {
                if (!GetOverlappedResult(start.Pipe, &overlapped, &got, FALSE)) break;
                Capture(captured, buffer, got);
                continue;
            }
            if (r == WAIT_OBJECT_0 + 2) {
                processEnded = true;
                // The pending read completes at once if anything is left in the pipe.
                if (WaitForSingleObject(overlapped.hEvent, 0) == WAIT_OBJECT_0 &&
                    GetOverlappedResult(start.Pipe, &overlapped, &got, FALSE)) {
                    Capture(captured, buffer, got);
                    continue;
                }
            }
            // Deadline, stop, or nothing left after the end: the pending read is cancelled
            // and waited for, since it still writes into buffer and overlapped.
            CancelIo(start.Pipe);
            GetOverlappedResult(start.Pipe, &overlapped, &got, TRUE);
            break;
        }
        StartOutput* said = static_cast<StartOutput*>(HeapAlloc(GetProcessHeap(), 0, sizeof(StartOutput)));
        if (said) {
            ReadStartOutput(captured->Bytes, captured->Count, GetACP(), DecodeAnsiOutput, said);
            CopyText(watch->TellingLine, CountOf(watch->TellingLine), said->TellingLine);
            for (size_t i = 0; i < said->PortCount; i++) watch->NamedPorts[i] = said->Ports[i];
            watch->NamedPortCount = said->PortCount;
            HeapFree(GetProcessHeap(), 0, said);
        }
    }
    if (overlapped.hEvent) CloseHandle(overlapped.hEvent);
    if (captured) HeapFree(GetProcessHeap(), 0, captured);
    CloseHandle(start.Pipe);
    InterlockedExchange(ReaderDoneOf(watch), 1);
    // Always: the wait's own message may have come while this thread was still reading.
    PostMessageW(gEventWindow, gEventMessage, start.Server, static_cast<LPARAM>(watch->Serial));
    return 0;
}

// Ends the reader (if any) and waits for it: it stops at once, cancelling its read.
void EndReader(ServerWatch* watch) {
    if (watch->Reader) {
        SetEvent(watch->ReaderStop);
        WaitForSingleObject(watch->Reader, INFINITE);
    }
    CloseIfOpen(&watch->Reader);
    CloseIfOpen(&watch->ReaderStop);
}

}  // namespace

int OpenErrorPipe(ErrorPipe* pipe, STARTUPINFOW* startup) {
    SECURITY_ATTRIBUTES inheritable = {sizeof(inheritable), nullptr, TRUE};
    wchar_t name[64];
    if (!NextPipeName(name, CountOf(name))) return 0;
    // A named pipe, since an anonymous one cannot be read with a time limit. One instance, the
    // first of its name, local only: nobody else can take the place of either end.
    // Byte mode (PIPE_TYPE_BYTE and PIPE_READMODE_BYTE are 0).
    // Held by their owners until the last has been made: a failure closes those made before it.
    AutoFileHandle read(CreateNamedPipeW(name, PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                         PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, kPipeBufferSize, kPipeBufferSize,
                                         0, nullptr));
    if (!read.IsValid()) return 0;
    AutoFileHandle write(
        CreateFileW(name, GENERIC_WRITE, 0, &inheritable, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!write.IsValid()) return 0;
    AutoFileHandle null(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    &inheritable, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!null.IsValid()) return 0;
    pipe->Null = null.Release();
    pipe->Write = write.Release();
    pipe->Read = read.Release();
    startup->dwFlags |= STARTF_USESTDHANDLES;
    startup->hStdInput = pipe->Null;
    startup->hStdOutput = pipe->Null;
    startup->hStdError = pipe->Write;
    return 1;
}

void CloseErrorPipe(ErrorPipe* pipe) {
    CloseIfOpen(&pipe->Write);
    CloseIfOpen(&pipe->Null);
    CloseIfOpen(&pipe->Read);
}

void ReadErrorPipe(int server, ErrorPipe* pipe) {
    // Only the child holds its ends now: the output ends when it (and what it started) ends.
    CloseIfOpen(&pipe->Write);
    CloseIfOpen(&pipe->Null);
    if (!pipe->Read) return;
    ServerWatch* watch = WatchOf(server);
    ReaderStart* start = static_cast<ReaderStart*>(HeapAlloc(GetProcessHeap(), 0, sizeof(ReaderStart)));
    if (watch->Process && start) {
        start->Watch = watch;
        start->Pipe = pipe->Read;
        start->Server = ServerOf(watch);
        watch->TellingLine[0] = 0;
        watch->NamedPortCount = 0;
        watch->ReaderDeadline = GetTickCount() + kStartWindowMs;
        watch->ReaderStop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        InterlockedExchange(ReaderDoneOf(watch), 0);
        if (watch->ReaderStop) {
            watch->Reader = CreateThread(nullptr, kReaderStackSize, ReadFirstOutput, start,
                                         STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
        }
        if (watch->Reader) {
            pipe->Read = nullptr;  // the reader's now, and start with it
            return;
        }
        CloseIfOpen(&watch->ReaderStop);
    }
    if (start) HeapFree(GetProcessHeap(), 0, start);
    CloseIfOpen(&pipe->Read);
}

void SetServerEventWindow(HWND window, UINT message) {
    gEventWindow = window;
    gEventMessage = message;
}

void WatchServer(int server, DWORD processId, int launched) {
    UnwatchServer(server);
    if (!gEventWindow || processId == 0) return;
    HANDLE process = OpenProcess(kWatchAccess, FALSE, processId);
    if (!process) return;
    gLastSerial = (gLastSerial + 1) & kSerialMask;
    if (gLastSerial == 0) gLastSerial = 1;  // 0 is never a watch's serial
    ServerWatch* watch = WatchOf(server);
    watch->Process = process;
    watch->Serial = gLastSerial;
    watch->Launched = launched ? 1 : 0;
    // In the wait thread itself: the callback only posts, so no worker is needed for it.
    if (!RegisterWaitForSingleObject(&watch->Wait, process, OnServerProcessEnded, watch, INFINITE,
                                     WT_EXECUTEONLYONCE | WT_EXECUTEINWAITTHREAD)) {
        watch->Wait = nullptr;
        UnwatchServer(server);
    }
}

void UnwatchServer(int server) {
    ServerWatch* watch = WatchOf(server);
    EndReader(watch);
    // INVALID_HANDLE_VALUE: returns only once a callback under way has finished (it only posts),
    // so that the process handle is never closed under it.
    if (watch->Wait) UnregisterWaitEx(watch->Wait, INVALID_HANDLE_VALUE);
    if (watch->Process) CloseHandle(watch->Process);
    ServerWatch empty = {};
    *watch = empty;
}

void UnwatchServers() {
    UnwatchServer(ServerApache);
    UnwatchServer(ServerMySQL);
}

size_t DecodeAnsiOutput(unsigned int codePage, const char* bytes, size_t count, wchar_t* out,
                        size_t capacity) {
    if (count == 0 || count > 0x7FFFFFFF || capacity > 0x7FFFFFFF) return 0;
    const int units =
        MultiByteToWideChar(codePage, 0, bytes, static_cast<int>(count), out, static_cast<int>(capacity));
    return units > 0 ? static_cast<size_t>(units) : 0;
}

int CollectServerEnd(int server, long serial, ServerEnd* end) {
    ServerWatch* watch = WatchOf(server);
    if (!watch->Process || watch->Serial != serial) return 0;
    if (WaitForSingleObject(watch->Process, 0) != WAIT_OBJECT_0) return 0;
    // The reader has still to read what the pipe holds; its own message follows.
    if (watch->Reader && InterlockedCompareExchange(ReaderDoneOf(watch), 0, 0) == 0) return 0;
    DWORD code = 0;
    GetExitCodeProcess(watch->Process, &code);
    const unsigned long long lifetime = LifetimeOf(watch->Process);
    end->ExitCode = code;
    end->DuringStart = watch->Launched && lifetime < 10000ull * kStartWindowMs ? 1 : 0;
    end->Output.TellingLine[0] = 0;
    end->Output.PortCount = 0;
    if (end->DuringStart) {
        CopyText(end->Output.TellingLine, CountOf(end->Output.TellingLine), watch->TellingLine);
        for (size_t i = 0; i < watch->NamedPortCount; i++) end->Output.Ports[i] = watch->NamedPorts[i];
        end->Output.PortCount = watch->NamedPortCount;
    }
    UnwatchServer(server);
    return 1;
}
