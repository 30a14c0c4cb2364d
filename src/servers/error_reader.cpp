#include "servers/error_reader.h"

#include "platform/failure.h"
#include "platform/owners.h"
#include "platform/text.h"
#include "servers/watch.h"

namespace {

const DWORD kPipeBufferSize = 4096;
const DWORD kReaderStackSize = 64 * 1024;
LONG volatile gLastPipe = 0;

// For handles kept as null when they are not open.
void CloseIfOpen(HANDLE* handle) {
    if (*handle) CloseHandle(*handle);
    *handle = nullptr;
}

// The name of the program's next error pipe, \\.\pipe\zorbel-<pid>-<serial>: no other
// process's, and none of this one's earlier pipes. Gives false when it does not fit name.
bool NextPipeName(wchar_t* name, size_t capacity) {
    wchar_t pid[11];
    wchar_t serial[11];
    const unsigned long number = static_cast<unsigned long>(InterlockedIncrement(&gLastPipe));
    return FormatUnsigned(pid, CountOf(pid), GetCurrentProcessId()) &&
           FormatUnsigned(serial, CountOf(serial), number) && CopyText(name, capacity, L"\\\\.\\pipe\\zorbel-") &&
           AppendText(name, capacity, pid) && AppendText(name, capacity, L"-") && AppendText(name, capacity, serial);
}

}  // namespace

