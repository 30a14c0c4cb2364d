/*
 * Converts flags to and from text, comparing unit by unit.
 */
#include "config/flag_text.h"

#include "platform/text.h"

int ParseFlagText(const wchar_t* value) {
    static const wchar_t kTrue[] = L"true";
    for (size_t i = 0;; i++) {
        // A shorter value differs at its NUL, which ends the reading.
        if (FoldAsciiCase(value[i]) != kTrue[i]) return 0;
        if (kTrue[i] == 0) return 1;
    }
}

const wchar_t* FlagText(int value) {
    return value ? L"true" : L"false";
}
