// What a server's first output says when its start fails: the line that tells why, the TCP ports
// its lines name, and the notice that shows them. Pure: no <windows.h>.
#pragma once

#include <stddef.h>

#include "platform/text.h"

// How many bytes of a server's first output are kept; what comes after them is read and dropped,
// so that a server that writes much never waits on a full pipe.
constexpr size_t kStartOutputCapacity = 16 * 1024;
// The ports kept of all those the lines name.
constexpr size_t kMaxNamedPorts = 8;
// Units of a line that are looked at; a longer line is cut there.
constexpr size_t kOutputLineUnits = 1024;

// The encodings a server's output comes in.
enum class OutputEncoding {
    Utf8,  // valid UTF-8 (plain ASCII too): MySQL 8 and MariaDB write it
    Utf16Le,  // a byte-order mark FF FE, or zero bytes in most odd positions
    Ansi,  // anything else: the system's ANSI code page, which Apache writes (GBK on a Chinese system)
};

// The encoding of the bytes as a whole. A UTF-8 sequence cut at the end of a full capture
// (kStartOutputCapacity bytes) does not make them invalid: the bound may cut inside one.
OutputEncoding DetectOutputEncoding(const unsigned char* bytes, size_t count);

// Decodes count bytes of the ANSI code page codePage into out (room for capacity units, at least
// count; no NUL) and gives the units written, 0 when it cannot. The platform's conversion, handed
// in so that these rules stay pure.
using AnsiDecoder = size_t (*)(unsigned int codePage, const char* bytes, size_t count, wchar_t* out,
                               size_t capacity);

// What a failed start's output says.
struct StartOutput {
    // The line that tells the reason: the first one that reports an error (with "[ERROR]", "(OS ",
    // or the word "error" or "fatal", in a line not marked as a warning, a note or a system
    // message), else the first Apache message ("AH" and five digits), else the last line. Without
    // its leading and trailing blanks, control characters as spaces, cut to 259 units. Empty when
    // the output had no text.
    wchar_t TellingLine[kTextCapacity];
    // The ports every line names (FindPortsInLine), in order, each once.
    unsigned long Ports[kMaxNamedPorts];
    size_t PortCount;
};

// Reads the first output of a server (count bytes, in the encoding they say) into out. decode is
// used for the ANSI code page codePage; without one, such bytes are taken as Latin-1.
void ReadStartOutput(const unsigned char* bytes, size_t count, unsigned int codePage, AnsiDecoder decode,
                     StartOutput* out);

// The TCP ports a server's line names, added to ports (count of them there already, room for
// capacity) unless there already; gives the new count. A port is the number after the word
// "port" (any case, then blanks, ':', '=' or '#'), or after the ':' that ends an address such as
// 0.0.0.0:80, [::]:443, localhost:8080 or *:80. Neither a time (12:34:56, 2024-01-01T10:05:33Z)
// nor a system error code ("(OS 10048)") is an address; a number outside 1-65535 is no port.
size_t FindPortsInLine(const wchar_t* line, unsigned long* ports, size_t capacity, size_t count);

// The first port the line names, or 0.
unsigned long FindPortInLine(const wchar_t* line);

// The ports to look for a holder of after a failed start: those its lines named, else the
// server's usual ones (80 and 443 for Apache, 3306 for MySQL). Writes them into ports (room for
// kMaxPortsToCheck) and gives their count.
constexpr size_t kMaxPortsToCheck = kMaxNamedPorts;
size_t PortsToCheck(const StartOutput& output, bool apache, unsigned long* ports);

