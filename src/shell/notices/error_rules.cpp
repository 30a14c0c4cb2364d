#include "shell/notices/error_rules.h"

#include "platform/text.h"

#include <stdint.h>

void ComposeErrorText(wchar_t* out, size_t capacity, const wchar_t* message, unsigned long code,
                      const wchar_t* systemText) {
    if (capacity == 0) return;
    // The code is a DWORD: its 32 bits read as signed, whatever the width of long here, so an
    // error code with its highest bit set shows as negative.
    const uint32_t code32 = static_cast<uint32_t>(code);
    const bool negative = (code32 & 0x80000000u) != 0;
    wchar_t number[12] = {L'-'};  // the sign and up to 10 digits
    const size_t sign = negative ? 1 : 0;
    FormatUnsigned(number + sign, CountOf(number) - sign, negative ? 0u - code32 : code32);
    CopyText(out, capacity, message);
    AppendText(out, capacity, L"\n\nCODE: ");
    AppendText(out, capacity, number);
    AppendText(out, capacity, L" - ");
    AppendText(out, capacity, systemText ? systemText : L"");
}

void ComposeConfigMessage(wchar_t* out, size_t capacity, const wchar_t* format, const wchar_t* argument) {
    if (capacity == 0) return;
    size_t n = 0;
    bool substituted = false;
    for (size_t i = 0; format[i] != 0 && n + 1 < capacity; i++) {
        if (!substituted && format[i] == L'%' && format[i + 1] == L's') {
            for (size_t k = 0; argument[k] != 0 && n + 1 < capacity; k++) out[n++] = argument[k];
            substituted = true;
            i++;
        } else {
            out[n++] = format[i];
        }
    }
    out[n] = 0;
}
