// Watching the servers' processes without polling: a one-shot wait per server on a handle of its
// process, whose pool-thread callback only posts a message to the program's window. The window's
// thread then asks here what happened. What it shows is up to the caller.
#pragma once

#include "platform/text.h"
#include "platform/win.h"
#include "servers/output_rules.h"

enum ServerId { ServerApache = 0, ServerMySQL = 1 };

// An end that nobody asked for, as CollectServerEnd reports it.
struct ServerEnd {
    unsigned long ExitCode;
    int DuringStart;  // 1: it had been started by the program less than kStartWindowMs before
    // What it wrote on standard error in that time: the line that tells why, and the ports its
    // lines name. Empty unless DuringStart.
    StartOutput Output;
};

// The standard handles of a launch whose standard error is read: input and output from the NUL
// device, standard error into a pipe. All null when none could be made.
struct ErrorPipe {
    HANDLE Null;  // inheritable, the child's input and output
    HANDLE Write;  // inheritable, the child's standard error
    HANDLE Read;  // the program's end, overlapped
};

// How long after its launch a server's end counts as a failed start.
constexpr unsigned long kStartWindowMs = 10000;

// Where the callbacks post: message with wParam the ServerId and lParam the watch's serial.
// Until it is set (a null window), no server is watched.
void SetServerEventWindow(HWND window, UINT message);

// Watches the process with this id as the server's (ending any earlier watch of that server).
// launched says whether the program has just started it. Nothing happens when the process cannot
// be opened or the wait cannot be registered.
void WatchServer(int server, DWORD processId, int launched);

// Makes the pipe and sets startup to hand the child its ends (STARTF_USESTDHANDLES). Gives 0,
// leaving startup as it was, when the pipe cannot be made: the launch then goes on without it.
int OpenErrorPipe(ErrorPipe* pipe, STARTUPINFOW* startup);
// When CreateProcessW failed: closes every end.
void CloseErrorPipe(ErrorPipe* pipe);
// After CreateProcessW: closes the program's copies of the child's ends, and hands the read end
// to a thread that keeps the first kStartOutputCapacity bytes of the first kStartWindowMs of
// output and reads them (ReadStartOutput, in the system's ANSI code page) for the server's
// current watch (or closes it, when the server is not watched). pipe is all null afterwards.
void ReadErrorPipe(int server, ErrorPipe* pipe);

// The system's conversion from an ANSI code page, as ReadStartOutput asks for it.
size_t DecodeAnsiOutput(unsigned int codePage, const char* bytes, size_t count, wchar_t* out,
                        size_t capacity);

// Ends the server's watch, so that no message of it arrives any more: before a stop that the
// program asks for, and at exit. A message already posted is stale from now on.
void UnwatchServer(int server);
void UnwatchServers();

// For the message of (server, serial): when that watch is current and its process has ended,
// fills end, ends the watch and gives 1. Gives 0, touching nothing, for a stale message or a
// process that still runs.
int CollectServerEnd(int server, long serial, ServerEnd* end);
