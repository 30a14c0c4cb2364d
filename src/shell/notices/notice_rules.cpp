#include "shell/notices/notice_rules.h"

#include "platform/text.h"

#include <stdint.h>

void ComposeText(wchar_t* out, size_t capacity, const wchar_t* format, const wchar_t* const* arguments,
                 size_t count) {
    if (capacity == 0) return;
    size_t n = 0;
    size_t next = 0;
    for (size_t i = 0; format[i] != 0 && n + 1 < capacity; i++) {
        if (format[i] == L'%' && format[i + 1] == L's') {
            const wchar_t* argument = next < count ? arguments[next] : nullptr;
            next++;
            for (size_t k = 0; argument && argument[k] != 0 && n + 1 < capacity; k++) out[n++] = argument[k];
            i++;
        } else if (format[i] == L'%' && format[i + 1] == L'%') {
            out[n++] = L'%';
            i++;
        } else {
            out[n++] = format[i];
        }
    }
    out[n] = 0;
}

void ComposeErrorText(wchar_t* out, size_t capacity, const wchar_t* message, unsigned long code,
                      const wchar_t* systemText) {
    // The code is a DWORD: its 32 bits read as signed, whatever the width of long here, so an
    // error code with its highest bit set shows as negative.
    const uint32_t code32 = static_cast<uint32_t>(code);
    const bool negative = (code32 & 0x80000000u) != 0;
    wchar_t number[12] = {L'-'};  // the sign and up to 10 digits
    const size_t sign = negative ? 1 : 0;
    FormatUnsigned(number + sign, CountOf(number) - sign, negative ? 0u - code32 : code32);
    const wchar_t* arguments[] = {message, number, systemText};
    ComposeText(out, capacity, L"%s\n\nCODE: %s - %s", arguments, CountOf(arguments));
}

void FormatExitCode(wchar_t* out, size_t capacity, unsigned long code) {
    const unsigned long code32 = code & 0xFFFFFFFFul;
    wchar_t text[11] = {L'0', L'x'};
    if (code32 <= 0xFFFF) {
        FormatUnsigned(text, CountOf(text), code32);
    } else {
        // Status codes (a crash is 0xC0000005) are known by their hex form.
        const wchar_t hex[] = L"0123456789ABCDEF";
        for (int i = 0; i < 8; i++) text[2 + i] = hex[(code32 >> (28 - 4 * i)) & 0xF];
        text[10] = 0;
    }
    CopyText(out, capacity, text);
}

void JoinNoticeTexts(wchar_t* out, size_t capacity, const wchar_t* shown, const wchar_t* added) {
    if (capacity == 0) return;
    const size_t shownLength = TextLength(shown, capacity);
    const size_t addedLength = TextLength(added, capacity);
    size_t keep = shownLength;
    if (keep + 1 + addedLength > capacity - 1) {
        keep = 0;
        while (keep < shownLength && shown[keep] != L'\n') keep++;
        // Room for the headline only as far as the added text leaves some.
        const size_t room = capacity - 1 > addedLength + 1 ? capacity - 1 - addedLength - 1 : 0;
        if (keep > room) keep = room;
    }
    size_t n = 0;
    for (size_t i = 0; i < keep && n + 1 < capacity; i++) out[n++] = shown[i];
    if (keep > 0 && n + 1 < capacity) out[n++] = L'\n';
    for (size_t i = 0; i < addedLength && n + 1 < capacity; i++) out[n++] = added[i];
    out[n] = 0;
}

void ComposeFailedStartNotice(wchar_t* out, size_t capacity, const wchar_t* head, const wchar_t* line,
                              const wchar_t* holder) {
    if (capacity == 0) return;
    const size_t most = capacity - 1;
    CopyCut(out, capacity, head, most);
    const size_t headLength = TextLength(out, capacity);
    const size_t holderLength = TextLength(holder, capacity);
    const size_t lineLength = TextLength(line, capacity);
    const size_t holderNeeds = holderLength > 0 ? holderLength + 1 : 0;
    // Too little room for a cut line to say anything: four units of it and "…".
    const size_t kLeastCut = 5;
    if (lineLength > 0 && headLength + holderNeeds + 1 < most) {
        const size_t room = most - headLength - holderNeeds - 1;
        if (lineLength <= room) {
            AppendCut(out, capacity, L"\n", 1);
            AppendCut(out, capacity, line, lineLength);
        } else if (room >= kLeastCut) {
            AppendCut(out, capacity, L"\n", 1);
            AppendCut(out, capacity, line, room - 1);
            AppendCut(out, capacity, L"\u2026", 1);
        }
    }
    if (holderLength > 0 && TextLength(out, capacity) + 1 < most) {
        AppendCut(out, capacity, L"\n", 1);
        AppendCut(out, capacity, holder, holderLength);
    }
}

void ComposeNotReadyNotice(wchar_t* out, size_t capacity, const wchar_t* format, const wchar_t* serverName,
                           unsigned long seconds, const Readiness& readiness, const wchar_t* portFormat,
                           const wchar_t* noEvent) {
    if (capacity == 0) return;
    out[0] = 0;
    if (readiness.Gap == ReadinessGap::None) return;
    wchar_t number[12];
    FormatUnsigned(number, CountOf(number), seconds);
    wchar_t reason[kNoticeCapacity];
    if (readiness.Gap == ReadinessGap::NoEvent) {
        CopyText(reason, CountOf(reason), noEvent);
    } else {
        wchar_t port[12];
        FormatUnsigned(port, CountOf(port), readiness.Port);
        const wchar_t* portArgument[] = {port};
        ComposeText(reason, CountOf(reason), portFormat, portArgument, 1);
    }
    const wchar_t* arguments[] = {serverName, number, reason};
    ComposeText(out, capacity, format, arguments, CountOf(arguments));
}
