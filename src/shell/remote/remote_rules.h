// The remote control's decisions: the words of a script's command line, the records that pass
// through the channel, its name, and the lines a caller prints. Pure: no <windows.h>.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum RemoteVerb : uint32_t {
    RemoteNone = 0,  // no words at all: a plain start of the tray
    RemoteStart = 1,
    RemoteStop = 2,
    RemoteRestart = 3,
    RemoteStatus = 4,
    RemoteExit = 5,
};

// Which servers a command is for: a set of these bits.
constexpr uint32_t kRemoteApache = 1;
constexpr uint32_t kRemoteMySQL = 2;
constexpr uint32_t kRemoteBoth = kRemoteApache | kRemoteMySQL;

struct RemoteArguments {
    uint32_t Verb;  // a RemoteVerb
    uint32_t Servers;  // kRemoteApache, kRemoteMySQL or both
    bool NoWait;
};

// Reads the words after the program's name: COMMAND [SERVER] [--no-wait], the command first, the
// other two in either order, each word in any letter case (A-Z folded) and optionally with one
// leading "/" or "--". Gives true with out filled (no words: RemoteNone); false on anything else
// (an unknown or repeated word, a null word), with out untouched.
bool ParseRemoteArguments(const wchar_t* const* words, size_t count, RemoteArguments* out);

// The exit codes of a caller.
constexpr int kRemoteHolds = 0;  // what was asked now holds; status: every server asked runs
constexpr int kRemoteFailed = 1;  // it does not; the reason is printed
constexpr int kRemoteUsage = 2;  // the words could not be read: the usage text, nothing changed
constexpr int kRemoteNotAllRunning = 3;  // status: some server asked does not run

// The records of the channel. Each message is one record; a reader takes exactly sizeof of its
// record and rejects every other size, version or text without its NUL, so nothing can overflow
// or be taken for another record.
constexpr uint32_t kRemoteVersion = 1;
constexpr size_t kRemoteTextCapacity = 512;

struct RemoteRequest {
    uint32_t Size;  // sizeof(RemoteRequest)
    uint32_t Version;  // kRemoteVersion
    uint32_t Verb;
    uint32_t Servers;
    uint32_t NoWait;  // 0 or 1
};

struct RemoteAnswer {
    uint32_t Size;  // sizeof(RemoteAnswer)
    uint32_t Version;
    uint32_t ExitCode;  // one of the caller's exit codes
    wchar_t Text[kRemoteTextCapacity];  // the lines to print, each ended by a line feed
};

// Whether bytes read into a record make a valid one of its kind.
bool IsValidRemoteRequest(const RemoteRequest& request, size_t bytes);
bool IsValidRemoteAnswer(const RemoteAnswer& answer, size_t bytes);

// The channel's name for this session and user (the user's SID as text):
// "\\.\pipe\ZORBL_Remote_<session>_<sid>". Gives 1 when it fit, else 0 with name empty.
int ComposeRemotePipeName(wchar_t* name, size_t capacity, unsigned long sessionId, const wchar_t* sid);

// The ports as "80, 443" in their order, each once. Cut to capacity - 1 units at a whole port.
void FormatPortList(wchar_t* out, size_t capacity, const unsigned long* ports, size_t count);

// The part of a notice's text (possibly joined to the notice before it) that is about the
// server named name: from the last line that begins with name to the end, its line feeds
// replaced by single spaces, cut to capacity - 1. Empty when no line begins with name.
void NoticeLineOf(wchar_t* out, size_t capacity, const wchar_t* notice, const wchar_t* name);

// text on one line: each run of line feeds (and carriage returns) becomes one space, cut to
// capacity - 1.
void FlattenLines(wchar_t* out, size_t capacity, const wchar_t* text);

// Appends line and a line feed to lines (capacity units), cut to capacity - 1.
void AppendRemoteLine(wchar_t* lines, size_t capacity, const wchar_t* line);

// The status command's exit code for how many of the servers asked for are configured and how
// many of those run: 0 when at least one is and all of them run, else 3.
int StatusExitCode(size_t configured, size_t running);
