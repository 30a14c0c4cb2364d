/*
 * Maps flags to text and back; any non-zero flag returns as 1.
 */
#include "config/flag_rules.h"

#include "platform/text.h"

int ParseFlagText(const wchar_t* value) {
    return EqualsFoldingAscii(value, L"true");
}

const wchar_t* FlagText(int value) {
    return value ? L"true" : L"false";
}
