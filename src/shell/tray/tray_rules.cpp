#include "shell/tray/tray_rules.h"

#include "platform/text.h"

int ComputeTrayState(int apacheRunning, int mysqlRunning, int apacheEnabled, int mysqlEnabled) {
    const int running = (apacheRunning ? 1 : 0) + (mysqlRunning ? 1 : 0);
    const int wanted = ((apacheEnabled || apacheRunning) ? 1 : 0) + ((mysqlEnabled || mysqlRunning) ? 1 : 0);
    if (running == 0) return TrayStopped;
    return running == wanted ? TrayRunningAll : TrayRunningSome;
}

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
