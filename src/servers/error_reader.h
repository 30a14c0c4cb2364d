// A launched server's standard error: the pipe it writes into, and a reader thread that keeps the
// raw bytes of its first seconds, so that the notice of a failed start can say why.
#pragma once

#include <stddef.h>

#include "output/ansi_output.h"
#include "output/output_rules.h"
#include "platform/owners.h"
#include "platform/win.h"

// How long after its launch a server's end counts as a failed start, and its output is read. Of
// that output the first kStartOutputCapacity bytes (output/output_rules.h) are kept; the rest is
// read and dropped.
constexpr unsigned long kStartWindowMs = 10000;

// The standard handles of a launch whose standard error is read: input and output from the NUL
// device, standard error into a pipe. All null when none could be made.
struct ErrorPipe {
    HANDLE Null;  // inheritable, the child's input and output
    HANDLE Write;  // inheritable, the child's standard error
    HANDLE Read;  // the program's end, overlapped
};

// Makes the pipe and sets startup to hand the child its ends (STARTF_USESTDHANDLES). Gives false,
// leaving startup as it was, when the pipe cannot be made: the launch then goes on without it.
bool OpenErrorPipe(ErrorPipe* pipe, STARTUPINFOW* startup);
// Closes every end that is still open (when CreateProcessW failed, every one).
void CloseErrorPipe(ErrorPipe* pipe);
// After CreateProcessW: closes the program's copies of the child's ends, so that the output ends
// when the child (and what it started) ends.
void CloseChildEnds(ErrorPipe* pipe);

// The reader of one launch. Its owner (the server) starts, stops and reads it under its own lock;
// the reader's thread writes the bytes and nothing else, and they are read only once it has
// ended.
class ErrorReader {
public:
    ErrorReader() = default;
    ~ErrorReader() { Stop(); }
    ErrorReader(const ErrorReader&) = delete;
    ErrorReader& operator=(const ErrorReader&) = delete;

    // Takes the read end (*readEnd is null afterwards, whatever happens) and reads it on a thread
    // of its own until kStartWindowMs have passed, Stop, the end of the output, or the end of
    // process (then what the pipe still holds is read first). process stays open until Stop.
    // When the thread ends it posts the server's event for serial: the window learns that the
    // bytes are there. Gives 0 when the thread reads, or when there is nothing to read (no read
    // end: the launch went without a pipe) or nobody to tell (serial 0: no watch, since no window
    // is set); else the Windows error code of the step that failed (no thread reads).
    unsigned long Start(HANDLE* readEnd, HANDLE process, WPARAM server, long serial);
    // Ends the thread (at once: its read is cancelled), waits for it and forgets the bytes.
    void Stop();
    // Whether no thread reads any more (none was started, or it has read all it will and is
    // about to post its event).
    bool Finished() const;
    // Copies the bytes kept (once Finished) into out; gives how many.
    size_t CopyBytes(char* out, size_t capacity) const;

private:
    static DWORD WINAPI Run(void* self);
    void Read();

    AutoHandle thread_;
    AutoHandle stop_;  // manual-reset: set to end the reading early
    AutoFileHandle pipe_;  // the read end; closed by the thread when it ends
    HANDLE process_ = nullptr;  // the owner's (not this one's): it stays open until Stop
    WPARAM server_ = 0;
    long serial_ = 0;
    DWORD deadline_ = 0;  // GetTickCount() value at which the reading ends
    size_t length_ = 0;
    mutable LONG volatile done_ = 0;  // set by the thread (a full barrier) once its bytes are all written
    AutoHeapMemory<char> bytes_;  // kStartOutputCapacity bytes while a launch is read
};
