// The texts of every notice and box: one formatter for the string table's formats and what the
// notices and the error box build with it. Pure: no <windows.h>.
#pragma once

#include <stddef.h>

#include "servers/readiness_rules.h"

// What a notice's text can hold, the NUL included: NOTIFYICONDATAW's szInfo.
constexpr size_t kNoticeCapacity = 256;
// Capacity of the error box's text: 599 characters and the NUL.
constexpr size_t kErrorTextCapacity = 600;

// Writes format into out, cut to capacity - 1 characters, with each "%s" replaced by the next of
// the count arguments (by nothing once they are used up) and "%%" by "%". Null arguments count
// as empty. Every format of the string table goes through it.
void ComposeText(wchar_t* out, size_t capacity, const wchar_t* format, const wchar_t* const* arguments,
                 size_t count);

// The error box's text: message, "\n\n" and "CODE: <code as signed decimal> - <systemText>", cut
// to capacity - 1 characters. A null systemText counts as empty.
void ComposeErrorText(wchar_t* out, size_t capacity, const wchar_t* message, unsigned long code,
                      const wchar_t* systemText);

// A process exit code as users look it up: decimal up to 65535, else "0x" and eight upper-case
// hex digits (0xC0000005). Cut to capacity - 1 characters.
void FormatExitCode(wchar_t* out, size_t capacity, unsigned long code);

// The text of a notice that joins the one still on screen: shown, a line feed and added, cut to
// capacity - 1 characters; when that would cut added, only the first line of shown comes before
// it (the headline that names the server), and added is cut only when it is too long by itself.
void JoinNoticeTexts(wchar_t* out, size_t capacity, const wchar_t* shown, const wchar_t* added);

// The notice of a failed start in out (capacity units, the NUL included): head, then the telling
// line and the holder line, each on a line of its own when not empty. The head and the holder
// line are kept whole; the telling line is cut to the room left, ending in "…" (and left out
// when too little is left to say anything). Only when the head and the holder line alone do not
// fit is the holder line cut. No surrogate pair is ever split.
void ComposeFailedStartNotice(wchar_t* out, size_t capacity, const wchar_t* head, const wchar_t* line,
                              const wchar_t* holder);

// The notice of a server not ready a while after its launch: format holds three "%s" (the
// server's name, the seconds, the reason); the reason is portFormat with the port ("端口 %s
// 无人监听") for PortNotListened, noEvent for NoEvent. Cut to capacity - 1 characters; empty for
// a server that is ready.
void ComposeNotReadyNotice(wchar_t* out, size_t capacity, const wchar_t* format, const wchar_t* serverName,
                           unsigned long seconds, const Readiness& readiness, const wchar_t* portFormat,
                           const wchar_t* noEvent);
