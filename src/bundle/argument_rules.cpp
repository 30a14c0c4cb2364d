/*
 * Copies one argument per call, undoing its quoting, with the caller's pointer as the only state
 * between calls.
 */
#include "bundle/argument_rules.h"

#include "platform/text.h"

bool NextArgument(const wchar_t** at, wchar_t* out, size_t capacity) {
    const wchar_t* p = *at;
    while (*p == L' ' || *p == L'\t') p++;
    if (*p == 0) {
        *at = p;
        return false;
    }
    size_t n = 0;
    bool quoted = false;
    auto put = [&](wchar_t c) {
        // Units past the capacity are dropped, but the scan still runs to the argument's end.
        if (n + 1 < capacity) out[n++] = c;
    };
    while (*p != 0 && (quoted || (*p != L' ' && *p != L'\t'))) {
        if (*p == L'\\') {
            size_t slashes = 0;
            while (*p == L'\\') {
                slashes++;
                p++;
            }
            if (*p == L'"') {
                // Three backslashes and a quote give one backslash and a literal quote; after an
                // even count the quote stays for the next pass to toggle.
                for (size_t i = 0; i < slashes / 2; i++) put(L'\\');
                if (slashes % 2) {
                    put(L'"');
                    p++;
                }
            } else {
                for (size_t i = 0; i < slashes; i++) put(L'\\');
            }
        } else if (*p == L'"') {
            if (quoted && p[1] == L'"') {
                put(L'"');
                p += 2;
            } else {
                quoted = !quoted;
                p++;
            }
        } else {
            put(*p++);
        }
    }
    if (capacity) out[n] = 0;
    *at = p;
    // A bare "" also ends here, as an empty argument.
    return true;
}
