// The form in which a text setting is written to options.ini. The private-profile read drops one
// pair of quotes that encloses a value (double or single), and a line break inside a value
// would end its line: what follows would be read as keys and sections of its own. Pure: no
// <windows.h>.
#pragma once

#include <stddef.h>

#include "platform/text.h"

// Room for the written form of a text setting: its 259 units, a pair of quotes and the NUL.
constexpr size_t kProfileValueCapacity = kTextCapacity + 2;

// Writes into out (capacity units, NUL included) the form of value to be written: value without
// its CR and LF units and, when what is left begins and ends with the same quote (" or ', a lone
// quote included), inside one more pair of double quotes, which the read takes off again.
// Returns 1 when it fit; 0 when it did not, and then out is empty.
int ProfileValueForWrite(const wchar_t* value, wchar_t* out, size_t capacity);
