/*
 * Expands a format into an event name in one pass, copying each unit or substituting the process
 * id's digits.
 */
#include "servers/event_name_rules.h"

#include "platform/text.h"

int FormatShutdownEventName(wchar_t* name, size_t capacity, const wchar_t* format, uint32_t processId) {
    if (capacity == 0) return 0;
    ZeroText(name, capacity);
    wchar_t digits[11];  // up to 10 digits and the NUL
    FormatUnsigned(digits, CountOf(digits), processId);

    size_t out = 0;
    for (size_t i = 0; format[i] != 0; i++) {
        if (format[i] == L'%' && format[i + 1] == L'u') {
            for (size_t k = 0; digits[k] != 0; k++) {
                // The last unit stays the zeroed NUL, so a cut name is still terminated:
                // "ap%u_shutdown" with id 1234 and capacity 6 leaves "ap123".
                if (out + 1 >= capacity) return 0;
                name[out++] = digits[k];
            }
            i++;
        } else {
            if (out + 1 >= capacity) return 0;
            name[out++] = format[i];
        }
    }
    return 1;
}
