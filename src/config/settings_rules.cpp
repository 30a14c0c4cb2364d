/*
 * Strips line breaks from a setting's text and wraps it in extra quotes where needed, all within
 * the caller's buffer.
 */
#include "config/settings_rules.h"

namespace {

bool IsQuote(wchar_t c) {
    return c == L'"' || c == L'\'';
}

bool IsLineBreak(wchar_t c) {
    return c == L'\r' || c == L'\n';
}

int Refuse(wchar_t* out) {
    out[0] = 0;
    return 0;
}

}  // namespace

int ProfileValueForWrite(const wchar_t* value, wchar_t* out, size_t capacity) {
    if (capacity == 0) return 0;
    size_t length = 0;
    for (size_t i = 0; value[i] != 0; i++) {
        if (IsLineBreak(value[i])) continue;
        if (length + 1 >= capacity) return Refuse(out);
        out[length++] = value[i];
    }
    out[length] = 0;

    // "a", 'a' and a lone " would come back without their quotes; "\"a\"" comes back as "a".
    if (length == 0 || !IsQuote(out[0]) || out[length - 1] != out[0]) return 1;
    // Room for two more quotes and the NUL: 'a' has length 3 and needs capacity 6.
    if (length + 3 > capacity) return Refuse(out);
    // Runs from the end down, since going up would overwrite units not yet moved.
    for (size_t i = length; i > 0; i--) out[i] = out[i - 1];
    out[0] = L'"';
    out[length + 1] = L'"';
    out[length + 2] = 0;
    return 1;
}