bool OpenErrorPipe(ErrorPipe* pipe, STARTUPINFOW* startup) {
    SECURITY_ATTRIBUTES inheritable = {sizeof(inheritable), nullptr, TRUE};
    wchar_t name[64];
    if (!NextPipeName(name, CountOf(name))) return false;
    // A named pipe, since an anonymous one cannot be read with a time limit. One instance, the
    // first of its name, local only: nobody else can take the place of either end.
    // Byte mode (PIPE_TYPE_BYTE and PIPE_READMODE_BYTE are 0).
    // Held by their owners until the last has been made: a failure closes those made before it.
    AutoFileHandle read(CreateNamedPipeW(name, PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                         PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, kPipeBufferSize, kPipeBufferSize,
                                         0, nullptr));
    if (!read.IsValid()) return false;
    AutoFileHandle write(
        CreateFileW(name, GENERIC_WRITE, 0, &inheritable, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!write.IsValid()) return false;
    AutoFileHandle null(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    &inheritable, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!null.IsValid()) return false;
    pipe->Null = null.Release();
    pipe->Write = write.Release();
    pipe->Read = read.Release();
    startup->dwFlags |= STARTF_USESTDHANDLES;
    startup->hStdInput = pipe->Null;
    startup->hStdOutput = pipe->Null;
    startup->hStdError = pipe->Write;
    return true;
}

void CloseErrorPipe(ErrorPipe* pipe) {
    CloseIfOpen(&pipe->Write);
    CloseIfOpen(&pipe->Null);
    CloseIfOpen(&pipe->Read);
}

void CloseChildEnds(ErrorPipe* pipe) {
    CloseIfOpen(&pipe->Write);
    CloseIfOpen(&pipe->Null);
}

unsigned long ErrorReader::Start(HANDLE* readEnd, HANDLE process, WPARAM server, long serial) {
    Stop();
    HANDLE pipe = *readEnd;
    *readEnd = nullptr;
    if (!pipe) return NO_ERROR;
    if (!process || serial == 0) {
        CloseHandle(pipe);
        return process ? NO_ERROR : ERROR_INVALID_HANDLE;
    }
    pipe_.Reset(pipe);
    process_ = process;
    server_ = server;
    serial_ = serial;
    length_ = 0;
    done_ = 0;
    deadline_ = GetTickCount() + kStartWindowMs;
    DWORD failure = NO_ERROR;
    // The heap sets no error when it has no room.
    bytes_.Reset(AllocateFromHeap<char>(kStartOutputCapacity));
    if (!bytes_.IsValid()) failure = ERROR_NOT_ENOUGH_MEMORY;
    if (failure == NO_ERROR) {
        stop_.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        if (!stop_.IsValid()) failure = LastFailure();
    }
    if (failure == NO_ERROR) {
        thread_.Reset(CreateThread(nullptr, kReaderStackSize, Run, this, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
        if (!thread_.IsValid()) failure = LastFailure();
    }
    if (failure != NO_ERROR) Stop();
    return failure;
}

void ErrorReader::Stop() {
    if (thread_.IsValid()) {
        SetEvent(stop_.Get());
        WaitForSingleObject(thread_.Get(), INFINITE);
    }
    thread_.Reset();
    stop_.Reset();
    pipe_.Reset();  // the thread has closed it, unless it never ran
    process_ = nullptr;
    length_ = 0;
    bytes_.Reset();
}

bool ErrorReader::Finished() const {
    // Not the thread's end: its event may be handled before the thread has ended.
    return !thread_.IsValid() || InterlockedCompareExchange(&done_, 0, 0) != 0;
}

size_t ErrorReader::CopyBytes(char* out, size_t capacity) const {
    if (!Finished() || !bytes_.IsValid()) return 0;
    const size_t n = length_ < capacity ? length_ : capacity;
    CopyMemory(out, bytes_.Get(), n);
    return n;
}

DWORD WINAPI ErrorReader::Run(void* self) {
    ErrorReader* reader = static_cast<ErrorReader*>(self);
    reader->Read();
    reader->pipe_.Reset();
    InterlockedExchange(&reader->done_, 1);
    // Always: the wait's own message may have come while this thread was still reading.
    PostServerEvent(reader->server_, reader->serial_);
    return 0;
}

// Overlapped reads of the pipe until the deadline, a stop, the end of the output, or the end of
// the process (then what the pipe still holds is read first).
void ErrorReader::Read() {
    AutoHandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!done.IsValid()) return;
    OVERLAPPED overlapped = {};
    overlapped.hEvent = done.Get();
    char buffer[512];
    bool processEnded = false;
    for (;;) {
        ResetEvent(overlapped.hEvent);
        DWORD got = 0;
        if (!ReadFile(pipe_.Get(), buffer, sizeof(buffer), nullptr, &overlapped) && GetLastError() != ERROR_IO_PENDING) {
            return;  // the output has ended: every writer closed its end
        }
        const DWORD now = GetTickCount();
        DWORD left = static_cast<LONG>(deadline_ - now) > 0 ? deadline_ - now : 0;
        // Once the process has ended, only what the pipe holds already is read.
        if (processEnded) left = 0;
        HANDLE handles[] = {overlapped.hEvent, stop_.Get(), process_};
        const DWORD r = WaitForMultipleObjects(processEnded ? 1 : 3, handles, FALSE, left);
        bool more = false;
        if (r == WAIT_OBJECT_0) {
            more = GetOverlappedResult(pipe_.Get(), &overlapped, &got, FALSE) != FALSE;
        } else if (r == WAIT_OBJECT_0 + 2) {
            processEnded = true;
            // The pending read completes at once if anything is left in the pipe.
            more = WaitForSingleObject(overlapped.hEvent, 0) == WAIT_OBJECT_0 &&
                   GetOverlappedResult(pipe_.Get(), &overlapped, &got, FALSE);
            if (!more) {
                CancelIo(pipe_.Get());
                GetOverlappedResult(pipe_.Get(), &overlapped, &got, TRUE);
                return;
            }
        } else {
            // Deadline or stop: the pending read is cancelled and waited for, since it still
            // writes into buffer and overlapped.
            CancelIo(pipe_.Get());
            GetOverlappedResult(pipe_.Get(), &overlapped, &got, TRUE);
            return;
        }
        if (!more) return;
        const size_t room = kStartOutputCapacity - length_;
        const size_t kept = got < room ? got : room;
        CopyMemory(bytes_.Get() + length_, buffer, kept);
        length_ += kept;
    }
}
