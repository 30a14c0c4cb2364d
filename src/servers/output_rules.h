// What a server's first output says: its last line, and the TCP port that line names. Pure: no
// <windows.h>.
#pragma once

#include <stddef.h>

// Capacity of a kept line in bytes, and of the line's text in units (the NUL included).
constexpr size_t kOutputLineCapacity = 260;

// The bytes of the output fed so far, as far as the last line goes: the line being written and
// the last one that was ended by a line feed. A line longer than the capacity keeps its start.
struct OutputTail {
    char Current[kOutputLineCapacity];
    size_t CurrentLength;
    char Last[kOutputLineCapacity];
    size_t LastLength;
};

// Adds n bytes of output. Zero bytes are dropped. A line of nothing but blanks and carriage
// returns does not replace the last one.
void FeedOutput(OutputTail* tail, const char* bytes, size_t n);

// The last line with text: the unfinished one when it holds any, else the last ended one; its
// bytes widened as Latin-1, without its leading and trailing blanks and carriage returns, cut to
// capacity - 1 units. Empty when the output had no text.
void LastOutputLine(const OutputTail* tail, wchar_t* out, size_t capacity);

// The TCP port a server's message names, or 0: the number after the word "port" (any case, then
// blanks, ':', '=' or '#'), or after the ':' that ends an address such as 0.0.0.0:80, [::]:443,
// localhost:8080 or *:80 (a time such as 12:34:56 is no address). The first one in the line
// counts; a number outside 1-65535 is none.
unsigned long FindPortInLine(const wchar_t* line);

// The ports to look for a holder of, after a failed start whose last line is line: the port the
// line names, else the server's usual ones (80 and 443 for Apache, 3306 for MySQL). Writes them
// into ports (room for kMaxPortsToCheck) and gives their count.
constexpr size_t kMaxPortsToCheck = 2;
size_t PortsToCheck(const wchar_t* line, int apache, unsigned long* ports);

// The line that tells why a server failed, from bytes it wrote (its error log since its launch):
// for now the last line with text, as LastOutputLine gives it from those bytes.
void TellingLine(const char* bytes, size_t count, wchar_t* out, size_t capacity);
