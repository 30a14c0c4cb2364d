/*
 * Builds message texts in buffers the caller supplies. The error text is appended piece by piece,
 * its code first turned into signed decimal; the config message is copied unit by unit with one
 * substitution. A capacity of zero leaves the buffer untouched.
 */
#include "app/error_rules.h"

#include "platform/text.h"

#include <stdint.h>

namespace {

// Signed decimal of a 32-bit code: an error code with its highest bit set shows as negative.
void FormatSignedDecimal(wchar_t* out, size_t capacity, long value32) {
    wchar_t digits[16];
    size_t n = 0;
    bool negative = value32 < 0;
    // Negating as unsigned avoids the overflow of -value32 at the lowest 32-bit value: -2147483648
    // gives 2147483648.
    unsigned long magnitude = negative ? 0ul - static_cast<unsigned long>(value32) : static_cast<unsigned long>(value32);
    // Digits come lowest first and are reversed below; the test at the end lets 0 yield one digit.
    do {
        digits[n++] = static_cast<wchar_t>(L'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    wchar_t text[18];
    size_t t = 0;
    if (negative) text[t++] = L'-';
    while (n > 0) text[t++] = digits[--n];
    text[t] = 0;
    CopyText(out, capacity, text);
}

}  // namespace

void ComposeErrorText(wchar_t* out, size_t capacity, const wchar_t* message, unsigned long code,
                      const wchar_t* systemText) {
    if (capacity == 0) return;
    wchar_t number[18];
    // The code is a DWORD: its 32 bits read as signed, whatever the width of long here.
    FormatSignedDecimal(number, CountOf(number), static_cast<int32_t>(static_cast<uint32_t>(code)));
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
    // One unit stays reserved for the terminator, so a long result is cut.
    for (size_t i = 0; format[i] != 0 && n + 1 < capacity; i++) {
        // Only the first %s is replaced: "%s, %s" with "x" gives "x, %s".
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
